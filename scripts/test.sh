#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests, then a
# short pass of every fuzz program (scripts/fuzz.sh: 15 s each, as many at
# once as there are CPUs, in its own build folder build-fuzz/;
# VESK_FUZZ_SECONDS sets the time, 0 skips the pass), and the fan-out tests
# under ThreadSanitizer (scripts/tsan.sh, in build-tsan/). That build takes
# as long again as the main one: VESK_TSAN=1 runs it always, 0 never, and
# by default it runs where there are at least 4 CPUs.
# Usage: scripts/test.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bash "$top/scripts/build.sh" "$build" -DVESK_DEBUG_INFO=OFF
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
fuzz_seconds=${VESK_FUZZ_SECONDS:-15}
if [ "$fuzz_seconds" != 0 ]; then
  VESK_FUZZ_JOBS=${VESK_FUZZ_JOBS:-$(nproc)} bash "$top/scripts/fuzz.sh" "$fuzz_seconds"
fi
tsan=${VESK_TSAN:-auto}
if [ "$tsan" = auto ]; then
  if [ "$(nproc)" -ge 4 ]; then tsan=1; else tsan=0; fi
  [ "$tsan" = 1 ] || echo "Fewer than 4 CPUs: the ThreadSanitizer pass is skipped (VESK_TSAN=1 runs it)."
fi
if [ "$tsan" = 1 ]; then
  bash "$top/scripts/tsan.sh"
fi
