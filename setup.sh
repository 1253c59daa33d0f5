#!/usr/bin/env bash
# Sets up orv on a Debian machine: installs the packages that are missing, builds, and then
# either renders the showcase scene ("render") or runs the whole test suite ("test").
# Safe to run again: packages already present are not installed a second time.
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-render}
case "$mode" in
  render|test) ;;
  *) echo "usage: $0 [render|test]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfltk1.3-dev libgl1-mesa-dev libx11-dev
  libtinyobjloader-dev
)
if [ "$mode" = test ]; then
  packages+=(python3 xvfb xauth xdotool x11-apps imagemagick clang libclang-rt-14-dev clang-format)
fi
if [ "$mode" = test ]; then
  # Building and checking the Debian package: dpkg-shlibdeps works out its dependencies.
  packages+=(dpkg-dev file)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

if [ "$mode" = render ]; then
  env -u DISPLAY ./build/orv -r 5 -w 512 examples/showcase.ray showcase.bmp || true
  if [ -s showcase.bmp ]; then
    echo "Rendered examples/showcase.ray to $(pwd)/showcase.bmp"
  else
    echo "The showcase scene did not render (see the message above)." >&2
    exit 1
  fi
else
  # Formatting first: it takes a second and names every file that strays from .clang-format.
  bash tools/check_format.sh

  (cd build && ctest --output-on-failure -j"$jobs")

  # The Debian package of that build: its control fields and file list checked, then unpacked
  # into a scratch root where the installed orv renders an installed example.
  bash tools/check_package.sh build

  # The same code through clang with every warning an error, and its headless tests.
  CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DORV_WERROR=ON
  cmake --build build-clang -j"$jobs"
  (cd build-clang && ctest --output-on-failure -j"$jobs" -E '^ui[.]')

  # The same tests built with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer;
  # every report fails its test. The window tests are left to the plain build above: at exit
  # LeakSanitizer cannot reliably stop the threads the GL driver leaves running.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=ON
  cmake --build build-asan -j"$jobs" --target orv_tests
  suppressions=$PWD/tests/lsan.supp
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$suppressions" ctest --output-on-failure -j"$jobs" -E '^ui[.]')

  # ThreadSanitizer over the tests that work on several threads (rendering, the worker threads,
  # reading and preparing scenes, writing rows); any report fails its test.
  tsan_suites='RenderJobTest|RenderTest|RenderPassTest|RenderPassCornersTest|ThreadCountTest'
  tsan_suites+='|WorkerThreadsTest|ParallelDirectives|HitSearchTest|BmpRowWriterTest|SceneLoaderTest'
  tsan_suites+='|FiniteShadowsTest'
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_TSAN=ON
  cmake --build build-tsan -j"$jobs" --target orv_tests
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest --output-on-failure -j"$jobs" -R "^($tsan_suites)[.]")

  # Three minutes of fuzzing the scene reader; any finding fails the run.
  bash fuzz/run_fuzz.sh 180
fi
