# Every way of ending the program ends it with status 0, and the About box shows and goes
# away without ending anything.
. "$(dirname "$0")/ui_lib.sh"
build_tools

# ways of ending: a name, then the action done to the running program.
end_by_alt_e() { keys alt+e; }
end_by_menu() {
    keys alt+f
    sleep 0.3
    keys e
}
end_by_close_box() { "$XCLOSE" "$CTRL"; }
end_by_escape() { keys Escape; }

for way in alt_e menu close_box escape; do
    start_orv "$WORK"
    "end_by_$way"
    wait_exit 10
    check_eq "exit status after ending by $way" 0 "$ORV_STATUS"
done

# About, by its shortcut and through the Help menu: a message box that Return dismisses.
start_orv "$WORK"
for way in shortcut menu; do
    if [ "$way" = shortcut ]; then
        keys alt+a
    else
        keys alt+h
        sleep 0.3
        keys a
    fi
    if box=$(find_message_box 10); then
        eval "$(xdotool getwindowgeometry --shell "$box")"
        # One line of text: the box is no taller than the toolkit's one-line layout.
        if [ "$HEIGHT" -gt 120 ]; then
            fail "the About box ($way) is $HEIGHT px high; expected a one-line box"
        fi
        xdotool mousemove --window "$box" 20 20 key Return
        wait_until 10 no_message_box || fail "the About box ($way) did not close on Return"
    else
        fail "Alt+A / Help > About ($way) showed no message box"
    fi
    running || fail "the program ended after the About box ($way)"
done
check_eq "control window title after About" "Ray <Not Loaded>" "$(window_title "$CTRL")"
keys alt+e
wait_exit 10
check_eq "exit status after About and Alt+E" 0 "$ORV_STATUS"

finish
