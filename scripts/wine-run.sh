#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet: wine-run.sh PROGRAM.exe [ARGS...]
# The exit status is the program's. The Wine prefix (a private C: drive) lives
# in the build folder of the program (the nearest folder up holding
# CMakeCache.txt) unless WINEPREFIX names one; it is created on first use
# without a window, a dialog or the Mono/Gecko installers.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

# Debian's wine64 package: the 64-bit loader, without the wine32 launcher hints.
wine=""
for w in /usr/lib/wine/wine64 wine64 wine; do
  if command -v "$w" >/dev/null 2>&1; then
    wine=$(command -v "$w")
    break
  fi
done
if [ -z "$wine" ]; then
  echo "wine-run.sh: Wine is not installed (Debian: apt-get install wine64)" >&2
  exit 127
fi
export WINELOADER=${WINELOADER:-$wine}

if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  build=$dir
  while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
  [ -f "$build/CMakeCache.txt" ] || build=$dir
  export WINEPREFIX="$build/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

# First use: create the prefix once, even when several tests start together.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
      wineserver=$(dirname "$wine")/wineserver64
      [ -x "$wineserver" ] || wineserver=wineserver
      "$wineserver" -w >/dev/null 2>&1 || true
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run.sh: could not create the Wine prefix $WINEPREFIX" >&2
        exit 1
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"
