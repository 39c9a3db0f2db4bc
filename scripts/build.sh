#!/usr/bin/env bash
# Set-up and build: scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
bash "$top/scripts/setup.sh" "$build"
gen=()
[ -f "$build/CMakeCache.txt" ] || { command -v ninja >/dev/null && gen=(-G Ninja); }
cmake -S "$top" -B "$build" "${gen[@]}" "$@" >/dev/null
# Sources are globbed: make the moc step rescan, or a newly added QObject
# header may be missed by an incremental build.
rm -f "$build"/*_autogen/timestamp
cmake --build "$build" --parallel "$(nproc)"
