#!/usr/bin/env bash
# Benchmarks orv against POV-Ray, over threads and against Embree, and prints Markdown tables.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

widths="512 2048"
threads=$(nproc)
only=""
scaling=1
probes=1
antialias=1
frames=1
chart=1
frame_width_one=1024
frame_width_all=4096
frame_runs=3
scaling_counts=""
scaling_width=1024
scaling_wall_width=2048
table_runs=3
scaling_runs=3
probe_runs=3
antialias_width=1024
antialias_runs=3
probe_width=512
timeout_s=0
exact_depth=0
keep=""
build=${ORV_BENCH_BUILD:-$root/build-bench}
scenes=$here/scenes
results=$here/results

usage() {
    cat <<EOF
usage: $0 [options]
  --quick           widths 128 and 512, scaling runs at 512 wide (a few minutes)
  --widths "W ..."  image widths to render at (default: $widths)
  --threads N       render threads for both programs (default: nproc = $threads)
  --only REGEX      only the scenes whose name matches (spheres_100, mesh_1m, glass_d8, ...)
  --no-scaling      skip the 1-thread against N-thread runs (spheres_100 render at 1024 wide,
                    spheres_100 and glass_d8 whole process at 2048)
  --no-probes       skip the nearest-hit comparison with Embree
  --no-antialias    skip the cost of antialiasing (orv -a, POV-Ray +A0.3) on showcase and glass
  --antialias-width W  width of that comparison (default: $antialias_width)
  --probe-width W   width of the primary-ray grid of that comparison (default: $probe_width)
  --no-frames       skip the frame comparison with Embree (the meshes without their floor at
                    depth 0: orv's render against Embree's single rays and 8-ray packets)
  --frame-widths "W1 WN"  widths of that comparison on one thread and on all (default:
                    "$frame_width_one $frame_width_all", in quick mode too)
  --scaling-counts "N ..."  thread counts of the speed-up curve (spheres_100 and glass_d8 at the
                    scaling wall width; default: 1, the powers of two below the thread count, and it)
  --no-chart        do not draw the chart (bench/plot_bench.py, needs python3-matplotlib)
  --runs N          runs of each render in the main table, orv and POV-Ray taken in turn; the
                    table keeps the best time of each and the largest memory (default: $table_runs)
  --timeout SEC     give up on a single render after SEC seconds (default: never)
  --exact-depth     let POV-Ray trace every ray to the depth limit as orv does (adc_bailout 0);
                    by default it keeps its own cut-off of rays that add less than 1/255
  --build DIR       orv build folder, configured here in Release with the benchmarks
                    (default: $build)
  --scenes DIR      where the scenes are generated (default: $scenes)
  --keep DIR        keep the pictures and logs in DIR instead of a temporary folder
The tables are printed and saved as $results/latest.md, the figures as $results/latest.tsv
and the chart as $results/latest.png.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
        --quick) widths="128 512"; scaling_width=512; scaling_wall_width=512; antialias_width=512 ;;
        --widths) widths=$2; shift ;;
        --threads) threads=$2; shift ;;
        --only) only=$2; shift ;;
        --no-scaling) scaling=0 ;;
        --no-probes) probes=0 ;;
        --no-antialias) antialias=0 ;;
        --no-frames) frames=0 ;;
        --frame-widths) read -r frame_width_one frame_width_all <<<"$2"; shift ;;
        --scaling-counts) scaling_counts=$2; shift ;;
        --no-chart) chart=0 ;;
        --antialias-width) antialias_width=$2; shift ;;
        --probe-width) probe_width=$2; shift ;;
        --runs) table_runs=$2; shift ;;
        --timeout) timeout_s=$2; shift ;;
        --exact-depth) exact_depth=1 ;;
        --build) build=$2; shift ;;
        --scenes) scenes=$2; shift ;;
        --keep) keep=$2; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

say() { echo "[bench] $*" >&2; }

# ---------------------------------------------------------------- tools

need=()
command -v povray >/dev/null || need+=(povray)
[ -e /usr/include/embree3/rtcore.h ] || need+=(libembree-dev)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The chart's Python: the first one that has matplotlib, Debian's own after any other on the
# path (whose modules Debian's package does not reach).
plot_python=""
if [ $chart -eq 1 ]; then
    for p in python3 /usr/bin/python3; do
        if "$p" -c 'import matplotlib' 2>/dev/null; then
            plot_python=$p
            break
        fi
    done
    [ -n "$plot_python" ] || { need+=(python3-matplotlib); plot_python=/usr/bin/python3; }
fi
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        say "installing ${need[*]}"
        apt-get update >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
    else
        echo "missing packages: ${need[*]} (install them with apt-get)" >&2
        exit 1
    fi
fi

if ! grep -qs '^ORV_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt" ||
   ! grep -qs '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
    say "configuring $build"
    cmake -S "$root" -B "$build" -DORV_BUILD_BENCH=ON -DORV_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
say "building orv and the probes in $build"
cmake --build "$build" -j"$(nproc)" >/dev/null
orv=$build/orv
orv_probe=$build/bench/orv_query_probe
embree_probe=$build/bench/embree_probe
embree_frame=$build/bench/embree_frame
wall_clock=$build/bench/orv_wall_clock

# The whole set, so that the generator's cache stays valid whatever subset is rendered.
say "generating the scenes in $scenes"
python3 "$here/generate_scenes.py" "$scenes" >&2

if [ -n "$keep" ]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/orv-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$results"

# ---------------------------------------------------------------- measuring

# timed PREFIX COMMAND...: runs the command in the scene folder with its output in PREFIX.out
# and PREFIX.err; sets wall (seconds, to the microsecond, from orv_wall_clock: fork to reaping,
# nothing of this script or of timeout counted), wall_ms, rss (MiB) and status ("ok" or
# "timeout").
timed() {
    local prefix=$1
    shift
    local limit=()
    [ "$timeout_s" != 0 ] && limit=(timeout "$timeout_s")
    local rc=0
    (cd "$scenes" && "${limit[@]}" "$wall_clock" "$prefix.time" "$@" \
        </dev/null >"$prefix.out" 2>"$prefix.err") || rc=$?
    read -r wall rss_kb < <(tail -n 1 "$prefix.time")
    wall_ms=$(awk -v s="$wall" 'BEGIN { printf "%.0f", s * 1000 }')
    rss=$(awk -v k="$rss_kb" 'BEGIN { printf "%.0f", k / 1024 }')
    status=ok
    # timeout's own status, or the "Command terminated by signal" line of time.
    if [ $rc -eq 124 ] || grep -q "signal" "$prefix.time"; then
        status=timeout
    fi
}

# pov_stat FILE LABEL: the seconds in parentheses on POV-Ray's statistics line LABEL.
pov_seconds() {
    sed -n "s/.*$2:.*(\([0-9.]*\) seconds).*/\1/p" "$1" | head -n 1
}
pov_count() {
    sed -n "s/^ *$2: *\([0-9]*\).*/\1/p" "$1" | head -n 1
}

fmt() { awk -v x="$1" -v d="${2:-2}" 'BEGIN { if (x == "") print "-"; else printf "%.*f", d, x }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
ms() { awk -v x="$1" 'BEGIN { if (x == "") print "-"; else printf "%.0f", x * 1000 }'; }
mrate() { awk -v n="$1" -v s="$2" 'BEGIN { if (n == "" || s == "" || s <= 0) print "-"; else printf "%.2f", n / s / 1e6 }'; }

# render_seconds PREFIX: orv's -t report of a run timed under PREFIX.
render_seconds() { sed -n 's/^total time = \([0-9.]*\) seconds/\1/p' "$1.err" | tail -n 1; }

# least A B / most A B: the smaller / larger of two figures, either of which may be missing.
least() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || (b != "" && b + 0 < a + 0)) print b; else print a }'; }
most() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || (b != "" && b + 0 > a + 0)) print b; else print a }'; }

# record SECTION SCENE WIDTH THREADS MEASURE VALUE: one line of the machine-readable results
# (bench/results/latest.tsv, which plot_bench.py draws); missing values are left out.
record() {
    [ -n "$6" ] && [ "$6" != "-" ] || return 0
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$tsv"
}

cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
pov_version=$(povray --version 2>&1 | sed -n 's/^POV-Ray \([0-9][^ ]*\).*/\1/p' | head -n 1)
revision=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    revision="$revision + uncommitted changes"
fi

out=$work/report.md
tsv=$work/results.tsv
printf 'section\tscene\twidth\tthreads\tmeasure\tvalue\n' >"$tsv"
record meta - - - date "$(date -u '+%Y-%m-%d %H:%M UTC')"
record meta - - - revision "$revision"
record meta - - - hardware_threads "$(nproc)"
record meta - - - threads "$threads"
record meta - - - cpu "${cpu:-unknown}"
record meta - - - load "$(cut -d ' ' -f 1 /proc/loadavg)"
record meta - - - exact_depth "$exact_depth"
{
    echo "Benchmark run of $(date -u '+%Y-%m-%d %H:%M UTC'), orv $revision, POV-Ray $pov_version,"
    echo "$(nproc) hardware threads ($cpu), load average at start $(cut -d ' ' -f 1-3 /proc/loadavg)."
    echo
    echo "Wall = whole process (load, render, write), from \`orv_wall_clock\`; render rate = primary"
    echo "rays (width x height, one per pixel) per second of render time (orv: its \`-t\` report;"
    echo "POV-Ray: its Trace Time); POV all rays = its Rays plus Shadow Ray Tests statistics per"
    echo "second of Trace Time; memory = peak resident set; orv load = wall time of a \`-w 1\` run;"
    echo "POV load = its Parse Time plus Bounding Time. Each time is the best of $table_runs runs of"
    echo "each program, the two taken in turn; memory is the largest of them."
    if [ $exact_depth -eq 1 ]; then
        echo "POV-Ray traced every ray to the depth limit (adc_bailout 0)."
    else
        echo "POV-Ray kept its default cut-off of rays that add less than 1/255 (adc_bailout)."
    fi
    echo
    echo "| scene | width | threads | orv wall s | POV wall s | orv/POV | orv Mprimary/s | POV Mprimary/s | POV Mall rays/s | orv MiB | POV MiB | orv load s | POV load s |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
} >"$out"

while IFS=$'\t' read -r name ray pov depth aspect dump _; do
    if [ -n "$only" ] && ! [[ $name =~ $only ]]; then
        continue
    fi
    say "$name: load time"
    timed "$work/$name-load" env -u DISPLAY ORV_THREADS="$threads" "$orv" -r 0 -w 1 "$ray" "$work/$name-load.bmp"
    orv_load=$wall
    [ "$status" = ok ] || orv_load=""
    pov_file=$pov
    if [ $exact_depth -eq 1 ]; then
        pov_file=$work/$pov
        sed 's/^global_settings { /global_settings { adc_bailout 0 /' "$scenes/$pov" >"$pov_file"
    fi
    for w in $widths; do
        h=$(awk -v w="$w" -v a="$aspect" 'BEGIN { printf "%d", w / a + 0.5 }')
        # The two programs in turn, so that a slow spell of the machine falls on both; every
        # run writes a new picture, as the first one does.
        orv_wall="" orv_rss="" orv_status=ok orv_render=""
        pov_wall="" pov_rss="" pov_status=ok trace="" pov_load=""
        for ((run = 1; run <= table_runs; run++)); do
            say "$name at $w x $h: orv (run $run of $table_runs)"
            prefix=$work/$name-$w-orv-$run
            timed "$prefix" env -u DISPLAY ORV_THREADS="$threads" "$orv" -t -r "$depth" -w "$w" "$ray" "$work/$name-$w-$run.bmp"
            [ "$status" = ok ] || orv_status=$status
            orv_wall=$(least "$orv_wall" "$wall") orv_rss=$(most "$orv_rss" "$rss")
            orv_render=$(least "$orv_render" "$(render_seconds "$prefix")")
            say "$name at $w x $h: POV-Ray (run $run of $table_runs)"
            log=$work/$name-$w-pov-$run.err
            timed "$work/$name-$w-pov-$run" povray "+I$pov_file" "+O$work/$name-$w-$run.png" "+W$w" "+H$h" -D -V -A "+WT$threads" File_Gamma=1.0
            [ "$status" = ok ] || pov_status=$status
            pov_wall=$(least "$pov_wall" "$wall") pov_rss=$(most "$pov_rss" "$rss")
            trace=$(least "$trace" "$(pov_seconds "$log" "Trace Time")")
            parse=$(pov_seconds "$log" "Parse Time")
            bounding=$(pov_seconds "$log" "Bounding Time")
            pov_load=$(least "$pov_load" "$(awk -v p="$parse" -v b="$bounding" 'BEGIN { if (p != "") print p + b }')")
        done
        rays=$(pov_count "$log" "Rays")
        shadows=$(sed -n 's/^Shadow Ray Tests: *\([0-9]*\).*/\1/p' "$log" | head -n 1)
        all_rays=$(awk -v r="$rays" -v s="$shadows" 'BEGIN { if (r == "") print ""; else print r + s }')
        pixels=$((w * h))
        orv_cell=$(fmt "$orv_wall") pov_cell=$(fmt "$pov_wall") rel=$(ratio "$orv_wall" "$pov_wall")
        [ "$orv_status" = ok ] || { orv_cell="> $timeout_s"; rel="-"; orv_render=""; }
        [ "$pov_status" = ok ] || { pov_cell="> $timeout_s"; rel="-"; trace=""; }
        if [ "$orv_status" = ok ]; then
            record render "$name" "$w" "$threads" orv_wall "$orv_wall"
            record render "$name" "$w" "$threads" orv_render "$orv_render"
        fi
        if [ "$pov_status" = ok ]; then
            record render "$name" "$w" "$threads" pov_wall "$pov_wall"
            record render "$name" "$w" "$threads" pov_trace "$trace"
        fi
        echo "| $name | $w | $threads | $orv_cell | $pov_cell | $rel | $(mrate $pixels "$orv_render") | $(mrate $pixels "$trace") | $(mrate "$all_rays" "$trace") | $orv_rss | $pov_rss | $(fmt "$orv_load") | $(fmt "$pov_load") |" >>"$out"
    done
done <"$scenes/scenes.tsv"


# best_scaling_run PREFIX THREADS: runs orv on the scaling scene $scaling_runs times and sets
# best_wall, best_wall_ms and best_render to the least of each (a single 15-thread run here
# swings by a tenth from one run to the next); the picture is the last run's. Each run writes
# a new file, as the first does: replacing the last run's picture would add the file system's
# freeing of its blocks to the runs after the first.
best_scaling_run() {
    best_wall="" best_wall_ms="" best_render=""
    local k r
    for ((k = 1; k <= scaling_runs; ++k)); do
        rm -f "$1.bmp"
        timed "$1" env -u DISPLAY ORV_THREADS="$2" "$orv" -t -r "$depth" -w "$w" "$name.ray" "$1.bmp"
        r=$(render_seconds "$1")
        if [ -z "$best_wall_ms" ] || [ "$wall_ms" -lt "$best_wall_ms" ]; then
            best_wall=$wall best_wall_ms=$wall_ms
        fi
        best_render=$(least "$best_render" "$r")
    done
}

# machine_ceiling THREADS: runs THREADS one-thread renders of the scaling scene at once, as
# separate processes, and sets ceiling to the sum of their speeds against $render1 (the best
# one-thread render alone): the speed-up the machine allows when every core is busy, since
# cores that share caches, memory and the host's other guests slow each other down.
machine_ceiling() {
    local k pids=() go=$prefix-go idle=$prefix-idle
    rm -f "$go" "$idle"
    mkfifo "$idle"
    for ((k = 0; k < $1; ++k)); do
        # Each waits for the starting signal (a file), sleeping in the shell's own read on a
        # pipe nobody writes to, so that all renders overlap however long the starts take.
        (until [ -e "$go" ]; do read -r -t 0.002 _ <>"$idle" || true; done
         cd "$scenes" && exec env -u DISPLAY ORV_THREADS=1 "$orv" -t -r "$depth" -w "$w" \
            "$name.ray" "$prefix-alone-$k.bmp" </dev/null >/dev/null 2>"$prefix-alone-$k.err") &
        pids+=($!)
    done
    sleep 0.5
    touch "$go"
    wait "${pids[@]}" || true
    rm -f "$go" "$idle"
    ceiling=$(for ((k = 0; k < $1; ++k)); do render_seconds "$prefix-alone-$k"; done |
        awk -v one="$render1" -v n="$1" '$1 > 0 { s += one / $1; ++m } END { if (m == n && one != "") printf "%.2f", s; else print "-" }')
    rm -f "$prefix"-alone-*.bmp
}

if [ -z "$scaling_counts" ]; then
    scaling_counts=$(awk -v n="$threads" 'BEGIN { for (t = 1; t < n; t *= 2) printf "%d ", t; print n }')
fi
curve_rows=()
declare -A curve_render=() curve_ceiling=()
if [ $scaling -eq 1 ]; then
    # The speed-ups the targets are set for, at 15 threads: the render of spheres_100 at 1024
    # wide at least 13.5 times faster than on one thread, the whole process (load, render,
    # write) of spheres_100 and glass_d8 at 2048 wide at least 12.5 times. Other thread counts
    # get the same share of their count (0.9 n and 0.833 n).
    render_target=$(awk -v n="$threads" 'BEGIN { printf "%.1f", 0.9 * n }')
    wall_target=$(awk -v n="$threads" 'BEGIN { printf "%.1f", 12.5 / 15 * n }')
    {
        echo
        echo "Scaling: 1 thread against $threads, each scene at its own depth; targets for $threads threads:"
        echo "render speed-up at least $render_target (spheres_100 at $scaling_width wide), whole-process"
        echo "(wall) speed-up at least $wall_target (spheres_100 and glass_d8 at $scaling_wall_width wide)."
        echo "Each figure is the best of $scaling_runs runs."
        echo
        echo "Outside the render = ${threads}-thread wall less its render: start, reading, preparation, writing, exit."
        echo "Machine ceiling = the speed-up of ${threads} one-thread renders run at once as separate processes:"
        echo "the sum of their speeds against the one-thread render alone."
        echo
        echo "| scene | width | measure | target | 1T wall s | ${threads}T wall s | 1T render s | ${threads}T render s | speed-up (render) | speed-up (wall) | target met | outside the render ms | machine ceiling | pictures identical |"
        echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    } >>"$out"
    for row in "spheres_100 $scaling_width render $render_target" \
               "spheres_100 $scaling_wall_width wall $wall_target" \
               "glass_d8 $scaling_wall_width wall $wall_target"; do
        read -r name w measure target <<<"$row"
        if [ -n "$only" ] && ! [[ $name =~ $only ]]; then
            continue
        fi
        depth=$(awk -F '\t' -v n="$name" '$1 == n { print $4 }' "$scenes/scenes.tsv")
        [ -n "$depth" ] || continue
        say "scaling: $name at $w wide, 1 and $threads threads"
        prefix=$work/scale-$name-$w
        best_scaling_run "$prefix-1" 1
        wall1=$best_wall render1=$best_render
        best_scaling_run "$prefix-n" "$threads"
        walln=$best_wall walln_ms=$best_wall_ms rendern=$best_render
        machine_ceiling "$threads"
        same=no
        cmp -s "$prefix-1.bmp" "$prefix-n.bmp" && same=yes
        render_up=$(ratio "$render1" "$rendern")
        wall_up=$(ratio "$wall1" "$walln")
        achieved=$render_up
        [ "$measure" = wall ] && achieved=$wall_up
        met=$(awk -v a="$achieved" -v t="$target" 'BEGIN { if (a == "-") print "-"; else print (a + 0 >= t + 0 ? "yes" : "no") }')
        outside=$(awk -v a="$walln_ms" -v b="$rendern" 'BEGIN { if (b == "") print ""; else print a - b * 1000 }')
        echo "| $name | $w | $measure | $target | $(fmt "$wall1" 3) | $(fmt "$walln" 3) | $(fmt "$render1" 3) | $(fmt "$rendern" 3) | $render_up | $wall_up | $met | $(fmt "$outside" 0) | $ceiling | $same |" >>"$out"
        record scaling "$name" "$w" 1 render "$render1"
        record scaling "$name" "$w" 1 wall "$wall1"
        record scaling "$name" "$w" "$threads" render "$rendern"
        record scaling "$name" "$w" "$threads" wall "$walln"
        record scaling "$name" "$w" "$threads" ceiling "$ceiling"
        # The curve over thread counts: the counts between 1 and all, at the wall-time width.
        if [ "$measure" = wall ]; then
            curve_rows+=("$name $w $depth $render1 $rendern $ceiling")
            for t in $scaling_counts; do
                [ "$t" -gt 1 ] && [ "$t" -lt "$threads" ] || continue
                say "scaling curve: $name at $w wide, $t threads"
                best_scaling_run "$prefix-$t" "$t"
                record scaling "$name" "$w" "$t" render "$best_render"
                curve_render[$name-$t]=$best_render
                machine_ceiling "$t"
                record scaling "$name" "$w" "$t" ceiling "$ceiling"
                curve_ceiling[$name-$t]=$ceiling
            done
        fi
    done
    if [ ${#curve_rows[@]} -gt 0 ]; then
        {
            echo
            echo "Speed-up against thread count (render time against the one-thread render, best of"
            echo "$scaling_runs runs each), beside the machine ceiling at that count (as many one-thread renders"
            echo "at once as separate processes)."
            echo
            header="| scene | width |" rule="|---|---|"
            for t in $scaling_counts; do
                header+=" ${t}T speed-up | ${t}T ceiling |" rule+="---|---|"
            done
            echo "$header"
            echo "$rule"
        } >>"$out"
        for row in "${curve_rows[@]}"; do
            read -r name w depth render1 rendern ceiling <<<"$row"
            line="| $name | $w |"
            for t in $scaling_counts; do
                if [ "$t" -eq 1 ]; then
                    line+=" 1.00 | 1.00 |"
                elif [ "$t" -eq "$threads" ]; then
                    line+=" $(ratio "$render1" "$rendern") | $ceiling |"
                else
                    line+=" $(ratio "$render1" "${curve_render[$name-$t]:-}") | ${curve_ceiling[$name-$t]:--} |"
                fi
            done
            echo "$line" >>"$out"
        done
    fi
fi


if [ $antialias -eq 1 ]; then
    {
        echo
        echo "Antialiasing at $antialias_width wide, $threads threads, best of $antialias_runs runs each: render time"
        echo "of a plain render and of an antialiased one (orv: its \`-t\` report without and with \`-a\`;"
        echo "POV-Ray: Trace Time with \`-A\` and with \`+A0.3\`, its adaptive supersampling at threshold"
        echo "0.3 with its default method 1 and depth 3, and its default cut-off of faint rays), and what"
        echo "antialiasing costs as a factor of the plain render."
        echo
        echo "| scene | orv plain s | orv -a s | orv -a / plain | POV plain s | POV +A0.3 s | POV +A0.3 / plain | orv -a / POV +A0.3 |"
        echo "|---|---|---|---|---|---|---|---|"
    } >>"$out"
    while IFS=$'\t' read -r name ray pov depth aspect dump _; do
        case "$name" in showcase|glass_d6|glass_d8) ;; *) continue ;; esac
        if [ -n "$only" ] && ! [[ $name =~ $only ]]; then
            continue
        fi
        w=$antialias_width
        h=$(awk -v w="$w" -v a="$aspect" 'BEGIN { printf "%d", w / a + 0.5 }')
        say "antialiasing: $name at $w x $h, best of $antialias_runs"
        plain="" smooth="" pov_plain="" pov_smooth=""
        # The four renders take turns, so that a busy moment of the machine spoils one run of
        # each rather than every run of one; each figure is the best of its runs.
        for _ in $(seq "$antialias_runs"); do
            timed "$work/$name-aa-plain" env -u DISPLAY ORV_THREADS="$threads" "$orv" -t -r "$depth" -w "$w" "$ray" "$work/$name-aa-plain.bmp"
            plain=$(least "$plain" "$(render_seconds "$work/$name-aa-plain")")
            timed "$work/$name-aa-orv" env -u DISPLAY ORV_THREADS="$threads" "$orv" -a -t -r "$depth" -w "$w" "$ray" "$work/$name-aa.bmp"
            smooth=$(least "$smooth" "$(render_seconds "$work/$name-aa-orv")")
            timed "$work/$name-aa-pov-plain" povray "+I$pov" "+O$work/$name-aa-plain.png" "+W$w" "+H$h" -D -V -A "+WT$threads" File_Gamma=1.0
            pov_plain=$(least "$pov_plain" "$(pov_seconds "$work/$name-aa-pov-plain.err" "Trace Time")")
            timed "$work/$name-aa-pov" povray "+I$pov" "+O$work/$name-aa.png" "+W$w" "+H$h" -D -V +A0.3 "+WT$threads" File_Gamma=1.0
            pov_smooth=$(least "$pov_smooth" "$(pov_seconds "$work/$name-aa-pov.err" "Trace Time")")
        done
        echo "| $name | $(fmt "$plain" 3) | $(fmt "$smooth" 3) | $(ratio "$smooth" "$plain") | $(fmt "$pov_plain" 3) | $(fmt "$pov_smooth" 3) | $(ratio "$pov_smooth" "$pov_plain") | $(ratio "$smooth" "$pov_smooth") |" >>"$out"
    done <"$scenes/scenes.tsv"
fi

if [ $probes -eq 1 ] && awk -F '\t' '$6 != "-"' "$scenes/scenes.tsv" | grep -q .; then
    {
        echo
        echo "Nearest-hit queries against Embree 3: the primary rays of a $probe_width-wide render and one shadow"
        echo "ray toward the light per primary hit, each a nearest-hit query (orv: \`Scene::intersect\`;"
        echo "Embree: \`rtcIntersect1\`, high-quality BVH). Mq/s = million queries per second, best of"
        echo "repeated passes in $probe_runs runs of each probe taken in turn (a one-thread figure here moves"
        echo "by a fifth from one run to the next); load = orv's file reading and preparation, build = orv's preparation (the"
        echo "hierarchy build) and Embree's BVH build."
        echo
        echo "| mesh | queries | orv 1T Mq/s | Embree 1T Mq/s | Embree/orv | orv ${threads}T Mq/s | Embree ${threads}T Mq/s | Embree/orv | orv load s | orv build s | Embree build s | orv/Embree build | primary hits orv / Embree |"
        echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    } >>"$out"
    while IFS=$'\t' read -r name ray pov depth aspect dump _; do
        if [ "$dump" = "-" ] || { [ -n "$only" ] && ! [[ $name =~ $only ]]; }; then
            continue
        fi
        say "$name: nearest-hit queries, orv and Embree, $probe_runs runs each, taken in turn"
        o1="" on="" oload="" obuild="" e1="" en="" ebuild="" ehits="-"
        for ((k = 1; k <= probe_runs; ++k)); do
            timed "$work/$name-probe-orv" "$orv_probe" "$ray" "$probe_width" "$threads"
            po=$work/$name-probe-orv.out
            o1=$(most "$o1" "$(awk '$1 == "threads" && $2 == 1 { print $6 }' "$po")")
            on=$(most "$on" "$(awk -v n="$threads" '$1 == "threads" && $2 == n { print $6 }' "$po")")
            oload=$(least "$oload" "$(awk '$1 == "load_seconds" { print $2 }' "$po")")
            obuild=$(least "$obuild" "$(awk '$1 == "prepare_seconds" { print $2 }' "$po")")
            ohits=$(awk '$1 == "primary_hits" { print $2 }' "$po")
            queries=$(awk '$1 == "primary_rays" { p = $2 } $1 == "shadow_rays" { s = $2 } END { print p + s }' "$po")
            if [ -x "$embree_probe" ]; then
                timed "$work/$name-probe-embree" "$embree_probe" "$dump" "$probe_width" "$threads"
                pe=$work/$name-probe-embree.out
                e1=$(most "$e1" "$(awk '$1 == "threads" && $2 == 1 { print $6 }' "$pe")")
                en=$(most "$en" "$(awk -v n="$threads" '$1 == "threads" && $2 == n { print $6 }' "$pe")")
                ebuild=$(least "$ebuild" "$(awk '$1 == "build_seconds" { print $2 }' "$pe")")
                ehits=$(awk '$1 == "primary_hits" { print $2 }' "$pe")
            fi
        done
        record probe "$name" "$probe_width" 1 orv_queries_per_s "$o1"
        record probe "$name" "$probe_width" 1 embree_queries_per_s "$e1"
        record probe "$name" "$probe_width" "$threads" orv_queries_per_s "$on"
        record probe "$name" "$probe_width" "$threads" embree_queries_per_s "$en"
        echo "| $name | $queries | $(mrate "$o1" 1) | $(mrate "$e1" 1) | $(ratio "$e1" "$o1") | $(mrate "$on" 1) | $(mrate "$en" 1) | $(ratio "$en" "$on") | $(fmt "$oload") | $(fmt "$obuild" 3) | $(fmt "$ebuild" 3) | $(ratio "$obuild" "$ebuild") | $ohits / $ehits |" >>"$out"
    done <"$scenes/scenes.tsv"
fi

if [ $frames -eq 1 ] && [ -x "$embree_frame" ] && [ -s "$scenes/frames.tsv" ]; then
    {
        echo
        echo "Frames against Embree 3: the mesh scenes without their floor, one point light, depth 0."
        echo "orv: its render time as \`-t\` reports it (\`-r 0\`; camera rays, nearest hits, one shadow"
        echo "ray per hit, Phong shading, the picture's pixels). Embree: the same camera and size, one"
        echo "primary ray per pixel and one occlusion ray per hit toward the light, rows shared out to the"
        echo "threads; single rays (\`rtcIntersect1\`, \`rtcOccluded1\`) and packets of eight neighbouring"
        echo "pixels of a row (\`rtcIntersect8\`, \`rtcOccluded8\`), tracing only. $frame_width_one wide on one"
        echo "thread, $frame_width_all wide on $threads. Each figure is the best of $frame_runs runs of each"
        echo "program taken in turn (Embree: the best frame of each run)."
        echo
        echo "| mesh | threads | width | orv render ms | Embree single ms | Embree 8-ray packets ms | orv / Embree single | orv / Embree packets | Embree packets / single | primary hits single / packets |"
        echo "|---|---|---|---|---|---|---|---|---|---|"
    } >>"$out"
    while IFS=$'\t' read -r name ray dump aspect base _; do
        if [ -n "$only" ] && ! [[ $base =~ $only ]]; then
            continue
        fi
        for config in "1 $frame_width_one" "$threads $frame_width_all"; do
            read -r t w <<<"$config"
            say "$name: frame at $w wide on $t threads, orv and Embree, $frame_runs runs each"
            orender="" single="" packets="" hits="-"
            for ((k = 1; k <= frame_runs; ++k)); do
                timed "$work/$name-frame-orv-$t" env -u DISPLAY ORV_THREADS="$t" "$orv" -t -r 0 -w "$w" "$ray" "$work/$name-frame-$t-$k.bmp"
                [ "$status" = ok ] && orender=$(least "$orender" "$(render_seconds "$work/$name-frame-orv-$t")")
                rm -f "$work/$name-frame-$t-$k.bmp"
                timed "$work/$name-frame-embree-$t" "$embree_frame" "$dump" "$w" "$t"
                pe=$work/$name-frame-embree-$t.out
                single=$(least "$single" "$(awk '$1 == "mode" && $2 == "single" { print $4 }' "$pe")")
                packets=$(least "$packets" "$(awk '$1 == "mode" && $2 == "packet8" { print $4 }' "$pe")")
                hits=$(awk '$1 == "mode" { h[$2] = $8 } END { print h["single"] " / " h["packet8"] }' "$pe")
            done
            record frame "$base" "$w" "$t" orv_render "$orender"
            record frame "$base" "$w" "$t" embree_single "$single"
            record frame "$base" "$w" "$t" embree_packet8 "$packets"
            echo "| $base | $t | $w | $(ms "$orender") | $(ms "$single") | $(ms "$packets") | $(ratio "$orender" "$single") | $(ratio "$orender" "$packets") | $(ratio "$packets" "$single") | $hits |" >>"$out"
        done
    done <"$scenes/frames.tsv"
fi

cp "$out" "$results/latest.md"
cp "$tsv" "$results/latest.tsv"
if [ $chart -eq 1 ]; then
    say "drawing the chart"
    "$plot_python" "$here/plot_bench.py" "$results/latest.tsv" "$results/latest.png" >&2 ||
        say "the chart could not be drawn"
fi
cat "$out"
[ -n "$keep" ] && say "pictures and logs kept in $work"
say "tables saved as $results/latest.md, figures as $results/latest.tsv"
[ $chart -eq 1 ] && [ -s "$results/latest.png" ] && say "chart saved as $results/latest.png"
exit 0
