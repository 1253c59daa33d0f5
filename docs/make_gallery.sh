#!/bin/sh
# Renders every examples/*.ray with orv, antialiased, into small PNG pictures under docs/gallery/, with a Markdown table of them.
# Usage: docs/make_gallery.sh [ORV]   (default: build/orv of the source tree)
# Needs ImageMagick (magick or convert). Writes docs/gallery/<scene>.png and docs/gallery/gallery.md,
# and puts the same table into README.md between its gallery markers.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
orv=${1:-"$root/build/orv"}
width=${GALLERY_WIDTH:-320}
depth=${GALLERY_DEPTH:-5}
gallery="$root/docs/gallery"

if [ ! -x "$orv" ]; then
    echo "make_gallery.sh: no orv at $orv; build the project first" >&2
    exit 1
fi
# The scenes render from inside examples/, so the program needs a name that works from there.
case "$orv" in
    /*) ;;
    *) orv="$(cd "$(dirname "$orv")" && pwd)/$(basename "$orv")" ;;
esac
if command -v magick >/dev/null 2>&1; then
    convert="magick"
elif command -v convert >/dev/null 2>&1; then
    convert="convert"
else
    echo "make_gallery.sh: ImageMagick is needed (Debian: apt-get install imagemagick)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$gallery"

# The caption of a scene: the first sentence of its first paragraph of line comments.
caption() {
    awk 'NR == 1 { next }
         /^[ \t]*\/\// { sub(/^[ \t]*\/\/[ \t]*/, ""); text = text (text == "" ? "" : " ") $0; seen = 1; next }
         seen { exit }
         END { end = index(text, ". "); if (end > 0) text = substr(text, 1, end)
               gsub(/\|/, "\\|", text); print text }' "$1"
}

failed=0
table="$work/gallery.md"
{
    echo "| Picture | Scene | What it shows |"
    echo "|---|---|---|"
} > "$table"
for scene in "$root"/examples/*.ray; do
    name=$(basename "$scene" .ray)
    # orv reads arguments that start with '/' as options, so it gets relative names.
    (cd "$root/examples" && env -u DISPLAY "$orv" -a -r "$depth" -w "$width" "$name.ray" "$work/$name.bmp") \
        > "$work/$name.out" 2>&1 || true
    if [ ! -s "$work/$name.bmp" ] || [ -s "$work/$name.out" ]; then
        echo "make_gallery.sh: $name.ray did not render:" >&2
        cat "$work/$name.out" >&2
        failed=1
        continue
    fi
    # No time stamps in the files, so an unchanged picture gives an unchanged PNG.
    "$convert" "$work/$name.bmp" -strip -define png:exclude-chunks=date,time "$gallery/$name.png"
    echo "| ![$name](docs/gallery/$name.png) | [\`$name.ray\`](examples/$name.ray) | $(caption "$scene") |" >> "$table"
    echo "$name.png"
done

# Pictures of scenes that no longer exist go.
for picture in "$gallery"/*.png; do
    [ -e "$picture" ] || continue
    [ -e "$root/examples/$(basename "$picture" .png).ray" ] || rm -f "$picture"
done
if [ $failed -ne 0 ]; then
    echo "make_gallery.sh: the table and the README are left as they were" >&2
    exit 1
fi
cp "$table" "$gallery/gallery.md"

# The README shows the same table between its gallery markers.
readme="$root/README.md"
if grep -q '^<!-- gallery -->$' "$readme" && grep -q '^<!-- /gallery -->$' "$readme"; then
    awk -v table="$table" '
        /^<!-- gallery -->$/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
        /^<!-- \/gallery -->$/ { skip = 0 }
        !skip { print }' "$readme" > "$work/README.md"
    cat "$work/README.md" > "$readme"
fi
exit $failed
