# SIGINT and SIGTERM end interactive mode as Exit does, with status 0: during a render, whose
# threads are stopped and joined first, and with a file chooser open, whose preset answer is
# then not acted on.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
# A background job of a script starts with SIGINT ignored, which orv leaves so; with job
# control on, the program starts with the default action, as from a terminal.
set -m

calibrate_slow_scene 4
write_slow_scene "$SC/slow.ray" "$SLOW_LIGHTS"

rendering() { [ "$(render_threads)" -gt 0 ]; }

for sig in TERM INT; do
    report=$WORK/report-$sig.txt
    start_orv "$SC" ORV_WIDGET_REPORT="$report"
    load_scene slow.ray "Ray <$SC/slow.ray>" || continue
    keys alt+r
    if ! wait_until 10 rendering; then
        fail "SIG$sig: no render threads after Render"
    fi
    kill -"$sig" "$ORV_PID"
    wait_exit 10
    check_eq "exit status after SIG$sig during a render" 0 "$ORV_STATUS"
    grep -q '^moment exit$' "$report" || fail "SIG$sig: the program did not end through Exit"
    check_eq "standard error after SIG$sig" "" "$(cat "$WORK/orv.err")"
done

# With the Save Image chooser open on its preset name: the program ends, nothing is saved.
rm -f "$SC/save.bmp"
start_orv "$SC"
load_scene slow.ray "Ray <$SC/slow.ray>"
keys alt+s
if find_window '^Save Image\?$' 10 >/dev/null; then
    kill -TERM "$ORV_PID"
    wait_exit 10
    check_eq "exit status after SIGTERM with the file chooser open" 0 "$ORV_STATUS"
    [ ! -e "$SC/save.bmp" ] || fail "the chooser's preset name was saved after SIGTERM"
else
    fail "Alt+S showed no file chooser"
fi

finish
