# Live Preview under a burst of saves: each save lands while the render of the one before is
# in progress, so every render is stopped and joined before the next starts; the burst ends
# with the picture of the last save, byte for byte, and the program keeps running.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
calibrate_slow_scene 3
LOG=$WORK/live.log
: >"$LOG"

# The slow scene with the ball's colour as a parameter.
write_coloured() {
    write_slow_scene "$1" "$SLOW_LIGHTS"
    sed -i "s/diffuse = (0.8, 0.5, 0.3)/diffuse = $2/" "$1"
}
colours=("(0.8, 0.1, 0.1)" "(0.1, 0.8, 0.1)" "(0.1, 0.1, 0.8)" "(0.8, 0.8, 0.1)"
    "(0.1, 0.8, 0.8)" "(0.8, 0.1, 0.8)" "(0.5, 0.5, 0.5)" "(0.9, 0.6, 0.2)")
write_coloured "$SC/burst.ray" "(0.8, 0.5, 0.3)"
write_coloured "$SC/last.ray" "${colours[-1]}"
batch -w 150 last.ray last.bmp

start_orv "$SC" ORV_LIVE_TIMING="$LOG"
load_scene burst.ray "Ray <$SC/burst.ray>"
click "$CTRL" 300 290
view_window 10 >/dev/null || fail "Live Preview on did not render"
move_view_aside
sleep 0.5
for c in "${colours[@]}"; do
    write_coloured "$WORK/next.ray" "$c"
    mv "$WORK/next.ray" "$SC/burst.ray"
    sleep 0.25
done
wait_until 60 bash -c "grep -q '^full' '$LOG'" || fail "the burst never ended in a full picture"
wait_render_done 30
running || fail "orv ended during the burst"
loads=$(grep -c '^loaded' "$LOG")
note "$loads reloads, $(grep -c '^full' "$LOG") full pictures"
[ "$loads" -ge 4 ] || fail "only $loads of ${#colours[@]} saves were read"
check_eq "full pictures after the burst" 1 "$(grep -c '^full' "$LOG")"
save_as burst_end.bmp
same_picture "the picture after the burst" last.bmp burst_end.bmp

# Stop ends a live render, keeping what it traced; the next save starts a new one.
write_coloured "$WORK/next.ray" "${colours[0]}"
mv "$WORK/next.ray" "$SC/burst.ray"
wait_until 10 bash -c "[ \$(grep -c '^loaded' '$LOG') -gt $loads ]" || fail "the save was not read"
sleep 0.8
stop_button
wait_until 5 idle || fail "Stop did not end the live render"
check_eq "full pictures after Stop" 1 "$(grep -c '^full' "$LOG")"
check_eq "view title after Stop" "Rendered Image" "$(window_title "$(view_window)")"
save_as live_stopped.bmp
"$BMPTOOL" rowdiff "$SC/last.bmp" "$SC/live_stopped.bmp" | grep -q 'rows=0' &&
    fail "the stopped live render shows the picture of the save before it"
write_coloured "$WORK/next.ray" "${colours[-1]}"
mv "$WORK/next.ray" "$SC/burst.ray"
wait_until 60 bash -c "[ \$(grep -c '^full' '$LOG') -ge 2 ]" ||
    fail "no render after Stop and a save"
wait_render_done 30
save_as after_stop.bmp
same_picture "the save after Stop" last.bmp after_stop.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
finish
