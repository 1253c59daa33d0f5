# Live Preview's error title lasts only while the failure is current: switching Live Preview
# off or loading a scene gives the view back its title "Rendered Image", and a render started
# afterwards shows its progress over that title; switched on again, the broken file is read
# again and says where it fails once more.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
calibrate_slow_scene 3
write_slow_scene "$SC/slow.ray" "$SLOW_LIGHTS"

start_live_log

# Line 14 of plain.ray is its point light; without the comma the error is at the 4.
Located="14:32: expected comma."
break_scene() {
    sed 's/^point_light { position = (3, 5, 4);/point_light { position = (3, 5 4);/' \
        "$SC/plain.ray" >"$1"
}
cp "$SC/plain.ray" "$SC/live.ray"
break_scene "$SC/wrong.ray"

start_orv "$SC" ORV_LIVE_TIMING="$LOG"
load_scene live.ray "Ray <$SC/live.ray>"
live_button
wait_full 0
move_view_aside
# The view is never hidden here, so its window stays the same (its title does not always
# match view_window's pattern).
view=$(view_window)

break_scene "$SC/live.ray"
wait_title "$view" "$Located" 10

# Off: the error is no longer current.
live_button
wait_title "$view" "Rendered Image" 5

# Another scene rendered with Live Preview off shows its progress over the plain title.
load_scene slow.ray "Ray <$SC/slow.ray>"
render_button
TITLES=()
progressed=0
deadline=$(($(date +%s%N) + 30000000000))
n=0
while :; do
    t=$(window_title "$view")
    if [ "${#TITLES[@]}" -eq 0 ] || [ "${TITLES[-1]}" != "$t" ]; then
        TITLES+=("$t")
    fi
    [[ $t =~ ^\([0-9]+%\)\  ]] && progressed=1
    if [ "$progressed" = 1 ] && view_done; then
        break
    fi
    if [ "$(date +%s%N)" -gt "$deadline" ]; then
        fail "the render did not end within 30 s; titles seen: ${TITLES[*]}"
        break
    fi
    n=$((n + 1))
    xdotool mousemove --window "$CTRL" $((300 + n % 2 * 10)) 290
    sleep 0.05
done
for t in "${TITLES[@]}"; do
    if ! [[ $t =~ ^(\([0-9]+%\)\ )?Rendered\ Image$ ]]; then
        fail "view title [$t] during a render after Live Preview was switched off;" \
            "titles seen: ${TITLES[*]}"
        break
    fi
done
[ "$progressed" = 1 ] || fail "no progress title was seen: ${TITLES[*]}"
check_eq "view title after the render" "Rendered Image" "$(window_title "$view")"

# Back to the broken file: on again, it is read again and the error shows once more; off and
# on, the same.
cp "$SC/plain.ray" "$SC/live.ray"
load_scene live.ray "Ray <$SC/live.ray>"
n=$(fulls)
live_button
wait_full "$n"
break_scene "$SC/live.ray"
wait_title "$view" "$Located" 10
live_button
wait_title "$view" "Rendered Image" 5
live_button
wait_title "$view" "$Located" 10

# A load with Live Preview on clears the error, also when it fails.
load_scene wrong.ray "Ray <Not Loaded>"
wait_title "$view" "Rendered Image" 5
cp "$SC/plain.ray" "$SC/live.ray"
load_scene live.ray "Ray <$SC/live.ray>"
wait_render_done 20
break_scene "$SC/live.ray"
wait_title "$view" "$Located" 10
cp "$SC/plain.ray" "$SC/slow.ray"
n=$(fulls)
load_scene slow.ray "Ray <$SC/slow.ray>"
wait_full "$n"
check_eq "view title after a good load" "Rendered Image" "$(window_title "$view")"

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
finish
