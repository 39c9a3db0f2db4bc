#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests, then a
# short pass of every fuzz program (scripts/fuzz.sh --fixed: a fixed number
# of inputs each from a fixed seed, so one commit gets one verdict; as many
# at once as there are CPUs, in its own build folder build-fuzz/;
# VESK_FUZZ=0 skips the pass), and the fan-out tests
# under ThreadSanitizer (scripts/tsan.sh, in build-tsan/: VESK_TSAN=1 runs
# them always, 0 never, and by default where there are at least 4 CPUs).
# The tests mostly wait on sockets and processes, so the fuzz and sanitizer
# programs are built while they run, at the lowest priority; they run once
# the tests are done. The build has no debug information (VESK_DEBUG_INFO).
# Usage: scripts/test.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
stamp() { echo "test.sh: $1 at $(date -u +%H:%M:%S) ($SECONDS s)"; }

stamp "set-up and build"
bash "$top/scripts/build.sh" "$build" -DVESK_DEBUG_INFO=OFF
stamp "build done"

fuzz=${VESK_FUZZ:-1}
tsan=${VESK_TSAN:-auto}
if [ "$tsan" = auto ]; then
  if [ "$(nproc)" -ge 4 ]; then tsan=1; else tsan=0; fi
  [ "$tsan" = 1 ] || echo "Fewer than 4 CPUs: the ThreadSanitizer pass is skipped (VESK_TSAN=1 runs it)."
fi

# Background builds of the extra passes; their logs are shown on failure.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
names=()
if [ "$fuzz" != 0 ]; then
  VESK_STEP=build nice -n 19 bash "$top/scripts/fuzz.sh" >"$logs/fuzz" 2>&1 &
  pids+=($!)
  names+=(fuzz)
fi
if [ "$tsan" = 1 ]; then
  VESK_STEP=build nice -n 19 bash "$top/scripts/tsan.sh" >"$logs/tsan" 2>&1 &
  pids+=($!)
  names+=(tsan)
fi

rc=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600) || rc=$?
stamp "tests done"

for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "test.sh: the ${names[$i]} build failed:" >&2
    tail -n 60 "$logs/${names[$i]}" >&2
    rc=1
  fi
done
stamp "extra builds done"
[ $rc = 0 ] || exit $rc

if [ "$fuzz" != 0 ]; then
  VESK_STEP=run VESK_FUZZ_JOBS=${VESK_FUZZ_JOBS:-$(nproc)} bash "$top/scripts/fuzz.sh" --fixed
  stamp "fuzz pass done"
fi
if [ "$tsan" = 1 ]; then
  VESK_STEP=run bash "$top/scripts/tsan.sh"
  stamp "ThreadSanitizer pass done"
fi
