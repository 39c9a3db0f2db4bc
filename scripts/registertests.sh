#!/usr/bin/env bash
# Turns the main() line of Qt Test files (QTEST_MAIN / QTEST_GUILESS_MAIN)
# into a registration with their folder's test program (tests/common/testmain.h).
# Files with a main() of their own keep it and stay programs of their own.
# Usage: scripts/registertests.sh [FILE...]   (default: every tests/*/tst_*.cpp)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(ls "$top"/tests/*/tst_*.cpp)
for f in "${files[@]}"; do
  grep -q -E '^QTEST_(GUILESS_)?MAIN\(' "$f" || continue
  sed -i -E \
    -e 's/^QTEST_MAIN\((\w+)\)\s*$/#include "common\/testmain.h"\nVESK_TEST_MAIN(\1)/' \
    -e 's/^QTEST_GUILESS_MAIN\((\w+)\)\s*$/#include "common\/testmain.h"\nVESK_TEST_GUILESS_MAIN(\1)/' "$f"
done
