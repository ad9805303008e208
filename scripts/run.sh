#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the editor and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
# clang, as scripts/test.sh builds and tests it.
cmake -S . -B build -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vexorin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run it under Xvfb with  xvfb-run -a -s '-screen 0 1920x1080x24' build/src/main/vexorin" >&2
  exit 1
fi
exec build/src/main/vexorin "$@"
