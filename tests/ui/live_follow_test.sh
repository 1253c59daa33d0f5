# Live Preview follows the scene file by the name it was loaded with: its folder moved away,
# deleted or replaced and then made again with the file in it is watched again (the error
# title goes, edits render), and a file loaded through a symbolic link renders when the
# link's target is edited, and follows the link when it is pointed elsewhere.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

start_live_log
FRAMES=$WORK/frames
mkdir -p "$FRAMES"
# shown <what> <expected picture>: the last live render's full picture, as saved into FRAMES.
shown() { same_picture "$1" "$2" ../frames/frame-4.bmp; }
# no_render <what>: a change that concerns the scene no more renders nothing.
no_render() {
    local n
    n=$(fulls)
    sleep 1
    check_eq "live renders after $1" "$n" "$(fulls)"
}

coloured_scenes red green blue yellow cyan

# The folder made again. orv starts in it, so that the chooser takes the bare name; it keeps
# that folder as its working folder wherever the folder goes.
BOX=$WORK/box
mkdir -p "$BOX"
cp "$SC/red.txt" "$BOX/live.ray"
start_orv "$BOX" ORV_LIVE_TIMING="$LOG" ORV_LIVE_FRAMES="$FRAMES"
load_scene live.ray "Ray <$BOX/live.ray>"
live_button
wait_full 0
shown "the loaded file" red.bmp
move_view_aside
view=$(view_window)

mv "$BOX" "$BOX.old"
wait_title "$view" "couldn't read scene file" 10
n=$(fulls)
mkdir "$BOX"
cp "$SC/green.txt" "$BOX/live.ray"
wait_full "$n"
check_eq "view title with the folder made again" "Rendered Image" "$(window_title "$view")"
shown "the file in the folder made again" green.bmp
n=$(fulls)
cp "$SC/blue.txt" "$BOX/live.ray"
wait_full "$n"
shown "an edit in the folder made again" blue.bmp
cp "$SC/cyan.txt" "$BOX.old/live.ray"
no_render "an edit in the folder moved away"

rm -rf "$BOX"
wait_title "$view" "couldn't read scene file" 10
n=$(fulls)
mkdir "$BOX"
cp "$SC/yellow.txt" "$BOX/live.ray"
wait_full "$n"
shown "the file in the folder deleted and made again" yellow.bmp
n=$(fulls)
cp "$SC/green.txt" "$BOX/live.ray"
wait_full "$n"
shown "an edit in the folder deleted and made again" green.bmp

# Replaced at once by another folder renamed over it.
mkdir "$WORK/next"
cp "$SC/cyan.txt" "$WORK/next/live.ray"
n=$(fulls)
rm -rf "$BOX" && mv "$WORK/next" "$BOX"
wait_full "$n"
check_eq "view title with the folder replaced" "Rendered Image" "$(window_title "$view")"
shown "the file in the folder renamed over the old one" cyan.bmp
n=$(fulls)
cp "$SC/red.txt" "$BOX/live.ray"
wait_full "$n"
shown "an edit in the folder renamed over the old one" red.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"

# A link in orv's folder to a file in another one.
: >"$LOG"
mkdir -p "$WORK/one" "$WORK/two"
cp "$SC/red.txt" "$WORK/one/target.ray"
cp "$SC/blue.txt" "$WORK/two/target.ray"
ln -s ../one/target.ray "$SC/link.ray"
start_orv "$SC" ORV_LIVE_TIMING="$LOG" ORV_LIVE_FRAMES="$FRAMES"
load_scene link.ray "Ray <$SC/link.ray>"
live_button
wait_full 0
shown "the file loaded through a link" red.bmp
move_view_aside
view=$(view_window)

n=$(fulls)
cp "$SC/green.txt" "$WORK/one/target.ray"
wait_full "$n"
shown "an edit of the link's target" green.bmp
cp "$SC/cyan.txt" "$WORK/two/target.ray"
no_render "an edit of a file the link does not point to"

n=$(fulls)
ln -sfn ../two/target.ray "$SC/link.ray"
wait_full "$n"
shown "the link pointed elsewhere" cyan.bmp
n=$(fulls)
cp "$SC/yellow.txt" "$WORK/two/target.ray"
wait_full "$n"
shown "an edit of the link's new target" yellow.bmp
cp "$SC/blue.txt" "$WORK/one/target.ray"
no_render "an edit of the link's old target"

# The target's folder made again.
mv "$WORK/two" "$WORK/two.old"
wait_title "$view" "couldn't read scene file" 10
n=$(fulls)
mkdir "$WORK/two"
cp "$SC/red.txt" "$WORK/two/target.ray"
wait_full "$n"
shown "the link's target in its folder made again" red.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
finish
