#!/usr/bin/env bash
# Runs a Windows program under Wine (wine64), headless, in the project's own
# Wine prefix: the emulator of the Windows cross build (cmake/mingw-w64.cmake)
# and of the Windows end-to-end tests.
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]
# Environment: WINEPREFIX (default: build/windows/wineprefix in the source
# tree), created on first use.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No display: Wine must not look for one, nor offer to install Mono or Gecko.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
if [ ! -e "$WINEPREFIX/.hueshift-ready" ]; then
  mkdir -p "$WINEPREFIX"
  # One process creates the prefix; others started meanwhile wait for it.
  (
    flock 9
    if [ ! -e "$WINEPREFIX/.hueshift-ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver64" -w 2>/dev/null || true
      touch "$WINEPREFIX/.hueshift-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# A test program asked for its list of tests (the build's test discovery)
# is tried again when Wine fails to start it: such a start failed once in a
# fresh prefix under load, with no output, and it fails the whole build.
# A real test run is never repeated here.
case " $* " in
  *" --gtest_list_tests "*)
    for try in 1 2 3; do
      if list=$("$wine" "$@"); then
        printf '%s\n' "$list"
        exit 0
      fi
      echo "wine-run.sh: $1 --gtest_list_tests failed (try $try)" >&2
      sleep 2
    done
    exit 1
    ;;
esac
exec "$wine" "$@"
