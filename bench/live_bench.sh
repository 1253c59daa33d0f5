#!/usr/bin/env bash
# Times Live Preview in the real program in its own Xvfb server: the showcase scene at Size 512
# on every core, from a save of the file on disk to the first coarse picture on screen and to
# the full picture, beside a batch render of the same image.
#   bench/live_bench.sh [--build DIR] [--runs N] [--keep DIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build
runs=7
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift ;;
        --runs) runs=$2; shift ;;
        --keep) keep=$2; shift ;;
        *) echo "usage: $0 [--build DIR] [--runs N] [--keep DIR]" >&2; exit 2 ;;
    esac
    shift
done
work=${keep:-$(mktemp -d)}
# The window tests' helpers: a private X server, the file chooser, sliders and check buttons.
. "$root/tests/ui/ui_lib.sh" "$build/orv" "$work"
# Every core unless ORV_THREADS says otherwise (the helpers' default is a few threads).
UI_THREADS=${ORV_THREADS:-all}
mkdir -p "$WORK/scenes"
SC=$WORK/scenes
cp "$root/examples/showcase.ray" "$SC/showcase.ray"
LOG=$WORK/live.log
: >"$LOG"

ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
stamp() { awk -v e="$1" '$1 == e { v = $2 } END { print v }' "$LOG"; }

# Batch: the wall time of the whole run (load included) and the render time -t reports.
best_wall=""
best_render=""
for k in 1 2 3; do
    start=$(date +%s%N)
    out=$(cd "$SC" && env -u DISPLAY "$ORV" -t -w 512 showcase.ray batch.bmp 2>&1)
    wall=$(ms "$start" "$(date +%s%N)")
    render=$(sed -n 's/.*total time = \([0-9.]*\) seconds.*/\1/p' <<<"$out" | head -n1)
    [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }' && best_wall=$wall
    if [ -n "$render" ]; then
        render=$(awk -v s="$render" 'BEGIN { printf "%.1f", s * 1000 }')
        [ -z "$best_render" ] || awk -v a="$render" -v b="$best_render" 'BEGIN { exit !(a < b) }' &&
            best_render=$render
    fi
done

start_orv "$SC" ORV_LIVE_TIMING="$LOG"
load_scene showcase.ray "Ray <$SC/showcase.ray>"
slider size Right 400
click "$CTRL" 300 290
wait_until 60 grep -q '^full' "$LOG" || { echo "no first live render" >&2; exit 1; }
wait_render_done 30
move_view_aside

# Each run saves the scene again by rename, as editors do.
printf '| run | save -> quiet end | quiet end -> reloaded | quiet end -> first coarse picture | quiet end -> full picture | reloaded -> full picture | save -> full picture |\n|---|---|---|---|---|---|---|\n' >"$WORK/runs.md"
coarse_all=()
full_all=()
render_all=()
for k in $(seq 1 "$runs"); do
    : >"$LOG"
    # A visible change: the point light's colour, another each run.
    sed "s/colour = (1.0, 0.9, 0.75)/colour = (1.0, 0.9, 0.$((50 + k * 5)))/" \
        "$root/examples/showcase.ray" >"$SC/next.ray"
    saved=$(date +%s%N)
    mv "$SC/next.ray" "$SC/showcase.ray"
    wait_until 60 grep -q '^full' "$LOG" || { echo "run $k: no full picture" >&2; exit 1; }
    wait_render_done 30
    quiet=$(stamp quiet)
    coarse=$(stamp coarse)
    full=$(stamp full)
    loaded=$(stamp loaded)
    c=$(ms "$quiet" "$coarse")
    f=$(ms "$quiet" "$full")
    coarse_all+=("$c")
    full_all+=("$f")
    render_all+=("$(ms "$loaded" "$full")")
    printf '| %d | %s | %s | %s | %s | %s | %s |\n' "$k" "$(ms "$saved" "$quiet")" \
        "$(ms "$quiet" "$loaded")" "$c" "$f" "${render_all[-1]}" "$(ms "$saved" "$full")" >>"$WORK/runs.md"
done
keys alt+e
wait_exit 10

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cat "$WORK/runs.md"
echo
echo "| measure | ms |"
echo "|---|---|"
echo "| batch \`orv -w 512\`, whole run (fastest of 3) | $best_wall |"
echo "| batch render time from \`-t\` (fastest of 3) | ${best_render:-?} |"
echo "| live: quiet end -> first coarse picture (median of $runs) | $(median "${coarse_all[@]}") |"
echo "| live: quiet end -> full picture (median of $runs) | $(median "${full_all[@]}") |"
echo "| live: reloaded -> full picture (median of $runs) | $(median "${render_all[@]}") |"
echo "| live full / batch whole run | $(awk -v a="$(median "${full_all[@]}")" -v b="$best_wall" 'BEGIN { printf "%.2f", a / b }') |"
echo "| live reloaded -> full / batch render time | $(awk -v a="$(median "${render_all[@]}")" -v b="${best_render:-0}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') |"
