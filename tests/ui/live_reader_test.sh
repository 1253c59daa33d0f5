# Live Preview reads the scene file again off the interface thread: while a file of three
# million objects is read the view's title says so and a file chooser opens at once; edits
# made meanwhile supersede that reload, and only the newest edit's picture reaches the view.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

start_live_log
FRAMES=$WORK/frames
mkdir -p "$FRAMES"
# Reading three million objects takes longer than the usual wait.
FULL_WAIT=60
loads() { grep -c '^loaded' "$LOG"; }
Reading="Reading scene file ..."

coloured_scenes red green blue
# Three million small balls in a block; about 120 MB.
awk 'BEGIN {
    print "ORV-raytracer 1.0"
    print "camera { position = (0, 0, 80); viewdir = (0, 0, -1); updir = (0, 1, 0); }"
    print "directional_light { direction = (0, 0, -1); colour = (1, 1, 1); }"
    print "material { name = m; diffuse = (0.5, 0.5, 0.5); }"
    for (k = 0; k < 3000000; ++k)
        printf "translate (%d,%d,%d,sphere{material=m;})\n", k % 100 - 50, int(k / 100) % 100 - 50, -int(k / 10000)
}' >"$WORK/huge.txt"

cp "$SC/red.txt" "$SC/live.ray"
start_orv "$SC" ORV_LIVE_TIMING="$LOG" ORV_LIVE_FRAMES="$FRAMES"
load_scene live.ray "Ray <$SC/live.ray>"
live_button
wait_full 0
move_view_aside
view=$(view_window)
loaded=$(loads)

# The reload begins once the file has been quiet for its period after the copy.
quiets=$(grep -c '^quiet' "$LOG")
cp "$WORK/huge.txt" "$SC/live.ray"
wait_until 20 bash -c "[ \$(grep -c '^quiet' '$LOG') -gt $quiets ]" || fail "no reload began"

# The windows answer meanwhile: Load Scene's chooser opens at once, and Escape cancels it.
asked=$(date +%s%N)
keys alt+l
if chooser=$(find_window '^Open Scene\?$' 20); then
    took=$((($(date +%s%N) - asked) / 1000000))
    note "the chooser opened $took ms after Alt+L"
    [ "$took" -le 1500 ] || fail "the chooser took $took ms to open while the file was read"
    check_eq "view title while the big file is read" "$Reading" "$(window_title "$view")"
    xdotool mousemove --window "$chooser" 200 20 key Escape
    wait_until 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Open Scene\\?\$' 2>/dev/null)\" ]" ||
        fail "the chooser did not close"
else
    fail "no chooser opened while the file was read"
fi
check_eq "control window title after a cancelled chooser" "Ray <$SC/live.ray>" \
    "$(window_title "$CTRL")"

# Two edits while the big file is still read: the first never reaches the thread, the second
# wins, and nothing of the big file is shown.
title_is "$view" "$Reading" || fail "the big file was read before the edits; its title: [$(window_title "$view")]"
n=$(fulls)
cp "$SC/green.txt" "$SC/live.ray"
sleep 0.4
cp "$SC/blue.txt" "$SC/live.ray"
wait_full "$n"
check_eq "view title after the newest edit's render" "Rendered Image" "$(window_title "$view")"
same_picture "the newest edit's picture" blue.bmp ../frames/frame-4.bmp
check_eq "scenes shown after the big file and two edits" $((loaded + 1)) "$(loads)"
check_eq "the control window's title" "Ray <$SC/live.ray>" "$(window_title "$CTRL")"

# A failed reload still keeps the picture and says where.
n=$(fulls)
sed 's/^point_light { position = (3, 5, 4);/point_light { position = (3, 5 4);/' \
    "$SC/blue.txt" >"$SC/live.ray"
wait_title "$view" "14:32: expected comma." 20
check_eq "live renders after a broken edit" "$n" "$(fulls)"

# Exit during a reload waits for the read to end, then ends as ever.
quiets=$(grep -c '^quiet' "$LOG")
cp "$WORK/huge.txt" "$SC/live.ray"
wait_until 20 bash -c "[ \$(grep -c '^quiet' '$LOG') -gt $quiets ]" || fail "no reload began"
keys alt+e
wait_exit 60
check_eq "exit status during a reload" 0 "$ORV_STATUS"
rm -f "$WORK/huge.txt" "$SC/live.ray"
finish
