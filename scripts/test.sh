#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs all tests: the normal build (unit,
# pixel and window tests under Xvfb), the core, csg, storage and controller tests under
# AddressSanitizer/UBSan, and bounded fuzzing.
#
#   bash scripts/test.sh           everything, as CI runs it
#   bash scripts/test.sh --quick   the developer's loop: the normal build and its tests only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: bash scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

bash scripts/setup.sh

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  if [ -z "$xvfb_pid" ]; then
    echo "test.sh: no free X display number between :90 and :120 for Xvfb" >&2
    exit 1
  fi
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
fi
if ! xdpyinfo >/dev/null 2>&1; then
  echo "test.sh: the X display $DISPLAY does not answer (Xvfb did not start); the window tests need it" >&2
  exit 1
fi
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

if $quick; then
  echo "== quick loop passed (sanitizers and fuzzing left out)"
  exit 0
fi

echo "== core, csg, storage and controller tests with AddressSanitizer and UBSan"
# Optimised: the exact-kernel Booleans are too slow unoptimised to run the csg tests in time. Only the
# test programs of these layers are built; the controller's run without a display.
sanitized='core|csg|storage|controller'
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXORIN_SANITIZE=ON -DVEXORIN_BENCH=OFF >/dev/null
mapfile -t asan_tests < <(ctest --test-dir build-asan -N -L "$sanitized" | sed -n 's/^ *Test *#[0-9]*: //p')
cmake --build build-asan -j "$jobs" --target "${asan_tests[@]}"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 1200 \
  -L 'core|csg|storage'
# Full allocation stacks, so the suppressions can name Qt's own caches that outlive the engine.
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
  LSAN_OPTIONS="suppressions=$root/tests/main/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 1200 -L controller

echo "== fuzzing (bounded)"
# Only the fuzzers and their seed makers are built, with the layers they fuzz.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXORIN_WITH_QT=OFF \
  -DVEXORIN_FUZZ=ON -DVEXORIN_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
fuzz_seconds=${VEXORIN_FUZZ_SECONDS:-45}
shopt -s nullglob
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  case "$fuzzer" in *_seeds) continue ;; esac
  name=$(basename "$fuzzer")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  [ -x "${fuzzer}_seeds" ] && "${fuzzer}_seeds" "$corpus"
  echo "-- $name for ${fuzz_seconds}s"
  "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 -print_final_stats=1 "$corpus" \
    > "build-fuzz/$name.log" 2>&1 || { tail -50 "build-fuzz/$name.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || true
done
echo "== all tests passed"
