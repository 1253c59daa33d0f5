# Save Image onto a name that is a dangling link: the picture is made where the link leads, in
# that file's own folder, and the link stays a link; saved again, the file it leads to is
# replaced.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
batch -w 150 plain.ray plain.bmp

start_orv "$SC"
load_scene plain.ray "Ray <$SC/plain.ray>"
keys alt+r
view_window 10 >/dev/null || fail "Render did not show the view"
wait_render_done 30

mkdir -p "$SC/pictures"
rm -f "$SC/save.bmp"
ln -s pictures/saved.bmp "$SC/save.bmp"
for round in first second; do
    save_image
    if ! wait_until 10 cmp -s "$SC/plain.bmp" "$SC/pictures/saved.bmp"; then
        same_picture "the $round save through the link" plain.bmp pictures/saved.bmp
    fi
    [ -L "$SC/save.bmp" ] || fail "the $round save replaced the link save.bmp"
    check_eq "files in pictures/ after the $round save" "saved.bmp" "$(ls -A "$SC/pictures")"
    wait_until 1 no_message_box || fail "the $round save showed a message box"
    echo "an older picture" >"$SC/pictures/saved.bmp"
done

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
finish
