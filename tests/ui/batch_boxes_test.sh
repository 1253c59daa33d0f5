# Batch mode with a display shows its texts in message boxes too: the timing report after the
# picture is written, and the usage text.
# Each box holds the program until Return dismisses it.
. "$(dirname "$0")/ui_lib.sh"
prepare_scenes

# expect_box <what> <pid>: a message box appears while the program waits; Return closes it and
# the program ends.
expect_box() {
    local box
    if box=$(find_message_box 15); then
        kill -0 "$2" 2>/dev/null || fail "$1: the program ended before its box was closed"
        xdotool mousemove --window "$box" 20 20 key Return
        wait_until 10 bash -c "! kill -0 $2 2>/dev/null" || fail "$1: the program did not end"
    else
        fail "$1: no message box appeared"
        kill "$2" 2>/dev/null
    fi
    wait "$2"
}

(cd "$SC" && exec "$ORV" -t -w 40 plain.ray timed.bmp) >"$WORK/timed.out" 2>"$WORK/timed.err" &
expect_box "the timing report" $!
check_eq "status after the timing box" 1 "$?"
[ -s "$SC/timed.bmp" ] || fail "no picture was written before the timing box"
grep -q '^total time = ' "$WORK/timed.err" || fail "no timing text on standard error"

(cd "$SC" && exec "$ORV" -q) >"$WORK/usage.out" 2>"$WORK/usage.err" &
expect_box "the usage text" $!
check_eq "status after the usage box" 1 "$?"
grep -q '^usage: ' "$WORK/usage.err" || fail "no usage text on standard error"

finish
