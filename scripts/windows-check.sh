#!/usr/bin/env bash
# The Windows part of ./check: the cross build of the `windows` preset
# (mingw-w64, static), its unit tests under Wine, the end-to-end tests of
# hueshift.exe under Wine against the Linux build in LINUX_BUILD_DIR, and
# the zip.
# Usage: scripts/windows-check.sh [LINUX_BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build/release}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
echo "== build and test: windows (under Wine)"
cmake --preset windows >/dev/null
# The Wine prefix is made once, before the build runs its tests to list them.
scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
cmake --build --preset windows -j "$jobs"
# A test that fails is run once more: now and then Wine 8's process ends
# with glibc's "Inconsistency detected by ld.so: dl-fini.c" after a test
# passed (seen once in some 1500 runs here); a real failure fails twice.
ctest --preset windows -j "$jobs" --repeat until-pass:2
echo "== end-to-end: windows (under Wine)"
scripts/windows-e2e.sh build/windows "$linux_build"
echo "== zip: windows"
zip=$(scripts/windows-zip.sh build/windows)
unzip -l "$zip"
