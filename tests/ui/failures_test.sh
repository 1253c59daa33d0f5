# Failures the user is told about: a save that cannot be written shows an alert (a good one
# stays silent), and so does a render whose image cannot be made because the camera's aspect
# ratio asks for an impossibly tall picture. The program carries on after each.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
batch -w 150 plain.ray plain.bmp
# Narrow: 150 x 1.5e9 pixels, too many bytes for one buffer. Thin: a height beyond any int.
for scene in "narrow 0.0000001" "thin 0.00000001"; do
    set -- $scene
    printf 'ORV-raytracer 1.0\ncamera { aspectratio = %s; }\nsphere { material = { diffuse = (1, 1, 1); }; }\n' \
        "$2" >"$SC/$1.ray"
done

# expect_alert <what>: an alert box appears; Return dismisses it.
expect_alert() {
    local box
    if box=$(find_message_box 10); then
        xdotool mousemove --window "$box" 20 20 key Return
        wait_until 10 no_message_box || fail "$1: the alert did not close on Return"
    else
        fail "$1: no alert appeared"
    fi
    running || fail "$1: the program ended"
}

start_orv "$SC"
load_scene plain.ray "Ray <$SC/plain.ray>"
render_as good.bmp
wait_until 1 no_message_box || fail "a successful save showed a message box"
same_picture "a good save" plain.bmp good.bmp

# The preset name save.bmp leads to a full device: every write fails.
ln -s /dev/full "$SC/save.bmp"
save_image
expect_alert "saving onto a full device"
[ -L "$SC/save.bmp" ] || fail "the failed save replaced the link save.bmp"
rm -f "$SC/save.bmp"

eval "$(xdotool getwindowgeometry --shell "$(view_window 5)")"
view_size="$WIDTH $HEIGHT"
for scene in narrow thin; do
    load_scene "$scene.ray" "Ray <$SC/$scene.ray>"
    keys alt+r
    expect_alert "rendering $scene.ray"
    eval "$(xdotool getwindowgeometry --shell "$(view_window 5)")"
    check_eq "view size after the refused render of $scene.ray" "$view_size" "$WIDTH $HEIGHT"
done

load_scene plain.ray "Ray <$SC/plain.ray>"
render_as again.bmp
same_picture "a render after the failures" plain.bmp again.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"

finish
