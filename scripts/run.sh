#!/usr/bin/env bash
# Runs the caster, on a server without a display as well as on a desktop.
# Usage: scripts/run.sh [DATA_DIR] [more program arguments...]
#   DATA_DIR  the folder for everything the caster writes (default: the
#             caster's usual per-user data folder).
# Builds first (installing what is missing) unless VESK_SKIP_BUILD=1; the
# build folder is VESK_BUILD_DIR (default: build/ beside this script's folder).
# Without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM the caster runs
# without any window or graphical platform; with one of them it shows its
# main window. Web views need a display of at least 16 bits per pixel
# (xvfb-run's default screen has 8, so: xvfb-run -a -s "-screen 0 1280x1024x24"
# scripts/run.sh); on a shallower display the program ends with exit code 1.
# The program replaces this script (exec), so SIGTERM and SIGINT reach it
# directly and end it through its saving shut-down.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VESK_BUILD_DIR:-$top/build}
if [ "${VESK_SKIP_BUILD:-0}" != 1 ]; then
  bash "$top/scripts/build.sh" "$build" >&2
fi
# As root, the web engine refuses to start with its sandbox on.
if [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
args=()
if [ $# -ge 1 ]; then
  args=(--data-dir "$1")
  shift
fi
exec "$build/app/veskNTRIP" "${args[@]}" "$@"
