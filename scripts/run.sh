#!/usr/bin/env bash
# Installs what is missing, builds the caster and runs it without a display.
# Usage: scripts/run.sh [DATA_DIR]   (default: the caster's usual data folder)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VESK_BUILD_DIR:-$top/build}
bash "$top/scripts/build.sh" "$build"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# As root, the web engine refuses to start with its sandbox on.
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
args=()
[ $# -ge 1 ] && args=(--data-dir "$1")
exec "$build/app/veskNTRIP" "${args[@]}"
