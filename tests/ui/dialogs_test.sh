# Before any scene is loaded: a cancelled file chooser changes nothing, Render does nothing,
# Save writes no file and shows no message, and a file that is not a scene leaves the title at
# "Ray <Not Loaded>".
. "$(dirname "$0")/ui_lib.sh"

DIR=$WORK/folder
mkdir -p "$DIR"
printf 'this is not a scene\n' >"$DIR/broken.ray"

start_orv "$DIR"

keys alt+l
if chooser=$(find_window '^Open Scene\?$' 10); then
    xdotool mousemove --window "$chooser" 200 20 key Escape
    wait_until 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Open Scene\?\$' 2>/dev/null)\" ]" ||
        fail "Escape did not close the Open Scene? chooser"
else
    fail "Alt+L showed no Open Scene? chooser"
fi
running || fail "cancelling the chooser ended the program"
check_eq "title after a cancelled load" "Ray <Not Loaded>" "$(window_title "$CTRL")"

keys alt+r
# Render without a scene does nothing: give a view the time a render would need to appear.
if view=$(find_window 'Rendered Image$' 1); then
    fail "Render without a scene showed the image view (window $view)"
fi
running || fail "Render without a scene ended the program"

save_image
if ! wait_until 1 no_message_box; then
    fail "Save before any load showed a message box"
    xdotool mousemove --window "$(message_box)" 20 20 key Return
fi
if [ -e "$DIR/save.bmp" ]; then
    fail "Save before any load wrote $DIR/save.bmp; there is no image to save"
fi
ls "$DIR"/save.bmp.* >/dev/null 2>&1 && fail "Save before any load left a temporary file"

load_scene broken.ray "Ray <Not Loaded>"
running || fail "loading a broken file ended the program"
wait_until 5 test -s "$WORK/orv.out" ||
    fail "loading a broken file printed no message on standard output"

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"

finish
