#!/usr/bin/env bash
# Cross-builds rillex.exe and the test program for Windows with MinGW-w64 and
# runs every test under Wine (Debian, installs what is missing as root).
# Build folder: build-win/ (override with RILLEX_WIN_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
install_packages "${build_packages[@]}" g++-mingw-w64-x86-64-posix wine64 googletest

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

# rillex.exe, rillex-report.exe, rillex-fetch.exe and rillex-daily.exe must run on a bare Windows
# machine: they may import the system's own DLLs only (no libstdc++, libgcc or
# libwinpthread beside them; WinHTTP, CryptoAPI and Winsock are part of Windows).
for exe in rillex.exe rillex-report.exe rillex-fetch.exe rillex-daily.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$build/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$exe imports:" $dlls
  for d in $dlls; do
    case "${d,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll | \
        ucrtbase.dll | winhttp.dll | crypt32.dll | ws2_32.dll | api-ms-win-*.dll) ;;
      *)
        echo "$exe needs $d, which a bare Windows machine does not have" >&2
        exit 1
        ;;
    esac
  done
done

ctest --test-dir "$build" --output-on-failure -j"$jobs" </dev/null

# rillex-fetch.exe against the Datamart stand-in: the same end-to-end cases as
# the Linux build's, https included. The HTTPS stand-in is addressed as
# localhost, its certificate's DNS name: Wine's crypt32 matches a host against
# DNS names only, and refuses 127.0.0.1 before any of the program's code runs.
# Trust through the system's store is had by putting a CA of the case's own in
# the prefix's Root store for the case. Wine keeps the machine's time zone,
# whatever TZ says.
python3 tests/fetch/fetch_cases.py --machine-zone --tls-host localhost \
  --trust-command "$PWD/scripts/wine-run.sh $PWD/$build/tests/trust_root_ca.exe" \
  --fetch "$PWD/scripts/wine-run.sh $PWD/$build/rillex-fetch.exe" \
  --converter "$PWD/scripts/wine-run.sh $PWD/$build/rillex.exe"
# The hostile servers and the shared folder, as far as Wine can serve them (a
# signal, a killed run and a full disk are the Linux build's).
python3 tests/fetch/hostile_cases.py --http-only --machine-zone \
  --fetch "$PWD/scripts/wine-run.sh $PWD/$build/rillex-fetch.exe"

# rillex-daily.exe across the new year, over plain http, the clock set by
# faketime (which reaches the Windows program through Wine's loader).
python3 tests/daily/daily_cases.py --only turn --only no_year_in_name \
  --daily "$PWD/scripts/wine-run.sh $PWD/$build/rillex-daily.exe"

# rillex-report.exe writes the same page and text table as the Linux build from
# the example's table (converted by the Linux rillex), and from a table of the
# HYDAT extract's stations with --hydat, apart from the line ends.
repo=$PWD
linux=${BUILD_DIR:-build}
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux" -j"$jobs" --target rillex rillex-report >/dev/null
compare=$build/report-compare
rm -rf "$compare" && cp -r examples/watershed "$compare"
cp tests/report/inputs/hydat_stations.tb0 tests/report/inputs/tinyhydat.sqlite3 "$compare/basins/bow"
cd "$compare/basins/bow"
"$repo/$linux/rillex" 2019_flows.cfg </dev/null >/dev/null
report() { # report NAME TABLE PROGRAM...: the page NAME.html, the text NAME.txt and its status
  "${@:3}" "$2" -o "$1.html" >/dev/null
  "${@:3}" "$2" --text >"$1.txt" && echo 0 >"$1.status" || echo $? >"$1.status"
}
same() { # same NAME: the Windows and Linux outputs NAME agree
  for f in html txt; do
    lines=$(wc -l <"windows-$1.$f")
    crlf=$(grep -c $'\r$' "windows-$1.$f" || true)
    [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || {
      echo "windows-$1.$f: $crlf of $lines lines end in CRLF" >&2
      exit 1
    }
    tr -d '\r' <"windows-$1.$f" | cmp - "linux-$1.$f" || {
      echo "rillex-report.exe wrote a different $f than rillex-report ($PWD, $1)" >&2
      exit 1
    }
  done
  cmp "linux-$1.status" "windows-$1.status"
  echo "rillex-report.exe under Wine ($1): the same page ($(wc -c <"linux-$1.html") bytes)" \
    "and text as on Linux"
}
table='strfw\20190101_str.tb0'
report linux-example "$table" "$repo/$linux/rillex-report"
report windows-example "$table" "$repo/scripts/wine-run.sh" "$repo/$build/rillex-report.exe"
same example
report linux-hydat hydat_stations.tb0 "$repo/$linux/rillex-report" --hydat tinyhydat.sqlite3
report windows-hydat hydat_stations.tb0 "$repo/scripts/wine-run.sh" \
  "$repo/$build/rillex-report.exe" --hydat tinyhydat.sqlite3
grep -q '"bands"' linux-hydat.html && grep -q 'record\|normal\|above\|below' linux-hydat.txt
same hydat
cd "$repo"

echo "Windows build and tests under Wine: $(($(date +%s) - start)) s"
