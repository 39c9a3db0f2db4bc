#!/usr/bin/env bash
# Builds everything with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own and runs the tests.
# Any report fails the run: a sanitized process halts at its first error;
# every AddressSanitizer and LeakSanitizer report (of the test programs and of
# the caster they start) is written to BUILD_DIR/sanitizer-reports/, which must
# stay empty, and no test output may hold an UndefinedBehaviorSanitizer report
# (the combined runtime prints those to stderr only).
# Leaks inside Qt and system libraries are suppressed by scripts/lsan.supp;
# leaks with a frame of our own code never are.
# Usage: scripts/sanitize.sh [BUILD_DIR] [ctest arguments...]
#   BUILD_DIR  default build-sanitize/ beside this script's folder
#   VESK_JOBS  parallel build and test jobs (default: the number of CPUs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/sanbuild.sh"
pick_build_dir "$top/build-sanitize" "$@"
shift "$consumed"
jobs=${VESK_JOBS:-$(nproc)}

# Without debug information, as the test build: it makes every object two
# to four times larger (docs/testing.md). The reports still name each
# frame's function, from the symbol table, not its source line.
configure_and_build -DVESK_SANITIZE=ON -DVESK_DEBUG_INFO=OFF

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
# Mesa's software GL driver, which Qt loads on an X display, leaves a few
# allocations behind and is unloaded before the leak check runs, so its frames
# cannot be named (the report shows them under whatever library now holds the
# address) nor suppressed. The sanitized run uses the X display without GL.
export QT_XCB_GL_INTEGRATION=none

rc=0
rm -f "$build/Testing/Temporary/LastTest.log"
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 1200 "$@") || rc=$?
found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  echo "sanitize: reports were written:" >&2
  for f in $found; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  rc=1
fi
# The output of every test, passed or failed, is in ctest's log.
log=$build/Testing/Temporary/LastTest.log
if [ -f "$log" ] && grep -a -n -A 12 -E 'runtime error:|ERROR: (Address|Leak)Sanitizer' "$log" >&2; then
  echo "sanitize: the test output above holds a sanitizer report" >&2
  rc=1
fi
exit $rc
