# Live Preview: off, editing the loaded file changes nothing; on, every save of the file (in
# place, truncated and rewritten, replaced by rename) and every setting renders again, coarse
# pictures first, and the full picture equals a batch render of the file; a broken file keeps
# the last picture and says where the error is in the view's title, without a message box;
# a burst of saves during a render ends with the picture of the last one.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

start_live_log

# live.ray is plain.ray, whose interactive defaults agree with batch mode, with the clay
# ball's colour as a parameter.
write_live() {
    sed "s/diffuse = (0.7, 0.25, 0.2)/diffuse = $2/" "$SC/plain.ray" >"$1"
}
write_live "$SC/live.ray" "(0.7, 0.25, 0.2)"
batch -w 150 live.ray original.bmp
for c in green blue yellow cyan; do
    case $c in
        green) colour="(0.1, 0.7, 0.2)" ;;
        blue) colour="(0.1, 0.2, 0.8)" ;;
        yellow) colour="(0.8, 0.7, 0.1)" ;;
        cyan) colour="(0.1, 0.7, 0.7)" ;;
    esac
    write_live "$SC/$c.txt" "$colour"
    cp "$SC/$c.txt" "$SC/$c-copy.ray"
    batch -w 150 "$c-copy.ray" "$c.bmp"
    rm -f "$SC/$c-copy.ray"
done
cmp -s "$SC/original.bmp" "$SC/green.bmp" && fail "the colour edit does not change the picture"

start_orv "$SC" ORV_LIVE_TIMING="$LOG"
load_scene live.ray "Ray <$SC/live.ray>"
render_as before.bmp
same_picture "a render before any edit" original.bmp before.bmp
move_view_aside

# Live Preview off: a save of the file is not seen.
cp "$SC/green.txt" "$SC/live.ray"
sleep 1
idle || fail "orv is busy after an edit with Live Preview off"
save_as unwatched.bmp
same_picture "the picture after an edit with Live Preview off" original.bmp unwatched.bmp
check_eq "live renders with Live Preview off" 0 "$(fulls)"

# On: the file is read again at once, since it changed after its load.
n=$(fulls)
click "$CTRL" 300 290
wait_full "$n"
save_as live_on.bmp
same_picture "the edited file once Live Preview is on" green.bmp live_on.bmp
# What the screen shows, once the chooser's window no longer covers the view.
convert "$SC/green.bmp" "$WORK/green.png"
view_matches() {
    shoot_window "$(view_window)" "$WORK/view.png" &&
        [ "$(differing_pixels "$WORK/view.png" "$WORK/green.png")" = 0 ]
}
wait_until 10 view_matches ||
    fail "view pixels against the batch render:" \
        "$(differing_pixels "$WORK/view.png" "$WORK/green.png") differ"
grep -q '^coarse' "$LOG" || fail "no coarse picture was shown before the full one"

# Truncated and rewritten.
n=$(fulls)
cat "$SC/blue.txt" >"$SC/live.ray"
wait_full "$n"
save_as rewritten.bmp
same_picture "the file truncated and rewritten" blue.bmp rewritten.bmp

# Written in place over the same bytes' length, without truncation.
n=$(fulls)
dd if="$SC/yellow.txt" of="$SC/live.ray" conv=notrunc status=none
wait_full "$n"
save_as in_place.bmp
same_picture "the file written in place" yellow.bmp in_place.bmp

# Replaced by rename, as editors save.
n=$(fulls)
cp "$SC/cyan.txt" "$SC/.live.ray.swp"
mv "$SC/.live.ray.swp" "$SC/live.ray"
wait_full "$n"
save_as renamed.bmp
same_picture "the file replaced by rename" cyan.bmp renamed.bmp

# A save that leaves the bytes as they were renders nothing.
n=$(fulls)
cp "$SC/cyan.txt" "$SC/live.ray"
touch "$SC/live.ray"
sleep 1
check_eq "live renders after a save of the same bytes" "$n" "$(fulls)"

# A slider renders again at once: Depth 2 lets the chrome ball reflect, as -r 2 does.
batch -r 2 -w 150 live.ray depth2.bmp
n=$(fulls)
slider depth Right 2
sleep 0.3
wait_full "$n"
save_as depth2_live.bmp
same_picture "Depth 2 with Live Preview" depth2.bmp depth2_live.bmp
n=$(fulls)
slider depth Left 2
sleep 0.3
wait_full "$n"

# A broken file: the picture stays, the view's title says where, no message box; fixed, it
# renders again.
n=$(fulls)
save_as good.bmp
sed 's/^point_light { position = (3, 5, 4);/point_light { position = (3, 5 4);/' \
    "$SC/cyan.txt" >"$SC/live.ray"
view=$(view_window)
wait_until 10 bash -c "xdotool getwindowname '$view' | grep -q '^[0-9]*:[0-9]*: '" ||
    fail "the view's title does not show a located error: [$(window_title "$view")]"
# Line 14 reads "point_light { position = (3, 5 4); ...": the 4 at column 32 stands where a
# comma should.
check_eq "located error in the view's title" "14:32: expected comma." "$(window_title "$view")"
no_message_box || fail "a broken file opened a message box"
save_as broken.bmp
same_picture "the picture after a broken edit" good.bmp broken.bmp
check_eq "live renders after a broken edit" "$n" "$(fulls)"
grep -q '^Parse error: ' "$WORK/orv.out" || fail "the failed reload printed no parse error"
cp "$SC/green.txt" "$SC/live.ray"
wait_full "$n"
check_eq "view title once fixed" "Rendered Image" "$(window_title "$(view_window)")"
save_as fixed.bmp
same_picture "the fixed file" green.bmp fixed.bmp

# Load Scene with Live Preview on renders the new file and watches it instead of the old one.
cp "$SC/yellow.txt" "$SC/watched.ray"
n=$(fulls)
load_scene watched.ray "Ray <$SC/watched.ray>"
wait_full "$n"
save_as loaded.bmp
same_picture "a file loaded with Live Preview on" yellow.bmp loaded.bmp
n=$(fulls)
cp "$SC/blue.txt" "$SC/live.ray"
sleep 1
check_eq "live renders after a save of the file loaded before" "$n" "$(fulls)"
cp "$SC/blue.txt" "$SC/watched.ray"
wait_full "$n"
save_as watched.bmp
same_picture "a save of the newly loaded file" blue.bmp watched.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
finish
