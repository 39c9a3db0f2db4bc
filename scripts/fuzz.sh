#!/usr/bin/env bash
# Builds the fuzz programs (fuzz/) with clang in their own build folder and
# runs each from its seeds in fuzz/corpus/. Fails when a program finds a
# crash, a hang, a leak with a frame of our code, or any sanitizer report;
# the input that did it is left in the work folder (shown at the end) for a
# regression case.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#          a random search: each program runs for SECONDS (default 60) from
#          a new seed, and its corpus grows in the work folder from run to run
#        scripts/fuzz.sh --fixed [TARGET...]
#          the pass of scripts/test.sh: each program runs a fixed number of
#          inputs (its row in fixed_runs below) from seed 1 and from the
#          committed seeds only, so one commit always meets the same inputs
#          and gets the same verdict, from any checkout folder and machine;
#          where the view below cannot be made or addresses cannot be fixed
#          (setarch -R), each program instead runs the committed inputs in
#          fuzz/corpus/ once each, unchanged, so the verdict stays the same
#          from run to run there too
#   BUILD_DIR   default build-fuzz/ beside this script's folder
#   VESK_JOBS   build jobs (default: the number of CPUs)
#   VESK_FUZZ_JOBS  programs run at once (default 1)
#   FUZZ_WORK   where found inputs and the grown corpora go (default
#               BUILD_DIR/fuzz-work)
#   VESK_STEP   build: only build; run: only run what is built; default both
# Where a mount namespace can be made (root, or user namespaces), the build
# and the runs see the checkout, the build folder and the work folder at one
# fixed path (/tmp/veskfuzz), so the programs and what they meet are the same
# from any checkout folder; see "The fixed view" below.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fixed=0
if [ "${1:-}" = --fixed ]; then
  fixed=1
  seconds=
else
  seconds=${1:-60}
fi
shift || true
build=${BUILD_DIR:-$top/build-fuzz}
jobs=${VESK_JOBS:-$(nproc)}
work=${FUZZ_WORK:-$build/fuzz-work}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(request chunked rtcm3 rtcm2 gga base64 settings accounts reservations)

step=${VESK_STEP:-all}
command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (Debian package clang)" >&2; exit 1; }

# The fixed view. The checkout's path reaches the programs: the sanitizers
# keep each source file's full path (clang maps __FILE__ only), so another
# path length lays the programs out otherwise; and the work and temporary
# folders' paths are read by the code under test (a loop over a longer path
# counts otherwise, a folder name of other characters branches otherwise).
# So this script starts itself again in a mount namespace of its own, where a
# memory-backed folder at /tmp/veskfuzz holds the checkout (src), the build
# folder (build), the work folder (work) and a temporary folder (tmp): the
# build and every run meet the same paths from any checkout folder. The
# namespace is this run's alone, so copies of the script running at once
# share nothing but the empty folder /tmp/veskfuzz they mount over.
view=/tmp/veskfuzz
real_work=${VESK_FUZZ_REAL_WORK:-}
if [ -z "${VESK_FUZZ_VIEW:-}" ]; then
  mkdir -p "$build" "$work"
  build=$(cd "$build" && pwd)
  work=$(cd "$work" && pwd)
  # The set-up may install packages: it runs here, as the real user.
  [ "$step" = run ] || bash "$top/scripts/setup.sh" "$build"
  # The host name too is the namespace's own (Qt's settings writer puts it,
  # and the process number, in its lock file), and each program later gets
  # a process number space of its own.
  unshare=()
  if mkdir -p "$view" 2>/dev/null; then
    if unshare -m -u -p -f --mount-proc true 2>/dev/null; then
      unshare=(unshare -m -u)
    elif unshare -r -m -u -p -f --mount-proc true 2>/dev/null; then
      unshare=(unshare -r -m -u)
    fi
  fi
  if [ ${#unshare[@]} -gt 0 ]; then
    args=()
    [ $fixed = 1 ] && args+=(--fixed)
    [ $fixed = 1 ] || args+=("$seconds")
    exec "${unshare[@]}" bash -c '
      set -e
      view=$1 top=$2 build=$3 work=$4
      shift 4
      hostname veskfuzz
      mount -t tmpfs -o mode=0755 veskfuzz "$view"
      mkdir "$view/src" "$view/build" "$view/work" "$view/tmp"
      mount --bind "$top" "$view/src"
      mount --bind "$build" "$view/build"
      mount --bind "$work" "$view/work"
      export VESK_FUZZ_VIEW=1 VESK_FUZZ_REAL_WORK="$work" BUILD_DIR="$view/build" FUZZ_WORK="$view/work"
      exec bash "$view/src/scripts/fuzz.sh" "$@"' fuzz "$view" "$top" "$build" "$work" "${args[@]}" "${targets[@]}"
  fi
  echo "fuzz: no mount namespace here (unshare -m failed): the programs are built and run at the checkout's own paths"
  real_work=$work
fi
[ -n "$real_work" ] || real_work=$work

if [ "$step" != run ]; then
  gen=()
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q -F -x "CMAKE_HOME_DIRECTORY:INTERNAL=$top" "$build/CMakeCache.txt"; then
    # Configured from another path (before the fixed view, or where no
    # namespace could be made): configured anew, the programs built again.
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
  [ -f "$build/CMakeCache.txt" ] || { command -v ninja >/dev/null && gen=(-G Ninja); }
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" "${gen[@]}" -DVESK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
  rm -f "$build"/*_autogen/timestamp
  cmake --build "$build" --target fuzz_all --parallel "$jobs"
fi
[ "$step" != build ] || exit 0

# The same input must take the same paths in every run. Qt's hash order
# stays fixed, and so do the addresses (an order among objects kept by
# address, a hash of one, changes the paths an input takes).
# Where the view or the fixed addresses cannot be had, a mutating pass would
# meet other inputs from run to run (the coverage that steers it follows the
# paths and the layout), and its verdict would be luck: the fixed pass then
# replays the committed inputs (the seeds, and every input that found a
# fault before, kept there as a seed) once each, unchanged.
fixed_prefix=(env)
hash_seed=()
replay=0
if [ $fixed = 1 ]; then
  hash_seed=(QT_HASH_SEED=0)
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_prefix=(setarch "$(uname -m)" -R)
  else
    echo "fuzz: addresses cannot be fixed here (setarch -R failed)"
    replay=1
  fi
  [ -n "${VESK_FUZZ_VIEW:-}" ] || replay=1
  [ $replay = 0 ] || echo "fuzz: so the committed inputs in fuzz/corpus/ are replayed once each, not mutated"
fi
# The programs get a fixed environment, nothing of the caller's: its
# variables' lengths move the stack, its locale, zone and temporary folder
# reach the code under test. The sanitizers' symbolizer is named outright.
symbolizer=$(command -v llvm-symbolizer || true)
if [ -z "$symbolizer" ]; then
  symbolizer=$(dirname "$(readlink -f "$(command -v clang++)")")/llvm-symbolizer
  [ -x "$symbolizer" ] || symbolizer=
fi
sym=
[ -z "$symbolizer" ] || sym=":external_symbolizer_path=$symbolizer"

# The inputs of each program in the fixed pass, about 10 s of each on one
# CPU of a current machine (the first inputs are the committed seeds).
fixed_runs() {
  case $1 in
    request) echo 10000 ;;
    chunked) echo 80000 ;;
    rtcm3) echo 15000 ;;
    rtcm2) echo 25000 ;;
    gga) echo 30000 ;;
    base64) echo 300000 ;;
    settings) echo 600 ;;
    accounts) echo 500 ;;
    reservations) echo 400 ;;
    *) echo "fuzz: no fixed input count for $1" >&2; exit 1 ;;
  esac
}

# One program's run; its summary goes to out/summary, 0 or 1 to out/status.
run_target() {
  local t=$1 dict= out log status execs cov
  case $t in
    request) dict=request ;;
    chunked) dict=chunked ;;
    gga) dict=gga ;;
    settings | accounts | reservations) dict=ini ;;
  esac
  local args=(-timeout=20 -rss_limit_mb=3072 -print_final_stats=1)
  if [ $replay = 1 ]; then
    # The inputs given only: no mutation, each run once.
    args+=(-runs=0)
  elif [ $fixed = 1 ]; then
    # Comparison operands (heap addresses among them) would steer the
    # mutations differently from run to run: the fixed pass does without.
    # Nor does it read its work corpus again each second (-reload=0): what
    # a reading finds, and when, follows the machine's speed.
    args+=(-seed=1 -runs="$(fixed_runs "$t")" -use_cmp=0 -reload=0)
  else
    args+=(-max_total_time="$seconds")
  fi
  [ -n "$dict" ] && args+=(-dict="$top/fuzz/dict/$dict.dict")
  # The stream programs keep one processor between inputs (its analysis is
  # costly), so their memory grows by design from input to input: the leak
  # check after each input would scan the whole heap every time. Their
  # leaks are still reported when the program ends.
  case $t in rtcm3 | rtcm2) args+=(-detect_leaks=0) ;; esac
  out=$work/$t
  # The fixed pass starts from the committed seeds alone: what an earlier
  # run found would change the inputs it meets.
  [ $fixed = 1 ] && rm -rf "$out/corpus" "$out/findings"
  mkdir -p "$out/corpus" "$out/findings"
  # Each program has a temporary folder of its own, memory-backed where it
  # can be (the stores write their files on every input): in the view, a
  # folder of the target's name; else a new one in /dev/shm.
  local tmp pid_space=()
  if [ -n "${VESK_FUZZ_VIEW:-}" ]; then
    # The program is process 1 of its own space, whenever it started; the
    # space has its own /proc, where the leak checker finds the threads it
    # stops.
    pid_space=(unshare -p -f --mount-proc)
    tmp=$view/tmp/$t
    rm -rf "$tmp"
    mkdir -p "$tmp"
  elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    tmp=$(mktemp -d "/dev/shm/veskfuzz-$t-XXXXXX")
  else
    tmp=$(mktemp -d)
  fi
  mkdir -p "$tmp/home"
  log=$out/log.txt
  status=0
  (cd "$out/findings" && "${pid_space[@]}" "${fixed_prefix[@]}" env -i PATH=/usr/bin:/bin HOME="$tmp/home" TMPDIR="$tmp" \
    VESK_FUZZ_DATA="$tmp/data" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC "${hash_seed[@]}" \
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0$sym" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$sym" \
    LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
    "$build/fuzz/fuzz_$t" "${args[@]}" -artifact_prefix="$out/findings/" \
    "$out/corpus" "$top/fuzz/corpus/$t") >"$log" 2>&1 || status=$?
  rm -rf "$tmp"
  # The programs' own output may hold bytes of their inputs: the log is read
  # as text whatever it holds (-a).
  execs=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  if [ $status -ne 0 ] || grep -a -q -E 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|ERROR: libFuzzer' "$log"; then
    {
      echo "fuzz: $t FAILED (exit $status); the report:"
      grep -a -n -A 40 -E 'runtime error:|==ERROR|ERROR: libFuzzer|deadly signal|Test unit written' "$log" | head -80
      # In the view, the paths above lie under /tmp/veskfuzz/work.
      echo "the inputs are in $real_work/$t/findings:"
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
if [ $replay = 1 ]; then
  echo "fuzz: ${#targets[@]} programs, the committed inputs each, $parallel at a time"
elif [ $fixed = 1 ]; then
  echo "fuzz: ${#targets[@]} programs, a fixed number of inputs each from seed 1, $parallel at a time"
else
  echo "fuzz: ${#targets[@]} programs, ${seconds}s each, $parallel at a time"
fi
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
