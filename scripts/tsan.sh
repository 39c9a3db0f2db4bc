#!/usr/bin/env bash
# Builds the fan-out's test programs (on the core library alone) with
# ThreadSanitizer in a build folder of its own and runs the fan-out tests
# (writer threads, the sweep's backlog rule, rovers' replies and stream
# data). Any report fails the run.
# Usage: scripts/tsan.sh [BUILD_DIR] [ctest arguments...]
#   BUILD_DIR  default build-tsan/ beside this script's folder
#   VESK_JOBS  parallel build and test jobs (default: the number of CPUs)
#   VESK_STEP  build: only build; run: only run what is built; default both
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/sanbuild.sh"
pick_build_dir "$top/build-tsan" "$@"
shift "$consumed"
jobs=${VESK_JOBS:-$(nproc)}

step=${VESK_STEP:-all}
[ "$step" = run ] || configure_and_build -DVESK_TSAN=ON tests_tsan caster_fanoutepoll
[ "$step" != build ] || exit 0

reports=$build/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# Qt's own code is not instrumented: the reference counts of the shared
# chunks are invisible to the sanitizer, so their release is suppressed.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan:suppressions=$top/scripts/tsan.supp"
rc=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 1200 \
  -R '^(caster_fanout|caster_fanoutwriters|caster_fanoutepoll|caster_theserversweep|inbound_clientrequests|inbound_clientpositions)$' "$@") || rc=$?
if compgen -G "$reports/tsan*" >/dev/null; then
  echo "ThreadSanitizer reports in $reports:"
  head -n 60 "$reports"/tsan*
  rc=1
fi
exit $rc
