#!/usr/bin/env bash
# Builds the fuzz programs (fuzz/) with clang in their own build folder and
# runs each for SECONDS (default 60) from its seeds in fuzz/corpus/. Fails
# when a program finds a crash, a hang, a leak with a frame of our code, or
# any sanitizer report; the input that did it is left in the work folder
# (shown at the end) for a regression case.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   BUILD_DIR   default build-fuzz/ beside this script's folder
#   VESK_JOBS   build jobs (default: the number of CPUs)
#   VESK_FUZZ_JOBS  programs run at once (default 1)
#   FUZZ_WORK   where found inputs and the grown corpora go (default
#               BUILD_DIR/fuzz-work)
#   VESK_STEP   build: only build; run: only run what is built; default both
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$top/build-fuzz}
jobs=${VESK_JOBS:-$(nproc)}
work=${FUZZ_WORK:-$build/fuzz-work}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(request chunked rtcm3 rtcm2 gga base64 settings accounts reservations)

step=${VESK_STEP:-all}
command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (Debian package clang)" >&2; exit 1; }
if [ "$step" != run ]; then
  bash "$top/scripts/setup.sh" "$build"
  gen=()
  [ -f "$build/CMakeCache.txt" ] || { command -v ninja >/dev/null && gen=(-G Ninja); }
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" "${gen[@]}" -DVESK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
  rm -f "$build"/*_autogen/timestamp
  cmake --build "$build" --target fuzz_all --parallel "$jobs"
fi
[ "$step" != build ] || exit 0

# The stores write their files on every input: a memory-backed temporary
# folder keeps that from dominating the run.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"

# One program's run; its summary goes to out/summary, 0 or 1 to out/status.
run_target() {
  local t=$1 dict= out log status execs cov
  case $t in
    request) dict=request ;;
    chunked) dict=chunked ;;
    gga) dict=gga ;;
    settings | accounts | reservations) dict=ini ;;
  esac
  local args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1)
  [ -n "$dict" ] && args+=(-dict="$top/fuzz/dict/$dict.dict")
  # The stream programs keep one processor between inputs (its analysis is
  # costly), so their memory grows by design from input to input: the leak
  # check after each input would scan the whole heap every time. Their
  # leaks are still reported when the program ends.
  case $t in rtcm3 | rtcm2) args+=(-detect_leaks=0) ;; esac
  out=$work/$t
  mkdir -p "$out/corpus" "$out/findings"
  log=$out/log.txt
  status=0
  (cd "$out/findings" && "$build/fuzz/fuzz_$t" "${args[@]}" -artifact_prefix="$out/findings/" \
    "$out/corpus" "$top/fuzz/corpus/$t") >"$log" 2>&1 || status=$?
  # The programs' own output may hold bytes of their inputs: the log is read
  # as text whatever it holds (-a).
  execs=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  if [ $status -ne 0 ] || grep -a -q -E 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|ERROR: libFuzzer' "$log"; then
    {
      echo "fuzz: $t FAILED (exit $status); the report:"
      grep -a -n -A 40 -E 'runtime error:|==ERROR|ERROR: libFuzzer|deadly signal|Test unit written' "$log" | head -80
      ls -l "$out/findings"
    } >"$out/summary"
    echo 1 >"$out/status"
  else
    echo "fuzz: $t passed: ${execs:-?} inputs, ${cov:-?} edges" >"$out/summary"
    echo 0 >"$out/status"
  fi
}

# VESK_FUZZ_JOBS programs run at once (default 1).
parallel=${VESK_FUZZ_JOBS:-1}
echo "fuzz: ${#targets[@]} programs, ${seconds}s each, $parallel at a time"
for t in "${targets[@]}"; do
  rm -f "$work/$t/status" "$work/$t/summary"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.2; done
  run_target "$t" &
done
wait
rc=0
for t in "${targets[@]}"; do
  if [ "$(cat "$work/$t/status" 2>/dev/null)" = 0 ]; then
    cat "$work/$t/summary"
  else
    cat "$work/$t/summary" >&2 2>/dev/null || echo "fuzz: $t gave no result" >&2
    rc=1
  fi
done
exit $rc
