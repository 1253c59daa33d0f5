#!/usr/bin/env bash
# Builds the scene fuzzer in its own build folder and runs it for a bounded time:
#   fuzz/run_fuzz.sh [SECONDS]   (default 60)
# Seeds are fuzz/corpus/, the example scenes and the regression cases; inputs the fuzzer finds
# interesting collect in the build folder's corpus. Exits non-zero on any finding (crash, leak, undefined behaviour,
# out-of-memory or an input slower than the time limit); the input is kept in the build
# folder's findings/ and belongs, once the fault is mended, in tests/robustness/cases/.
set -euo pipefail

seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
# Parallel fuzzing processes: one per core, at most eight, so that their memory limits
# together stay inside a machine of 16 GiB.
forks=$(( jobs < 8 ? jobs : 8 ))

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF -DORV_SANITIZE=OFF >/dev/null
cmake --build "$build" --target scene_fuzzer -j"$jobs"

corpus=$build/fuzz-corpus
findings=$build/fuzz-findings
mkdir -p "$corpus" "$findings"
cp "$root"/examples/*.ray "$corpus"/

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
echo "Fuzzing the scene reader for $seconds seconds in $forks processes"
# Inputs up to 4 KiB: enough for every directive and for deep nesting, small enough that one
# run stays well inside the per-input time limit. A slow input or an excess of memory ends the
# run like a crash; fork mode would otherwise pass over them.
"$build/fuzz/scene_fuzzer" -fork="$forks" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/scene.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
  "$corpus" "$root/fuzz/corpus" "$root/tests/robustness/cases"
