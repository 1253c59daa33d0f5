#!/usr/bin/env bash
# Makes docs/images/navigation.png: the window tests' two balls over a floor (a scene whose
# interactive default settings render as batch mode does) as its file's camera shows it in the
# view, the view after a left drag (an orbit about the floor under the centre), and the batch
# render of the camera line c printed for that view, side by side, at Size 256 and Depth 3.
# The last two are the same bytes; the script checks it. Needs Xvfb, xdotool and ImageMagick,
# like the window tests.  docs/make_navigation_strip.sh [build folder]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
work=$(mktemp -d)
. "$root/tests/ui/ui_lib.sh" "$build/orv" "$work"
build_tools
SC=$WORK/scenes
mkdir -p "$SC"
cp "$root/tests/ui/scenes/plain.ray" "$SC/"
LOG=$WORK/live.log
: >"$LOG"
# Runs the command and waits for the live render it causes to show its full picture.
live_step() {
    local n
    n=$(grep -c '^full' "$LOG")
    "$@"
    wait_until 60 bash -c "[ \$(grep -c '^full' '$LOG') -gt $n ]" || { echo "no picture" >&2; exit 1; }
    wait_render_done 30
}
start_orv "$SC" ORV_LIVE_TIMING="$LOG"
load_scene plain.ray "Ray <$SC/plain.ray>"
slider size Right 106
slider depth Right 3
live_step click "$CTRL" 300 290
move_view_aside
save_as file.bmp
view=$(view_window)
live_step xdotool mousemove --window "$view" 160 60 mousedown 1 mousemove --window "$view" 150 64 \
    mousemove --window "$view" 120 72 mousemove --window "$view" 90 80 mouseup 1
save_as orbit.bmp
keys_over "$view" 128 85 c
wait_until 5 grep -q '^camera {' "$WORK/orv.out" || { echo "no camera line" >&2; exit 1; }
line=$(grep '^camera {' "$WORK/orv.out" | tail -n 1)
echo "$line"
awk -v line="$line" '/^camera \{/ { skip = 1; print line; next }
    skip && /^\}/ { skip = 0; next } !skip' "$SC/plain.ray" >"$SC/printed.ray"
xdotool windowfocus --sync "$CTRL"
keys alt+e
wait_exit 10
batch -r 3 -w 256 printed.ray printed.bmp
cmp "$SC/orbit.bmp" "$SC/printed.bmp" || { echo "the batch render differs from the view" >&2; exit 1; }
convert "$SC/file.bmp" "$SC/orbit.bmp" "$SC/printed.bmp" -bordercolor white -border 4 +append \
    -strip "$here/images/navigation.png"
echo "wrote $here/images/navigation.png"
