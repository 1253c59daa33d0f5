# Render threads: an interactive render runs on every hardware thread unless ORV_THREADS sets
# the count, a bad ORV_THREADS is refused at start-up, and the picture does not depend on the
# count, antialiased ones included.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

# The same refusal as in batch mode, before any window opens.
for bad in 0 -3 abc 4097 "2x" ""; do
    env ORV_THREADS="$bad" timeout 10 "$ORV" >"$WORK/bad.out" 2>"$WORK/bad.err"
    check_eq "status with ORV_THREADS=[$bad]" 1 "$?"
    check_eq "message with ORV_THREADS=[$bad]" \
        "$ORV: ORV_THREADS must be a whole number from 1 to 4096, not \"$bad\"" \
        "$(cat "$WORK/bad.err")"
done
[ -z "$(visible_windows 'Ray <')" ] || fail "a refused ORV_THREADS still opened a window"

calibrate_slow_scene 4
write_slow_scene "$SC/slow.ray" "$SLOW_LIGHTS"

# threads_seen <expected>: renders the slow scene and counts the render threads until the
# expected number shows up (they start together); stops the render; prints the most seen.
most=0
threads_seen() {
    local n deadline=$(($(date +%s%N) + 10000000000))
    most=0
    render_button
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        n=$(render_threads)
        [ "$n" -le "$most" ] || most=$n
        [ "$most" -lt "$1" ] || break
        sleep 0.02
    done
    # A little longer, in case more than expected come.
    for n in 1 2 3 4 5; do
        n=$(render_threads)
        [ "$n" -le "$most" ] || most=$n
        sleep 0.02
    done
    stop_button
    wait_render_done 10
}

hardware=$(getconf _NPROCESSORS_ONLN)
for case in "all $hardware" "1 1" "5 5"; do
    set -- $case
    UI_THREADS=$1 start_orv "$SC"
    load_scene slow.ray "Ray <$SC/slow.ray>"
    threads_seen "$2"
    check_eq "render threads with ORV_THREADS=$1 ($hardware hardware threads)" "$2" "$most"
    check_eq "render threads after the render" 0 "$(render_threads)"
    keys alt+e
    wait_exit 10
    check_eq "exit status" 0 "$ORV_STATUS"
done

# Antialiased pictures: all corners first, then the pixels, on any number of threads, give
# the picture of one thread tracing pixel after pixel.
for threads in 1 all 7; do
    UI_THREADS=$threads start_orv "$SC"
    load_scene plain.ray "Ray <$SC/plain.ray>"
    toggle antialias
    render_as "aa_$threads.bmp"
    keys alt+e
    wait_exit 10
done
same_picture "antialiased on every hardware thread against one thread" aa_1.bmp aa_all.bmp
same_picture "antialiased on 7 threads against one thread" aa_1.bmp aa_7.bmp
batch -w 150 plain.ray plain.bmp
cmp -s "$SC/aa_1.bmp" "$SC/plain.bmp" && fail "the antialiased picture equals the plain one"

finish
