#!/usr/bin/env bash
# Builds the Debian package from a build folder (default: build) and checks it: its control
# fields and file list, then, unpacked into a scratch root, that the installed orv renders an
# installed example and the installed obj2ray converts the installed model. Needs dpkg-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

fail() {
    echo "check_package: $*" >&2
    exit 1
}

rm -f "$build"/orv_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/orv_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no orv_VERSION_ARCH.deb in $build"
deb=${debs[0]}
version=$(sed -n 's/^project(orv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "orv_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected package name $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
for field in Package Version Architecture Maintainer Section Priority Depends Description; do
    grep -q "^ $field: " <<<"$info" || fail "the control file has no $field field"
done
depends=$(dpkg-deb -f "$deb" Depends)
# The package names alone, one a line, without their version bounds.
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for lib in libc6 libstdc++6 libfltk1.3 libfltk-gl1.3; do
    grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
# The long description: lines after the summary, none wider than dpkg's 80 columns.
description=$(dpkg-deb -f "$deb" Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the long description is missing"
awk 'length > 80 { bad = 1 } END { exit bad }' <<<"$description" ||
    fail "a description line is wider than 80 columns"

list=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
expected=(
    ./usr/bin/orv
    ./usr/share/man/man1/orv.1.gz
    ./usr/share/doc/orv/guide/scene-language.md
    ./usr/share/doc/orv/guide/examples/first_scene.ray
    ./usr/share/doc/orv/examples/showcase.ray
    ./usr/share/doc/orv/examples/model.ray
    ./usr/share/doc/orv/examples/rocket.obj
)
[ -x "$build/tools/obj2ray" ] && expected+=(./usr/bin/obj2ray)
for f in "${expected[@]}"; do
    grep -qxF "$f" <<<"$list" || fail "the package lacks $f"
done
for f in "$PWD"/examples/*.ray "$PWD"/docs/examples/*.ray; do
    case $f in
        */docs/examples/*) want=./usr/share/doc/orv/guide/examples/$(basename "$f") ;;
        *) want=./usr/share/doc/orv/examples/$(basename "$f") ;;
    esac
    grep -qxF "$want" <<<"$list" || fail "the package lacks $want"
done
if grep -v '^\./usr/' <<<"$list" | grep -q .; then
    fail "files outside /usr: $(grep -v '^\./usr/' <<<"$list" | tr '\n' ' ')"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

man=$root/usr/share/man/man1/orv.1.gz
gzip -t "$man" || fail "the manual page is not valid gzip"
file -b "$man" | grep -q '^gzip compressed' || fail "the manual page is not gzip-compressed"
zcat "$man" | grep -q '^\.TH ORV 1' || fail "the compressed manual page is not orv(1)"
zcat "$man" | grep -qF '/usr/share/doc/orv/examples/' ||
    fail "the manual page does not name where the examples are"
file -b "$root/usr/bin/orv" | grep -q 'ELF .*executable' || fail "the installed orv is no program"
if ldd "$root/usr/bin/orv" | grep -q 'not found'; then
    fail "the installed orv misses libraries: $(ldd "$root/usr/bin/orv" | grep 'not found')"
fi
# Without a display interactive mode says so and ends.
nodisplay=$(env -u DISPLAY "$root/usr/bin/orv" 2>&1 || true)
[ "$nodisplay" = "orv: cannot open the display; give a scene and an output file to render without one" ] ||
    fail "the installed orv did not answer without a display: $nodisplay"

# The installed program on the installed example, the input relative since '/' starts an
# option; batch runs end with status 1 by design, so the picture decides.
(cd "$root/usr/share/doc/orv/examples" &&
    env -u DISPLAY ORV_THREADS=2 ../../../../bin/orv -r 2 -w 48 showcase.ray "$root/showcase.bmp") \
    2>"$root/render.log" || true
[ -s "$root/showcase.bmp" ] || fail "the installed orv rendered nothing: $(cat "$root/render.log")"
[ "$(head -c 2 "$root/showcase.bmp")" = BM ] || fail "the installed orv wrote no BMP"
[ "$(stat -c %s "$root/showcase.bmp")" -gt 54 ] || fail "the rendered BMP has no pixels"

if [ -x "$root/usr/bin/obj2ray" ]; then
    (cd "$root/usr/share/doc/orv/examples" && ../../../../bin/obj2ray rocket.obj hull) \
        >"$root/rocket.ray" || fail "the installed obj2ray cannot convert the installed model"
    grep -q polymesh "$root/rocket.ray" || fail "obj2ray wrote no mesh"
fi

echo "check_package: $(basename "$deb") is complete; its orv renders its examples"
