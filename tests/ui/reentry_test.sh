# Events handled inside a running render that replace what it draws into: loading a scene
# ends the render at once, and a second Render at a smaller size runs to its end while the
# first one stops without tracing another pixel into the smaller buffer.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
calibrate_slow_scene 5
write_slow_scene "$SC/slow.ray" "$SLOW_LIGHTS"
# The scene loaded during the render is as slow, so a render that went on would be seen.
write_slow_scene "$SC/heavy.ray" "$SLOW_LIGHTS"
batch -w 150 plain.ray plain.bmp
batch -w 64 slow.ray slow64.bmp

# record_titles <seconds>: the view's titles, each change once, into TITLES while the pointer
# moves over the control window (a render in progress only retitles the view when its polls
# find events), until the view shows its plain title with orv idle, or the time is up.
record_titles() {
    local view t n=0
    TITLES=()
    view=$(view_window 5) || return 1
    local deadline=$(($(date +%s%N) + $1 * 1000000000))
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        t=$(window_title "$view")
        if [ "${#TITLES[@]}" -eq 0 ] || [ "${TITLES[-1]}" != "$t" ]; then
            TITLES+=("$t")
        fi
        if [ "$t" = "Rendered Image" ] && [ $((n % 5)) -eq 4 ] && idle; then
            return 0
        fi
        n=$((n + 1))
        xdotool mousemove --window "$CTRL" $((300 + n % 2 * 10)) 290
        sleep 0.05
    done
    return 1
}

start_orv "$SC"
load_scene slow.ray "Ray <$SC/slow.ray>"

# Load Scene during a render: once the new scene is in, the render has ended.
render_button
watch_progress 10 40
load_scene heavy.ray "Ray <$SC/heavy.ray>"
view=$(view_window 5)
wait_until 1 title_is "$view" "Rendered Image" ||
    fail "the render did not end at the load: the view's title is [$(window_title "$view")]"
record_titles 3
for t in "${TITLES[@]}"; do
    if [ "$t" != "Rendered Image" ]; then
        fail "after Load Scene the render went on: view titles ${TITLES[*]}"
        break
    fi
done
save_as after_load.bmp
check_eq "picture size after the load (the new scene's buffer, 256 wide)" "256 256" \
    "$("$BMPTOOL" size "$SC/after_load.bmp")"
load_scene plain.ray "Ray <$SC/plain.ray>"
render_as plain_render.bmp
same_picture "a render after the interrupted one" plain.bmp plain_render.bmp

# A second Render, at size 64, inside a render at size 150.
load_scene slow.ray "Ray <$SC/slow.ray>"
render_button
watch_progress 10 40
slider size Left 100
keys alt+r
# The nested render titles the view "(M%) (N%) Rendered Image" from the outer one's title
# "(N%) Rendered Image", which it restores at its end; the outer render must end then.
record_titles 40 || fail "the renders did not end within 40 s; view titles: ${TITLES[*]}"
outer=""
nested_seen=0
for t in "${TITLES[@]}"; do
    if [[ $t =~ ^\([0-9]+%\)\ \([0-9]+%\)\ Rendered\ Image$ ]]; then
        nested_seen=1
    elif [[ $t =~ ^\([0-9]+%\)\ Rendered\ Image$ ]]; then
        if [ "$nested_seen" = 0 ]; then
            outer=$t
        elif [ "$t" != "$outer" ]; then
            fail "the outer render went on after the nested one: view titles ${TITLES[*]}"
            break
        fi
    fi
done
[ "$nested_seen" = 1 ] || fail "no title of the nested render was seen: ${TITLES[*]}"
running || fail "the program ended during the nested render"
save_as nested.bmp
same_picture "the nested render at size 64 against orv -w 64" slow64.bmp nested.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"

finish
