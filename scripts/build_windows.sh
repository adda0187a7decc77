#!/usr/bin/env bash
# Cross-builds the standalone Windows program build-win/rillex.exe with MinGW-w64
# (Debian; installs the compiler as root when it is missing). The C++ runtime is
# linked in: the program needs no DLL beyond those of Windows itself.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++-mingw-w64-x86-64-posix googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" </dev/null
  else
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  fi
fi

build=${RILLEX_WIN_BUILD:-build-win}
cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target rillex
echo "Windows program: $build/rillex.exe"
