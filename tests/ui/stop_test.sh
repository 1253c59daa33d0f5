# A long render shows rising "(N%) Rendered Image" titles; Stop ends it within a poll, keeping
# the rows traced so far and leaving the rest black; Render again starts from a cleared buffer.
# During a render the events are handled in batches at most every half second, while the
# render goes on unchanged; closing the control window during a render ends the program with
# status 0.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
calibrate_slow_scene 12
write_slow_scene "$SC/slow.ray" "$SLOW_LIGHTS"
batch -w 150 slow.ray full.bmp

start_orv "$SC"
load_scene slow.ray "Ray <$SC/slow.ray>"

render_button
watch_progress 30 40
last=-1
progress_titles=0
for t in "${TITLES[@]}"; do
    if [[ $t =~ ^\(([0-9]+)%\)\ Rendered\ Image$ ]]; then
        p=${BASH_REMATCH[1]}
        [ "$p" -ge "$last" ] || fail "the progress went back from $last% to $p%: ${TITLES[*]}"
        [ "$p" -lt 100 ] || fail "the progress title reached 100%"
        last=$p
        progress_titles=$((progress_titles + 1))
    elif [ "$t" != "Rendered Image" ] || [ "$last" -ge 0 ]; then
        fail "unexpected view title [$t] during the render; titles seen: ${TITLES[*]}"
    fi
done
[ "$progress_titles" -ge 3 ] ||
    fail "expected at least 3 distinct progress titles, saw $progress_titles: ${TITLES[*]}"

# Stop is seen at the next poll, half a second later at most; the render threads then finish
# the pixel each is on.
# Timed to the end of the last render thread; that orv then sits idle is checked apart, so
# that the check's own time is not counted.
stop_button
clicked=$(date +%s%N)
wait_until 10 render_ended || fail "the render did not stop"
took=$((($(date +%s%N) - clicked) / 1000000))
note "Stop took $took ms"
[ "$took" -le 2000 ] || fail "the render went on for $took ms after Stop"
wait_until 10 idle || fail "orv did not sit idle after Stop"
wait_render_done 10
running || fail "Stop ended the program"

# check_stopped <file>: every row is the full render's or black, the black rows below the
# highest kept one are at most the rows the other threads were tracing; sets KEPT.
check_stopped() {
    local result
    KEPT=150
    if ! result=$("$BMPTOOL" rows "$SC/$1" "$SC/full.bmp"); then
        fail "$1 is not the full render's rows and black ones: $result"
        return 1
    fi
    note "$1: $result"
    KEPT=$(sed -n 's/^kept=\([0-9]*\).*/\1/p' <<<"$result")
    local holes
    holes=$(sed -n 's/.*holes=\([0-9]*\).*/\1/p' <<<"$result")
    [ "$holes" -lt "$UI_THREADS" ] ||
        fail "$1: $holes black rows below the highest kept row, more than the other $((UI_THREADS - 1)) threads could have been tracing"
}
save_as stopped.bmp
check_stopped stopped.bmp
traced=$KEPT
[ "$traced" -ge 45 ] || fail "the stopped picture keeps only $traced rows, though 30% were done"
[ "$traced" -lt 150 ] || fail "Stop did not stop the render: all rows were traced"

# Render again and stop at once: the buffer starts black, so less of it is traced this time
# and nothing of the first render's rows is left beyond that.
render_button
stop_button
wait_render_done 10
save_as again.bmp
check_stopped again.bmp
[ "$KEPT" -lt "$traced" ] ||
    fail "the second render was stopped at once but kept $KEPT rows (first: $traced)"

# Events during a render: the Size slider resizes the view as soon as its key is handled.
# With a key every 50 ms the width grows in jumps of several steps, half a second apart or
# more, and never stalls for long. The running render keeps its size and its pixels.
render_button
watch_progress 0 20
view=$(view_window 5)
click "$CTRL" 25 65
xdotool key --delay 50 $(printf 'Right %.0s' $(seq 60)) &
keys_pid=$!
widths=()
stamps=()
end=$(($(date +%s%N) + 3500000000))
while [ "$(date +%s%N)" -lt "$end" ]; do
    if title_is "$view" "Rendered Image"; then
        fail "the render ended before the keys were all seen; the slow scene is too fast"
        break
    fi
    eval "$(xdotool getwindowgeometry --shell "$view" 2>/dev/null)"
    if [ "${#widths[@]}" -eq 0 ] || [ "${widths[-1]}" != "$WIDTH" ]; then
        widths+=("$WIDTH")
        stamps+=("$(date +%s%N)")
    fi
    sleep 0.03
done
wait "$keys_pid"
note "view widths while keys came: ${widths[*]}"
changes=$((${#widths[@]} - 1))
[ "$changes" -ge 3 ] || fail "the view was resized only $changes times in 3.5 s: ${widths[*]}"
[ "$changes" -le 9 ] ||
    fail "the view was resized $changes times in 3.5 s; events must wait for the half-second polls: ${widths[*]}"
# The times are when this script saw a change, and the keys come from another process: on a
# busy machine either may stall for a moment, so one short gap and one single step are let
# pass. Handling every key as it came would give dozens of both.
short_gaps=0
for k in $(seq 2 "$changes"); do
    gap=$(((stamps[k] - stamps[k - 1]) / 1000000))
    [ "$gap" -ge 250 ] || short_gaps=$((short_gaps + 1))
    [ "$gap" -le 1500 ] || fail "no event handled for $gap ms during the render"
done
[ "$short_gaps" -le 1 ] ||
    fail "$short_gaps resizes less than 250 ms after the one before: events handled between polls"
# The first and the last poll may catch the keys just starting or ending.
single_steps=0
for k in $(seq 2 $((changes - 1))); do
    step=$((widths[k] - widths[k - 1]))
    [ "$step" -ge 2 ] || single_steps=$((single_steps + 1))
done
[ "$single_steps" -le 1 ] ||
    fail "the view grew by one step $single_steps times; keys should arrive in batches: ${widths[*]}"
stop_button
wait_render_done 10
save_as resized.bmp
check_eq "picture size of the render during which Size changed" "150 150" \
    "$("$BMPTOOL" size "$SC/resized.bmp")"
check_stopped resized.bmp

# Closing the control window during a render ends it and the program.
slider size Left 60
render_button
watch_progress 5 20
"$XCLOSE" "$CTRL"
wait_exit 10
check_eq "exit status after closing the control window during a render" 0 "$ORV_STATUS"

finish
