#!/usr/bin/env bash
# Makes docs/images/live_preview.png: the pictures Live Preview shows one after the other for
# the showcase scene (one sample per 8 x 8, 4 x 4 and 2 x 2 block, then the full picture), as
# orv itself saves them (ORV_LIVE_FRAMES), side by side, at Size 256 and Depth 3. Needs Xvfb,
# xdotool and ImageMagick, like the window tests.  docs/make_live_frames.sh [build folder]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
work=$(mktemp -d)
. "$root/tests/ui/ui_lib.sh" "$build/orv" "$work"
SC=$WORK/scenes
mkdir -p "$SC" "$WORK/frames"
cp "$root/examples/showcase.ray" "$SC/"
start_orv "$SC" ORV_LIVE_FRAMES="$WORK/frames"
load_scene showcase.ray "Ray <$SC/showcase.ray>"
slider size Right 106
slider depth Right 3
click "$CTRL" 300 290
wait_until 60 test -e "$WORK/frames/frame-4.bmp" || { echo "no full frame" >&2; exit 1; }
keys alt+e
wait_exit 10
convert "$WORK/frames/frame-1.bmp" "$WORK/frames/frame-2.bmp" "$WORK/frames/frame-3.bmp" \
    "$WORK/frames/frame-4.bmp" -bordercolor white -border 4 +append -strip \
    "$here/images/live_preview.png"
echo "wrote $here/images/live_preview.png"
