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

# Each stage says when it starts, so a slow run shows where its time went.
stage() { echo "== $* ($(date -u +%T), ${SECONDS} s in)"; }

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

# Both trees are clang's: it builds them in about half of GCC's CPU time and memory, libFuzzer needs it,
# and the editor that is tested is the one scripts/run.sh builds.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
test_names() { sed -n 's/^ *Test *#[0-9]*: //p'; }

# The core, csg, storage and controller tests also run in a tree built with AddressSanitizer and UBSan,
# which serves the fuzzers too. Optimised: the exact-kernel Booleans are too slow unoptimised to run the
# csg tests in time. Only the test programs of these layers and the fuzzers are built there; the
# controller's tests run without a display.
sanitized='core|csg|storage|controller'
elsewhere=()
if ! $quick; then
  cmake -S . -B build-sanitized -G Ninja "${clang[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXORIN_SANITIZE=ON \
    -DVEXORIN_FUZZ=ON -DVEXORIN_BENCH=OFF >/dev/null
  mapfile -t asan_tests < <(ctest --test-dir build-sanitized -N -L "$sanitized" | test_names)
  # A program the sanitized tree runs whole is left out of the normal tree: each test runs once, in the
  # stricter build. The ones that run fewer random cases there (label "trimmed") run whole here as well.
  mapfile -t elsewhere < <(ctest --test-dir build-sanitized -N -L "$sanitized" -LE trimmed | test_names)
fi

stage "build"
cmake -S . -B build -G Ninja "${clang[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DVEXORIN_TESTS_ELSEWHERE=$(IFS=';'; echo "${elsewhere[*]}")" >/dev/null
cmake --build build -j "$jobs"

stage "tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

if $quick; then
  stage "quick loop passed (sanitizers and fuzzing left out)"
  exit 0
fi

stage "core, csg, storage and controller tests with AddressSanitizer and UBSan"
cmake --build build-sanitized -j "$jobs" --target "${asan_tests[@]}" fuzzers
# The controller's tests bring their own leak-check options (tests/main), so all run in one ctest.
# The re-merge program's exact merges run about ten times slower here; on two cores it needs more than
# twenty minutes.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitized --output-on-failure -j "$jobs" --timeout 2700 \
  -L "$sanitized"

stage "fuzzing (bounded)"
fuzz_seconds=${VEXORIN_FUZZ_SECONDS:-45}
# The fuzzers run side by side (each is one process on one core), then each result is reported.
fuzz_one() {
  local fuzzer=$1 name corpus
  name=$(basename "$fuzzer")
  corpus="build-sanitized/corpus/$name"
  mkdir -p "$corpus"
  [ -x "${fuzzer}_seeds" ] && "${fuzzer}_seeds" "$corpus"
  "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 -print_final_stats=1 "$corpus" \
    > "build-sanitized/$name.log" 2>&1
}
shopt -s nullglob
fuzz_names=()
fuzz_pids=()
for fuzzer in build-sanitized/fuzz/fuzz_*; do
  case "$fuzzer" in *_seeds) continue ;; esac
  echo "-- $(basename "$fuzzer") for ${fuzz_seconds}s"
  fuzz_one "$fuzzer" &
  fuzz_pids+=("$!")
  fuzz_names+=("$(basename "$fuzzer")")
done
fuzz_failed=false
for i in "${!fuzz_pids[@]}"; do
  name=${fuzz_names[$i]}
  if wait "${fuzz_pids[$i]}"; then
    grep -E '^stat::number_of_executed_units' "build-sanitized/$name.log" | sed "s/^/$name: /" || true
  else
    echo "-- $name failed:"
    tail -50 "build-sanitized/$name.log"
    fuzz_failed=true
  fi
done
if $fuzz_failed; then exit 1; fi
stage "all tests passed"
