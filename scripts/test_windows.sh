#!/usr/bin/env bash
# Cross-builds rillex.exe and the test program for Windows with MinGW-w64 and
# runs every test under Wine (Debian, installs what is missing as root).
# Build folder: build-win/ (override with RILLEX_WIN_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
install_packages cmake make g++-mingw-w64-x86-64-posix wine64 googletest

build=${RILLEX_WIN_BUILD:-build-win}
jobs=$(nproc 2>/dev/null || echo 2)
start=$(date +%s)

# The tests' Wine prefix (a private C: drive) lives in the build folder; it is
# created headless on first use by scripts/wine-run.sh.
mkdir -p "$build"
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver
# Leave no Wine process behind, whatever happens.
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DRILLEX_TESTS=ON
cmake --build "$build" -j"$jobs"

# rillex.exe must run on a bare Windows machine: it may import the system's own
# DLLs only (no libstdc++, libgcc or libwinpthread beside it).
dlls=$(x86_64-w64-mingw32-objdump -p "$build/rillex.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "rillex.exe imports:" $dlls
for d in $dlls; do
  case "${d,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll | \
      ucrtbase.dll | api-ms-win-*.dll) ;;
    *)
      echo "rillex.exe needs $d, which a bare Windows machine does not have" >&2
      exit 1
      ;;
  esac
done

ctest --test-dir "$build" --output-on-failure -j"$jobs" </dev/null

echo "Windows build and tests under Wine: $(($(date +%s) - start)) s"
