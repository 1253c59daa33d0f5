# Helpers shared by the window tests: an X server of their own, starting and ending the
# program, finding windows and dialogs, waiting with time limits, pixels and failure reports.
# Sourced by each tests/ui/*_test.sh, which is run as: bash script <path-to-orv> <work-dir>.

set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 <path-to-orv> <work-dir>" >&2
    exit 2
fi

ORV=$(realpath "$1")
UI_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCENES=$UI_DIR/scenes
TEST_NAME=$(basename "$0" .sh)
WORK=$(realpath -m "$2")/$TEST_NAME
rm -rf "$WORK"
mkdir -p "$WORK"

# A build with ThreadSanitizer reports races at exit with status 66, which the exit checks
# catch; races inside the OpenGL driver are not ours to mend.
export TSAN_OPTIONS="suppressions=$UI_DIR/tsan.supp ${TSAN_OPTIONS:-}"

FAILURES=0
ORV_PID=""
ORV_STATUS=""
XVFB_PID=""
CTRL=""

# Reports a failed check and keeps a screenshot of the moment for the record.
fail() {
    FAILURES=$((FAILURES + 1))
    local shot=$WORK/failure-$FAILURES.png
    if [ -n "${DISPLAY:-}" ] && xwd -root -silent 2>/dev/null | convert xwd:- "$shot" 2>/dev/null; then
        echo "FAIL: $* (screen: $shot)" >&2
    else
        echo "FAIL: $*" >&2
    fi
}

note() { echo "  $*"; }

# check_eq <what> <expected> <seen>
check_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1: expected [$2], saw [$3]"
        return 1
    fi
    return 0
}

cleanup() {
    if [ -n "$ORV_PID" ] && kill -0 "$ORV_PID" 2>/dev/null; then
        kill "$ORV_PID" 2>/dev/null
        wait "$ORV_PID" 2>/dev/null
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
}
trap cleanup EXIT

# Reports the outcome and ends the script.
finish() {
    if [ "$FAILURES" -gt 0 ]; then
        echo "$TEST_NAME: $FAILURES check(s) failed; files in $WORK" >&2
        exit 1
    fi
    echo "$TEST_NAME: all checks passed"
    exit 0
}

# wait_until <seconds> <command...>: polls every 50 ms until the command succeeds.
wait_until() {
    local limit=$1
    shift
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    while ! "$@"; do
        if [ "$(date +%s%N)" -gt "$deadline" ]; then
            return 1
        fi
        sleep 0.05
    done
    return 0
}

# Starts a private Xvfb on a display number of its own, whatever DISPLAY says: tests run side
# by side and must not see each other's windows, pointer or keyboard. The number is drawn at
# random from a wide range rather than taken as the lowest free one: a server that takes over
# the number of one still shutting down can lose its sockets to the old one's clean-up.
start_display() {
    local attempt n
    for attempt in 1 2 3 4 5; do
        n=$((200 + (RANDOM * 32768 + RANDOM + $$) % 30000))
        # -noreset: by default the server resets when its last client leaves, and refuses
        # connections meanwhile, so an orv started right after another had ended could fail.
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
        XVFB_PID=$!
        export DISPLAY=:$n
        # Answering, and still running: a server already on that number would answer too,
        # but ours would have ended at once, refused by the other's lock.
        if wait_until 10 bash -c "xdotool getdisplaygeometry >/dev/null 2>&1 ||
                ! kill -0 $XVFB_PID 2>/dev/null" && sleep 0.2 && kill -0 "$XVFB_PID" 2>/dev/null; then
            return
        fi
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    done
    echo "FAIL: Xvfb did not start; see $WORK/xvfb.log" >&2
    exit 1
}

# Render threads of the program under test: few, so that tests running side by side on one
# machine do not starve each other (threads_test checks the default of every hardware thread).
UI_THREADS=3

# The close-box helper and the BMP checker, built once per test run.
XCLOSE=$WORK/xclose
BMPTOOL=$WORK/bmptool
build_tools() {
    if ! cc -o "$XCLOSE" "$UI_DIR/xclose.c" -lX11 2>"$WORK/tools.log" ||
        ! cc -std=c99 -O2 -o "$BMPTOOL" "$UI_DIR/bmptool.c" 2>>"$WORK/tools.log"; then
        echo "FAIL: cannot build the test tools; see $WORK/tools.log" >&2
        exit 1
    fi
}

# The test scenes, copied into the work folder; orv runs there so that the file chooser
# takes bare names, and batch runs take relative ones (a name beginning with '/' followed by
# a letter would be read as an option). No two scene names may begin with the same letter:
# the chooser's completion garbles a name typed while several files match its beginning.
SC=$WORK/scenes
prepare_scenes() {
    mkdir -p "$SC"
    cp "$SCENES"/*.ray "$SC"/
}

# write_slow_scene <file> <lights>: a ball before a wall, lit by many dim point lights; the
# render time grows with the number of lights.
write_slow_scene() {
    {
        echo "ORV-raytracer 1.0"
        echo "camera { position = (0, 0, 5); viewdir = (0, 0, -1); updir = (0, 1, 0); }"
        local k
        for k in $(seq 1 "$2"); do
            echo "point_light { position = ($((k % 7 - 3)), $((k % 5 + 2)), $((k % 3 + 3)));" \
                "colour = (0.003, 0.003, 0.003); }"
        done
        echo "material { name = m; diffuse = (0.8, 0.5, 0.3); }"
        echo "sphere { material = m; }"
        echo "translate (0, 0, -2, scale (20, square { material = m; }))"
    } >"$1"
}

# calibrate_slow_scene <seconds>: sets SLOW_LIGHTS to the number of lights for which a
# render of the slow scene at size 150 takes about that long with the tests' thread count on
# this machine with this build, so that the tests can watch and interrupt a render on fast and
# slow machines alike.
calibrate_slow_scene() {
    local probe=1000 start ms=0 took k
    write_slow_scene "$WORK/probe.ray" "$probe"
    # The fastest of three runs: tests starting side by side slow down the first ones, and a
    # scene calibrated then would render too fast later.
    for k in 1 2 3; do
        start=$(date +%s%N)
        (cd "$WORK" && env -u DISPLAY ORV_THREADS=$UI_THREADS "$ORV" -w 50 probe.ray probe.bmp) \
            >/dev/null 2>&1
        took=$((($(date +%s%N) - start) / 1000000))
        [ "$ms" -gt 0 ] && [ "$ms" -le "$took" ] || ms=$took
    done
    # A third of the width is a ninth of the pixels.
    SLOW_LIGHTS=$((probe * $1 * 1000 / (9 * (ms > 0 ? ms : 1))))
    [ "$SLOW_LIGHTS" -ge 100 ] || SLOW_LIGHTS=100
    [ "$SLOW_LIGHTS" -le 20000 ] || SLOW_LIGHTS=20000
    note "slow scene: $SLOW_LIGHTS lights ($probe took $ms ms at best)"
}

# Ids of visible windows whose title matches the extended regular expression.
visible_windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }

# find_window <regex> [seconds]: prints the id of the first visible window matching.
find_window() {
    local limit=${2:-10}
    local found=""
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    while [ -z "$found" ]; do
        found=$(visible_windows "$1" | head -n1)
        if [ -z "$found" ]; then
            if [ "$(date +%s%N)" -gt "$deadline" ]; then
                return 1
            fi
            sleep 0.05
        fi
    done
    echo "$found"
}

window_title() { xdotool getwindowname "$1" 2>/dev/null; }

title_is() { [ "$(window_title "$1")" = "$2" ]; }

# wait_title <window> <title> [seconds]
wait_title() {
    if ! wait_until "${3:-10}" title_is "$1" "$2"; then
        fail "title of window $1: expected [$2], saw [$(window_title "$1")]"
        return 1
    fi
}

# Message boxes have an empty title and the class FLTK; prints the first visible one.
message_box() {
    local id
    for id in $(xdotool search --onlyvisible --class '^FLTK$' 2>/dev/null); do
        if [ -z "$(window_title "$id")" ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

find_message_box() {
    local limit=${1:-10}
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    local id=""
    until id=$(message_box); do
        if [ "$(date +%s%N)" -gt "$deadline" ]; then
            return 1
        fi
        sleep 0.05
    done
    echo "$id"
}

no_message_box() { ! message_box >/dev/null; }

# Starts orv with no arguments in the given folder and waits for its control window.
# Extra arguments are environment assignments, e.g. ORV_WIDGET_REPORT=file. ORV_THREADS is
# UI_THREADS, or not set at all when UI_THREADS is "all".
start_orv() {
    local dir=$1
    shift
    local threads=(ORV_THREADS="$UI_THREADS")
    [ "$UI_THREADS" != all ] || threads=(-u ORV_THREADS)
    ORV_STATUS=""
    (cd "$dir" && exec env "${threads[@]}" "$@" "$ORV") >"$WORK/orv.out" 2>"$WORK/orv.err" &
    ORV_PID=$!
    if ! CTRL=$(find_window '^Ray <Not Loaded>$' 15); then
        echo "FAIL: the control window did not appear; stderr: $(cat "$WORK/orv.err")" >&2
        echo "  display $DISPLAY, server $XVFB_PID $(kill -0 "$XVFB_PID" 2>/dev/null && echo running || echo gone): $(cat "$WORK/xvfb.log")" >&2
        exit 1
    fi
}

running() { kill -0 "$ORV_PID" 2>/dev/null; }

# wait_exit [seconds]: waits for orv to end and leaves its status in ORV_STATUS.
wait_exit() {
    if ! wait_until "${1:-10}" bash -c "! kill -0 $ORV_PID 2>/dev/null"; then
        fail "orv did not end within ${1:-10} s"
        kill "$ORV_PID" 2>/dev/null
    fi
    wait "$ORV_PID"
    ORV_STATUS=$?
    ORV_PID=""
}

# keys_over <window> <x> <y> <keys...>: puts the pointer over the spot and presses the keys;
# without a window manager the keyboard goes to the window under the pointer.
keys_over() {
    local win=$1 x=$2 y=$3
    shift 3
    xdotool mousemove --window "$win" "$x" "$y" key --delay 30 "$@"
}

# The pointer over an empty spot of the control window, then the keys.
keys() { keys_over "$CTRL" 330 290 "$@"; }

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Types a bare file name into the open chooser with the given title and accepts it.
choose_file() {
    local title=$1 name=$2 chooser
    if ! chooser=$(find_window "^$title\$" 10); then
        fail "the file chooser [$title] did not appear"
        return 1
    fi
    sleep 0.2
    if [ -n "$name" ]; then
        xdotool mousemove --window "$chooser" 200 20 type --delay 30 "$name"
    fi
    xdotool mousemove --window "$chooser" 200 20 key Return
    if ! wait_until 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^$title\$' 2>/dev/null)\" ]"; then
        fail "the file chooser [$title] did not close"
        return 1
    fi
}

# load_scene <file name in orv's folder> <title expected afterwards>: Alt+L, the name,
# Return; waits for the control window's title.
load_scene() {
    keys alt+l
    choose_file 'Open Scene\?' "$1" || return 1
    wait_title "$CTRL" "$2" 20
}

# Alt+S and Return, accepting the preset name save.bmp. (Typing over the preset does not
# work: the chooser's completion rewrites the field with every key.)
save_image() {
    keys alt+s
    choose_file 'Save Image\?' ""
}

# The view, searched afresh: FLTK makes a new X window each time it is shown again.
view_window() { find_window 'Rendered Image$' "${1:-10}"; }

# batch <args...>: a batch render in the scene folder with no display (with one, batch mode
# would show message boxes).
batch() { (cd "$SC" && env -u DISPLAY "$ORV" "$@") >>"$WORK/batch.out" 2>&1; }

# Where to click a slider's number box (which focuses it without changing it) and a check
# button, in the control window.
declare -A SLIDER_AT=([depth]="25 40" [size]="25 65" [constant]="15 90" [linear]="15 115"
    [quadratic]="15 140" [ambient]="15 165" [intensity]="15 190" [distance]="15 215")
declare -A BUTTON_AT=([antialias]="8 240" [jitter]="8 265" [bsp]="8 290")

# slider <name> <Left|Right> <count>: moves the slider by that many steps with the keyboard;
# it stops at its ends.
slider() {
    local at=(${SLIDER_AT[$1]})
    xdotool mousemove --window "$CTRL" "${at[0]}" "${at[1]}" click 1 \
        key --repeat "$3" --delay 3 "$2"
}

toggle() {
    local at=(${BUTTON_AT[$1]})
    click "$CTRL" "${at[0]}" "${at[1]}"
}

# The view opens over the lower sliders of the control window; it is moved out of the way
# (without a window manager FLTK takes the new place as it comes).
move_view_aside() {
    local view
    view=$(view_window 10) || return 1
    xdotool windowmove "$view" 500 150
    wait_until 10 bash -c "xdotool getwindowgeometry '$view' | grep -q 'Position: 500,150'" ||
        fail "the view did not move aside"
}

render_button() { click "$CTRL" 275 39; }
stop_button() { click "$CTRL" 275 67; }

# render_as <name>: renders, waits for the end and saves the picture under the name.
render_as() {
    keys alt+r
    view_window 10 >/dev/null || fail "Render did not show the view"
    wait_render_done 30
    save_as "$1"
}

# same_picture <what> <expected file> <seen file>: byte-identical BMP files.
same_picture() {
    if ! cmp -s "$SC/$2" "$SC/$3"; then
        fail "$1: $3 differs from $2: $("$BMPTOOL" diff "$SC/$2" "$SC/$3" 2>&1)"
    fi
}

# relation <what> <before> <after> <darker|brighter>: every pixel of after that differs from
# before is darker (or brighter) in every channel that differs, and at least 1000 differ.
relation() {
    local result
    result=$("$BMPTOOL" diff "$SC/$2" "$SC/$3" 2>&1)
    local darker brighter mixed
    darker=$(sed -n 's/.*darker=\([0-9]*\).*/\1/p' <<<"$result")
    brighter=$(sed -n 's/.*brighter=\([0-9]*\).*/\1/p' <<<"$result")
    mixed=$(sed -n 's/.*mixed=\([0-9]*\).*/\1/p' <<<"$result")
    if [ "$4" = darker ]; then
        [ "${darker:-0}" -ge 1000 ] && [ "$brighter" = 0 ] && [ "$mixed" = 0 ]
    else
        [ "${brighter:-0}" -ge 1000 ] && [ "$darker" = 0 ] && [ "$mixed" = 0 ]
    fi || fail "$1: expected $3 to be $4 than $2 (at least 1000 pixels, none the other way): $result"
}

# watch_progress <percent> <seconds>: records the view's titles in TITLES while moving the
# pointer over the control window (events for the render loop's polls), until the progress
# reaches the percentage.
watch_progress() {
    local goal=$1 limit=$2 view t n=0
    TITLES=()
    view=$(view_window 10) || { fail "Render did not show the view"; return 1; }
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    while :; do
        t=$(window_title "$view")
        if [ "${#TITLES[@]}" -eq 0 ] || [ "${TITLES[-1]}" != "$t" ]; then
            TITLES+=("$t")
        fi
        if [[ $t =~ ^\(([0-9]+)%\)\ Rendered\ Image$ ]] && [ "${BASH_REMATCH[1]}" -ge "$goal" ]; then
            return 0
        fi
        if [ "$(date +%s%N)" -gt "$deadline" ]; then
            fail "no progress of $goal% within $limit s; titles seen: ${TITLES[*]}"
            return 1
        fi
        n=$((n + 1))
        xdotool mousemove --window "$CTRL" $((300 + n % 2 * 10)) 290
        sleep 0.05
    done
}

# The scheduler state of orv's main thread: S while it waits (for events, or for the render
# threads between its polls), R while it works (also while it waits for a processor).
main_state() { awk '{ print $3 }' "/proc/$ORV_PID/stat" 2>/dev/null; }

# How many render threads orv runs now (they exist only while a render is in progress).
# Read with the shell's own read: a process per thread would make the count itself slow on a
# busy machine.
render_threads() {
    local n=0 comm name
    for comm in /proc/"$ORV_PID"/task/*/comm; do
        name=""
        read -r name 2>/dev/null <"$comm" || true
        [ "$name" = orv-render ] && n=$((n + 1))
    done
    echo "$n"
}

# Whether the render threads have all ended.
render_ended() { [ "$(render_threads)" = 0 ]; }

# Whether orv sits idle: no render threads, and its main thread found waiting four times in
# 0.3 s.
idle() {
    local k
    for k in 1 2 3 4; do
        [ "$(main_state)" = S ] && [ "$(render_threads)" = 0 ] || return 1
        [ "$k" = 4 ] || sleep 0.1
    done
}

view_done() {
    local view
    view=$(visible_windows 'Rendered Image$' | head -n1)
    [ -n "$view" ] && title_is "$view" "Rendered Image" && idle
}

# wait_render_done [seconds]: waits until the view shows its plain title and orv is idle,
# which a render in progress never is.
wait_render_done() {
    if ! wait_until "${1:-30}" view_done; then
        fail "the render did not end within ${1:-30} s (view title:" \
            "[$(window_title "$(view_window 1)")])"
        return 1
    fi
}

# The Live Preview tests' log of live renders (start_orv ... ORV_LIVE_TIMING="$LOG"), empty.
start_live_log() {
    LOG=$WORK/live.log
    : >"$LOG"
}
# How many live renders have shown their full picture.
fulls() { grep -c '^full' "$LOG"; }
# wait_full <before> [seconds]: waits until more than before live renders have shown their
# full picture (within FULL_WAIT seconds, 30 unless a test sets it), then for the render's end.
wait_full() {
    local before=$1 limit=${2:-${FULL_WAIT:-30}}
    wait_until "$limit" bash -c "[ \$(grep -c '^full' '$LOG') -gt $before ]" ||
        fail "no new full picture within $limit s (seen $(fulls), before $before)"
    wait_render_done 10
}
# Live Preview's check button in the control window.
live_button() { click "$CTRL" 300 290; }

# coloured_scenes <colour...>: for each of red, green, blue, yellow and cyan asked for,
# plain.ray (whose interactive defaults agree with batch mode) with the clay ball in that
# colour as SC/<colour>.txt, and its batch picture as SC/<colour>.bmp.
coloured_scenes() {
    local c colour
    for c in "$@"; do
        case $c in
            red) colour="(0.7, 0.25, 0.2)" ;;
            green) colour="(0.1, 0.7, 0.2)" ;;
            blue) colour="(0.1, 0.2, 0.8)" ;;
            yellow) colour="(0.8, 0.7, 0.1)" ;;
            cyan) colour="(0.1, 0.7, 0.7)" ;;
        esac
        sed "s/diffuse = (0.7, 0.25, 0.2)/diffuse = $colour/" "$SC/plain.ray" >"$SC/$c.txt"
        cp "$SC/$c.txt" "$SC/$c-copy.ray"
        batch -w 150 "$c-copy.ray" "$c.bmp"
        rm -f "$SC/$c-copy.ray"
    done
}

# save_as <name>: saves the image as save.bmp in orv's folder, waits for the file and
# renames it to the given name.
save_as() {
    rm -f "$SC/save.bmp" "$SC/$1"
    save_image || return 1
    if ! wait_until 10 test -e "$SC/save.bmp"; then
        fail "Save Image did not write $SC/save.bmp"
        return 1
    fi
    mv "$SC/save.bmp" "$SC/$1"
}

# pixel <image> <x> <y>: "r g b" of one pixel, counted from the top-left corner.
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 rgb:- | od -An -tu1 | xargs; }

# Screenshot of one window's area, cut from the root window.
shoot_window() {
    local win=$1 out=$2
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
}

# differing_pixels <image> <image>: how many pixels differ.
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# The picture size of a BMP file as "width height".
bmp_size() { identify -format '%w %h' "$1"; }

start_display
