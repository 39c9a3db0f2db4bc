# Shared by the instrumented test runs (sanitize.sh, tsan.sh): sourced, not run.
# Expects top (the source tree) to be set.

# pick_build_dir DEFAULT ARGS...: the build folder is the first argument unless
# that is an option. Sets build, and consumed (how many arguments to shift).
pick_build_dir() {
  build=$1
  consumed=0
  if [ $# -ge 2 ] && [ "${2#-}" = "$2" ]; then
    build=$2
    consumed=1
  fi
}

# configure_and_build -DOPTION... [TARGET...]: set-up, configure with the
# options (the leading -D arguments) and a longer limit per test
# (instrumented programs run several times slower), then build the targets
# (everything when none is given).
configure_and_build() {
  local options=()
  while [ $# -gt 0 ] && [ "${1#-D}" != "$1" ]; do
    options+=("$1")
    shift
  done
  bash "$top/scripts/setup.sh" "$build"
  local gen=()
  [ -f "$build/CMakeCache.txt" ] || { command -v ninja >/dev/null && gen=(-G Ninja); }
  cmake -S "$top" -B "$build" "${gen[@]}" "${options[@]}" -DVESK_TEST_TIMEOUT=1200 >/dev/null
  rm -f "$build"/*_autogen/timestamp
  if [ $# -gt 0 ]; then
    cmake --build "$build" --parallel "$jobs" --target "$@"
  else
    cmake --build "$build" --parallel "$jobs"
  fi
}
