#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests, then a
# short pass of every fuzz program (scripts/fuzz.sh: 15 s each, as many at
# once as there are CPUs, in its own build folder build-fuzz/;
# VESK_FUZZ_SECONDS sets the time, 0 skips the pass).
# Usage: scripts/test.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bash "$top/scripts/build.sh" "$build"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
fuzz_seconds=${VESK_FUZZ_SECONDS:-15}
if [ "$fuzz_seconds" != 0 ]; then
  VESK_FUZZ_JOBS=${VESK_FUZZ_JOBS:-$(nproc)} bash "$top/scripts/fuzz.sh" "$fuzz_seconds"
fi
