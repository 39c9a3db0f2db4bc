#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine (run as root) and the build tree:
# installs the packages of scripts/packages.txt (apt is skipped when all are
# there) and fetches RTKLIB's header from Debian's own source package of the
# installed library, since librtklib-dev ships the library without it.
# Usage: scripts/setup.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${1:-$top/build}

mapfile -t pkgs < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The build fetches the map libraries with npm. A machine that already has
# Node.js (often from Node's own repository, whose package conflicts with
# Debian's npm) keeps its npm; otherwise Debian's is installed.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing npm"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends npm
fi

# The locale tests need a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate the de_DE.UTF-8 locale"
fi

mkdir -p "$build/rtklib-src"
hdr="$build/rtklib-src/rtklib.h"
if [ ! -s "$hdr" ]; then
  # A deb-src entry mirroring the machine's own Debian entries, so no host is
  # written down here and the source matches the installed binary.
  src_list=/etc/apt/sources.list.d/vesk-src.sources
  if ! apt-get source --print-uris rtklib >/dev/null 2>&1; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      awk 'BEGIN{RS="";ORS="\n\n"} /Types:[^\n]*deb/ && !/Types:[^\n]*deb-src/ { sub(/Types:[^\n]*/,"Types: deb-src"); print }' \
        /etc/apt/sources.list.d/debian.sources > "$src_list"
    else
      grep -h -E '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/vesk-src.list
    fi
    apt-get update -q
  fi
  ver=$(dpkg-query -W -f='${source:Version}' librtklib-dev)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source --download-only "rtklib=$ver" >/dev/null 2>&1 || apt-get source --download-only rtklib >/dev/null)
  (cd "$work" && dpkg-source --no-check -x ./*.dsc src >/dev/null)
  cp "$work/src/src/rtklib.h" "$hdr"
  echo "setup: RTKLIB header $ver -> $hdr"
fi
