#!/usr/bin/env bash
# Makes the packages of Rillex into build/packages/:
#   rillex_<version>-1_<arch>.deb          the Debian package, from the Linux build (build/)
#   rillex-<version>-windows-x86_64.zip    the Windows zip, from the MinGW cross build (build-win/)
# and lists their sizes and contents. Debian; installs what is missing as root.
# A build folder that exists keeps its options (the test runs reuse theirs);
# one made here leaves the tests out. RILLEX_BUILD and RILLEX_WIN_BUILD name
# other build folders. SOURCE_DATE_EPOCH, when set, is the build date; otherwise
# the date of the last commit is.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
# dpkg-dev: dpkg-shlibdeps finds the package's dependencies; file: CPack's
# Debian generator uses it to find the programs among the installed files.
install_packages "${build_packages[@]}" dpkg-dev file g++-mingw-w64-x86-64-posix unzip

build=${RILLEX_BUILD:-build}
win=${RILLEX_WIN_BUILD:-build-win}
out="$PWD/build/packages"
jobs=$(nproc 2>/dev/null || echo 2)

# One date for the build and for the packages' file times (CPack honours it),
# so that packages made twice from one commit are the same.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
fi
if [ -n "$SOURCE_DATE_EPOCH" ]; then export SOURCE_DATE_EPOCH; fi

# The options of a build folder made here; one that exists keeps its own.
new_build_options() { [ -f "$1/CMakeCache.txt" ] || echo -DRILLEX_TESTS=OFF "${@:2}"; }

linux_options=$(new_build_options "$build")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release $linux_options >/dev/null
cmake --build "$build" -j"$jobs"

win_options=$(new_build_options "$win" --toolchain cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$win" -DCMAKE_BUILD_TYPE=Release $win_options >/dev/null
cmake --build "$win" -j"$jobs"

mkdir -p "$out"
rm -f "$out"/rillex_*.deb "$out"/rillex-*-windows-x86_64.zip
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for b in "$build" "$win"; do
  cpack --config "$b/CPackConfig.cmake" -B "$out" >"$log" 2>&1 || {
    cat "$log" >&2
    exit 1
  }
done
rm -rf "$out/_CPack_Packages"

deb=$(ls "$out"/rillex_*.deb)
zip=$(ls "$out"/rillex-*-windows-x86_64.zip)
echo "Packages in build/packages/:"
ls -l "$deb" "$zip" | awk '{ printf "  %9d bytes  %s\n", $5, $NF }'
echo
echo "$(basename "$deb"):"
dpkg-deb -f "$deb" Package Version Architecture Depends Installed-Size | sed 's/^/  /'
dpkg-deb -c "$deb" | sed 's/^/  /'
echo
echo "$(basename "$zip"):"
unzip -l "$zip" | sed 's/^/  /'
