#!/usr/bin/env bash
# Loading a mesh scene, orv beside POV-Ray: one table row per scene.
#   bench/load_compare.sh [--build DIR] [--scenes DIR] [--runs N] [SCENE ...]   (default mesh_100k mesh_1m)
# orv: the wall time (to the microsecond, by orv_wall_clock) and peak resident set of a whole
# `orv -w 1` run (start, read, build the scene, prepare it, one pixel, exit), best of N runs,
# and the stages of the load timed on their own by orv_load_probe, on as many threads as orv
# takes (every core unless ORV_THREADS says otherwise): reading the file, reading its values,
# the whole load with the scene's objects, the preparation. POV-Ray: its Parse Time plus Bounding Time statistics
# and its peak resident set on a one-pixel render of the scene's POV-Ray twin.
# Needs the benchmark build (bench/run_bench.sh makes it) and the scenes of generate_scenes.py.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
scenes=$root/bench/scenes
runs=3
names=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --scenes) scenes=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) names+=("$1"); shift ;;
    esac
done
[ ${#names[@]} -gt 0 ] || names=(mesh_100k mesh_1m)
orv=$build/orv
probe=$build/bench/orv_load_probe
wall_clock=$build/bench/orv_wall_clock
for tool in "$orv" "$probe" "$wall_clock" /usr/bin/time povray; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "seconds KiB" of the best of $runs runs of a command in the scene folder.
best_run() {
    local best="" line
    for _ in $(seq "$runs"); do
        (cd "$scenes" && "$wall_clock" "$work/time" "$@" >/dev/null 2>&1) || true
        line=$(tail -n 1 "$work/time")
        if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    echo "$best"
}
pov_seconds() { sed -n "s/.*$2:.*(\([0-9.]*\) seconds).*/\1/p" "$1" | head -n 1; }
value() { sed -n "s/^$2 //p" "$1"; }

echo "| scene | MB | orv -w 1 wall s | orv MiB | read file s | read values s | values MB/s | whole load s | prepare s | POV parse+bound s | POV MiB | orv wall / POV parse+bound |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for name in "${names[@]}"; do
    read -r wall kib < <(best_run "$orv" -w 1 "$name.ray" "$work/out.bmp")
    (cd "$scenes" && "$probe" "$name.ray" "$runs") >"$work/probe"
    (cd "$scenes" && /usr/bin/time -f "%e %M" -o "$work/pov.time" povray "+I$name.pov" \
        "+O$work/out.png" +W1 +H1 -D -V -A >/dev/null 2>"$work/pov.log") || true
    parse=$(pov_seconds "$work/pov.log" "Parse Time")
    bound=$(pov_seconds "$work/pov.log" "Bounding Time")
    pov_kib=$(tail -n 1 "$work/pov.time" | cut -d' ' -f2)
    awk -v name="$name" -v bytes="$(value "$work/probe" bytes)" -v wall="$wall" -v kib="$kib" \
        -v rf="$(value "$work/probe" read_file_s)" -v rv="$(value "$work/probe" read_values_s)" \
        -v load="$(value "$work/probe" load_s)" -v prep="$(value "$work/probe" prepare_s)" \
        -v parse="$parse" -v bound="$bound" -v pkib="$pov_kib" 'BEGIN {
            pov = parse + bound
            printf "| %s | %.1f | %.3f | %.0f | %.3f | %.3f | %.0f | %.3f | %.3f | %.2f | %.0f | %.3f |\n",
                name, bytes / 1e6, wall, kib / 1024, rf, rv, bytes / 1e6 / rv, load, prep, pov,
                pkib / 1024, wall / pov }'
done
