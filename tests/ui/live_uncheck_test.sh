# Switching Live Preview off during a live render stops it as Stop does: its threads end at
# once, the view keeps what it traced with the plain title, and a setting moved afterwards
# renders nothing, so the picture is all one render's: each pixel the full render's own, or,
# where the full picture had not come yet, the coarse sample of its block.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
calibrate_slow_scene 8
# The slow scene with its lights dimmed to a sum that Intensity 2 brightens without
# saturating. Its lights are all well within the distance where the interactive attenuation
# defaults start to dim, so batch mode renders it as the window does.
write_slow_scene "$SC/slow.ray" "$SLOW_LIGHTS"
dim=$(awk -v n="$SLOW_LIGHTS" 'BEGIN { printf "%.9f", 0.35 / n }')
sed -i "s/colour = (0.003, 0.003, 0.003)/colour = ($dim, $dim, $dim)/" "$SC/slow.ray"
batch -w 150 slow.ray full.bmp

start_orv "$SC"
load_scene slow.ray "Ray <$SC/slow.ray>"

live_button
move_view_aside
watch_progress 20 60
live_button
clicked=$(date +%s%N)
# Intensity 2 with Live Preview off starts nothing; a live render still going would take it
# up halfway.
slider intensity Right 1
wait_until 10 render_ended || fail "the live render did not stop"
took=$((($(date +%s%N) - clicked) / 1000000))
note "the live render ended $took ms after Live Preview was switched off"
[ "$took" -le 2000 ] || fail "the live render went on for $took ms after Live Preview was off"
wait_title "$(view_window)" "Rendered Image" 5
sleep 1
idle || fail "orv is busy after a setting changed with Live Preview off"
save_as unchecked.bmp
if ! result=$("$BMPTOOL" blocks "$SC/unchecked.bmp" "$SC/full.bmp"); then
    fail "the picture mixes renders: $result"
fi
note "unchecked.bmp against the full render: $result"
below=$(sed -n 's/.*below=\([0-9]*\).*/\1/p' <<<"$result")
coarse=$(sed -n 's/.*coarse=\([0-9]*\).*/\1/p' <<<"$result")
[ "${below:-0}" -ge 29 ] || fail "only ${below:-0} rows of the full picture, though 20% were done"
[ "${coarse:-0}" -gt 0 ] || fail "no coarse pixel is left: the render did not stop"

# On again, the picture follows Intensity 2.
live_button
wait_render_done 60
save_as brighter.bmp
"$BMPTOOL" scaled "$SC/full.bmp" "$SC/brighter.bmp" 2 >"$WORK/scaled.txt" ||
    fail "Live Preview on again does not show the picture at Intensity 2: $(cat "$WORK/scaled.txt")"

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
finish
