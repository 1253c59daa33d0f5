# How a render in the window fills its rows: an antialiased render shows rows and progress
# from its first row on, so a Stop early in it keeps them; Antialias switched on in the middle
# of a render changes the rows traced after it; Stop keeps the part of a row traced so far;
# a jittered render gives the same bytes on every run and for any thread count.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
calibrate_slow_scene 6
write_slow_scene "$SC/slow.ray" "$SLOW_LIGHTS"
batch -w 150 slow.ray full.bmp
# The slow scene's camera without anything to see: a black picture of the same size.
grep -e '^ORV' -e '^camera' "$SC/slow.ray" >"$SC/empty.ray"
batch -w 150 empty.ray black.bmp

start_orv "$SC"
load_scene slow.ray "Ray <$SC/slow.ray>"

# Antialiased: progress titles and rows from the start. A plain render takes about 6 s, an
# antialiased one longer, so a Stop after 1.5 s falls early in it.
toggle antialias
render_button
started=$(date +%s%N)
move_view_aside
watch_progress 0 20
first_title=$((($(date +%s%N) - started) / 1000000))
note "first progress title of the antialiased render after $first_title ms: ${TITLES[*]}"
[ "$first_title" -le 1500 ] || fail "the antialiased render showed no progress for $first_title ms"
sleep $(awk -v t="$first_title" 'BEGIN { s = (1500 - t) / 1000; print (s > 0 ? s : 0) }')
stop_button
wait_render_done 10
save_as aa_stopped.bmp
result=$("$BMPTOOL" rowdiff "$SC/black.bmp" "$SC/aa_stopped.bmp")
note "antialiased render stopped after 1.5 s: rows traced $result"
[[ $result =~ ^first=0\ .*rows=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge 3 ] ||
    fail "an antialiased render stopped after 1.5 s should keep its first rows: $result"
toggle antialias

# Antialias switched on at 30 %: the rows below stay as without it, rows after it change.
render_button
watch_progress 30 30
toggle antialias
wait_render_done 60
save_as aa_mid.bmp
result=$("$BMPTOOL" rowdiff "$SC/full.bmp" "$SC/aa_mid.bmp")
note "Antialias on at 30 %: rows differing from the plain render: $result"
[[ $result =~ ^first=([0-9]+)\ last=([0-9]+)\ rows=([0-9]+) ]] ||
    fail "cannot compare the pictures: $result"
# 30 % is row 45; the other threads may be a row ahead.
[ "${BASH_REMATCH[1]}" -ge 42 ] && [ "${BASH_REMATCH[3]}" -ge 1 ] ||
    fail "Antialias on at 30 % should change rows from about row 45 on only: $result"
toggle antialias

# Stop keeps the part of every row traced so far.
render_button
watch_progress 20 30
stop_button
wait_render_done 10
save_as stopped.bmp
result=$("$BMPTOOL" rows "$SC/stopped.bmp" "$SC/full.bmp") ||
    fail "the stopped picture is not the full render's rows, traced in part or not: $result"
note "stopped plain render: $result"
[[ $result =~ partial=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] ||
    fail "Stop kept no row traced in part: $result"

keys alt+e
wait_exit 10

# Jitter: the first jittered render of a run gives the same bytes on one thread and on all;
# the next one jitters anew.
batch -w 150 plain.ray plain.bmp
for threads in 1 all; do
    UI_THREADS=$threads
    start_orv "$SC"
    load_scene plain.ray "Ray <$SC/plain.ray>"
    toggle jitter
    render_as "jitter_$threads.bmp"
    if [ "$threads" = all ]; then
        move_view_aside
        render_as jitter_again.bmp
    fi
    keys alt+e
    wait_exit 10
done
cmp -s "$SC/plain.bmp" "$SC/jitter_1.bmp" && fail "jitter changed nothing"
same_picture "a jittered render on one thread and on all" jitter_1.bmp jitter_all.bmp
cmp -s "$SC/jitter_all.bmp" "$SC/jitter_again.bmp" &&
    fail "a second jittered render in one run gave the same bytes as the first"
finish
