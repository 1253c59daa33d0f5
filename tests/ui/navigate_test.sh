# Navigating and picking in the view. With Live Preview off the view ignores drags, keys, the
# wheel and clicks. On: a drag, w, an arrow key and the wheel each change the picture; c
# prints one camera line, and the file with that line in place of its camera renders in batch
# mode byte-identical to the view (after an orbit and after flying); a drag whose events orv
# reads all at once is a drag still; r gives the file's picture back; a click on a ball prints where its directive is, one on the sky "no object";
# an edit of the file keeps the navigated camera, an edit of its camera takes the file's.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

start_live_log
# Runs the command (xdotool arguments) and waits for the live render it causes to finish.
live_step() {
    local n
    # A dialog just closed may still hold the program modal for a moment, in which the view
    # gets no events.
    wait_until 10 idle
    n=$(fulls)
    "$@"
    wait_until 30 bash -c "[ \$(grep -c '^full' '$LOG') -gt $n ]" ||
        fail "no new full picture after: $*"
    wait_render_done 10
}
camera_lines() { grep -c '^camera {' "$WORK/orv.out"; }
# The scene file with the last printed camera line in place of its camera directive.
with_printed_camera() {
    local line
    line=$(grep '^camera {' "$WORK/orv.out" | tail -n 1)
    awk -v line="$line" '/^camera \{/ { skip = 1; print line; next }
        skip && /^\}/ { skip = 0; next } !skip' "$SC/nav.ray" >"$SC/$1"
}

cp "$SC/plain.ray" "$SC/nav.ray"
batch -w 150 nav.ray file.bmp

REPORT=$WORK/widgets.txt
start_orv "$SC" ORV_LIVE_TIMING="$LOG" ORV_WIDGET_REPORT="$REPORT"
load_scene nav.ray "Ray <$SC/nav.ray>"
render_as before.bmp
same_picture "a render of the file" file.bmp before.bmp
move_view_aside
VIEW=$(view_window)

# Live Preview off: nothing answers.
xdotool mousemove --window "$VIEW" 60 50 mousedown 1 mousemove --window "$VIEW" 90 60 \
    mousemove --window "$VIEW" 120 70 mouseup 1
keys_over "$VIEW" 75 50 w Left c
xdotool mousemove --window "$VIEW" 75 50 click 4 click 1
sleep 1
idle || fail "orv is busy after input to the view with Live Preview off"
check_eq "camera lines with Live Preview off" 0 "$(camera_lines)"
# The view kept the keyboard; the control window's shortcuts need it back.
xdotool windowfocus --sync "$CTRL"
check_eq "lines on standard output with Live Preview off" 0 "$(grep -c 'pixel' "$WORK/orv.out")"
save_as off.bmp
same_picture "the picture after input with Live Preview off" file.bmp off.bmp

# On: the file's picture again, then an orbit.
live_step click "$CTRL" 300 290
VIEW=$(view_window)
save_as on.bmp
same_picture "Live Preview's picture before any move" file.bmp on.bmp
live_step xdotool mousemove --window "$VIEW" 60 50 mousedown 1 mousemove --window "$VIEW" 70 52 \
    mousemove --window "$VIEW" 85 55 mousemove --window "$VIEW" 100 58 mouseup 1
save_as orbit.bmp
cmp -s "$SC/file.bmp" "$SC/orbit.bmp" && fail "a drag does not change the picture"
keys_over "$VIEW" 75 50 c
wait_until 5 bash -c "[ \$(grep -c '^camera {' '$WORK/orv.out') = 1 ]" ||
    fail "c printed $(camera_lines) camera lines, expected 1"
with_printed_camera orbit-camera.ray
batch -w 150 orbit-camera.ray orbit-batch.bmp
same_picture "the batch render of the printed camera after an orbit" orbit.bmp orbit-batch.bmp

# A drag that reaches orv in one go, as it does when orv is slow to read its events on a busy
# machine: the toolkit then sends the motions between the press and the release late or not at
# all. orv is held while the drag is sent.
drag_held() {
    kill -STOP "$ORV_PID"
    xdotool mousemove --window "$VIEW" 60 50 mousedown 1 mousemove --window "$VIEW" 70 52 \
        mousemove --window "$VIEW" 100 58 mouseup 1
    sleep 0.2
    kill -CONT "$ORV_PID"
}
live_step drag_held
save_as held.bmp
cmp -s "$SC/orbit.bmp" "$SC/held.bmp" && fail "a drag read in one go does not change the picture"
check_eq "pick lines after a drag read in one go" 0 "$(grep -c 'pixel' "$WORK/orv.out")"

# r: the file's camera.
live_step keys_over "$VIEW" 75 50 r
save_as back.bmp
same_picture "the picture after r" file.bmp back.bmp

# Flying forward, then an arrow key, then the wheel: each changes the picture.
live_step keys_over "$VIEW" 75 50 w
save_as fly.bmp
cmp -s "$SC/file.bmp" "$SC/fly.bmp" && fail "w does not change the picture"
keys_over "$VIEW" 75 50 c
wait_until 5 bash -c "[ \$(grep -c '^camera {' '$WORK/orv.out') = 2 ]" ||
    fail "a second c printed no second camera line"
with_printed_camera fly-camera.ray
batch -w 150 fly-camera.ray fly-batch.bmp
same_picture "the batch render of the printed camera after flying" fly.bmp fly-batch.bmp
live_step keys_over "$VIEW" 75 50 Left
save_as turn.bmp
cmp -s "$SC/fly.bmp" "$SC/turn.bmp" && fail "an arrow key does not change the picture"
live_step xdotool mousemove --window "$VIEW" 75 50 click 5
save_as wheel.bmp
cmp -s "$SC/turn.bmp" "$SC/wheel.bmp" && fail "the wheel does not change the picture"

# An edit that leaves the camera keeps the navigated view; the picture changes only where
# the ball's colour does, which a batch render of the edit with the printed camera shows.
keys_over "$VIEW" 75 50 c
wait_until 5 bash -c "[ \$(grep -c '^camera {' '$WORK/orv.out') = 3 ]" ||
    fail "a third c printed no third camera line"
sed 's/diffuse = (0.7, 0.25, 0.2)/diffuse = (0.1, 0.7, 0.2)/' "$SC/plain.ray" >"$SC/nav.txt"
live_step cp "$SC/nav.txt" "$SC/nav.ray"
with_printed_camera edit-camera.ray
batch -w 150 edit-camera.ray edit-batch.bmp
save_as edit.bmp
same_picture "an edit keeps the navigated camera" edit-batch.bmp edit.bmp
# An edit of the camera directive: the file's new camera wins.
sed 's/position = (0, 1, 6)/position = (0, 1.5, 7)/' "$SC/nav.txt" >"$SC/moved.txt"
cp "$SC/moved.txt" "$SC/moved-copy.ray"
batch -w 150 moved-copy.ray moved.bmp
live_step cp "$SC/moved.txt" "$SC/nav.ray"
save_as camera-edit.bmp
same_picture "an edit of the camera takes the file's camera" moved.bmp camera-edit.bmp

# Back to the first file; clicks ask what is there.
live_step cp "$SC/plain.ray" "$SC/nav.ray"
live_step keys_over "$VIEW" 75 50 r
wait_until 10 idle
xdotool mousemove --window "$VIEW" 55 52 click 1
wait_until 5 grep -q 'sphere at pixel' "$WORK/orv.out" || fail "a click on the ball printed nothing"
line=$(grep 'sphere at pixel' "$WORK/orv.out" | tail -n 1)
[[ $line == "$SC/nav.ray:22:24: sphere at pixel (55, 52): material clay, distance "* ]] ||
    fail "the pick line of the clay ball: [$line]"
title=$(window_title "$VIEW")
[[ $title == "22:24: sphere at pixel (55, 52): material clay, "* ]] ||
    fail "the view's title after the click: [$title]"
xdotool mousemove --window "$VIEW" 75 2 click 1
wait_until 5 grep -q '^pixel (75, 2): no object$' "$WORK/orv.out" ||
    fail "a click on the sky did not print no object: $(tail -n 2 "$WORK/orv.out")"
check_eq "camera lines in the end" 3 "$(camera_lines)"

# The view takes the keys only while the pointer is over it: a slider that had them before
# gets them back when the pointer leaves, and its arrow keys move it, not the camera.
xdotool mousemove --window "$CTRL" 25 40 click 1
live_step xdotool mousemove --window "$VIEW" 75 50 sleep 0.3 mousemove --window "$CTRL" 330 290 \
    sleep 0.3 key Right
save_as deeper.bmp
keys alt+e
wait_exit 10
[[ $(grep '^settings' "$REPORT" | tail -n 1) == *" depth=1 "* ]] ||
    fail "the arrow key did not reach the depth slider: $(grep '^settings' "$REPORT" | tail -n 1)"
finish
