#!/usr/bin/env bash
# Cross-builds the standalone Windows programs build-win/rillex.exe,
# build-win/rillex-report.exe, build-win/rillex-fetch.exe and build-win/rillex-daily.exe with MinGW-w64
# (Debian; installs the compiler as root when it is missing). The C++ runtime is
# linked in: the program needs no DLL beyond those of Windows itself.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
install_packages cmake make g++-mingw-w64-x86-64-posix googletest

build=${RILLEX_WIN_BUILD:-build-win}
cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" \
  --target rillex rillex-report rillex-fetch rillex-daily
echo "Windows programs: $build/rillex.exe $build/rillex-report.exe $build/rillex-fetch.exe $build/rillex-daily.exe"
