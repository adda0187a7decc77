#!/usr/bin/env bash
# Makes the packages (scripts/package.sh) and checks what a user gets:
#   - installed into a temporary DESTDIR, rillex converts the example watershed
#     exactly as the build's own program does, and the manual pages render
#     without a warning;
#   - the Debian package holds the programs (executable), the manual pages and
#     the documents at their paths, depends on the C library (and on SQLite
#     for rillex-report's HYDAT, libcurl and OpenSSL for rillex-fetch,
#     rabbitmq-c for rillex-listen) and
#     nothing else, and its programs run;
#   - the Windows zip holds the programs, the README, docs/ and the licence, and its
#     rillex.exe runs under Wine.
# rillex-report and rillex-fetch are checked wherever they belong when built.
# Debian; installs what is missing as root. Ends with "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
install_packages groff man-db faketime unzip wine64

bash scripts/package.sh >/dev/null

build=${RILLEX_BUILD:-build}
win=${RILLEX_WIN_BUILD:-build-win}
packages=build/packages
deb=$(ls "$packages"/rillex_*.deb)
zip=$(ls "$packages"/rillex-*-windows-x86_64.zip)
# rillex-report belongs in the packages when the build has its target.
programs=(rillex)
targets=$(cmake --build "$build" --target help)
for p in rillex-report rillex-fetch rillex-daily; do
  if grep -qx "\.\.\. $p" <<<"$targets"; then programs+=("$p"); fi
done
# rillex-listen is built for Linux alone (rabbitmq-c): the zip does not carry it.
windows_programs=("${programs[@]}")
if grep -qx "\.\.\. rillex-listen" <<<"$targets"; then programs+=(rillex-listen); fi

tmp=$(mktemp -d)
export WINEPREFIX="$PWD/$win/wineprefix" WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver
trap 'rm -rf "$tmp"; "$wineserver" -k >/dev/null 2>&1 || true' EXIT

passed=0
failed=0
# check NAME COMMAND...: runs the command; its output is shown when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$tmp/check.log" 2>&1; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    sed 's/^/     /' "$tmp/check.log"
    failed=$((failed + 1))
  fi
}

# has LISTING PATTERN...: every pattern (an extended regular expression) matches a line.
has() {
  local listing=$1 p
  shift
  for p in "$@"; do
    grep -Eq -- "$p" "$listing" || { echo "no line matches: $p"; return 1; }
  done
}

version_line=$("$build/rillex" --version)
version=$(sed -n 's/^rillex \([0-9.]*\) .*/\1/p' <<<"$version_line")

# --- Installed into a temporary prefix ---------------------------------------
root="$tmp/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

installed_files() {
  local p
  for p in "${programs[@]}"; do
    [ -x "$root/usr/bin/$p" ] || { echo "usr/bin/$p missing or not executable"; return 1; }
    [ -f "$root/usr/share/man/man1/$p.1.gz" ] || { echo "no manual page $p.1.gz"; return 1; }
  done
  [ -f "$root/usr/share/doc/rillex/README.md" ] && [ -f "$root/usr/share/doc/rillex/copyright" ] ||
    return 1
  [ -f "$root/usr/share/doc/rillex/docs/daily.md" ] || { echo "no docs/ beside the README"; return 1; }
  if [[ " ${programs[*]} " == *" rillex-fetch "* ]]; then
    [ -f "$root/usr/share/doc/rillex/examples/daily/rillex-daily.timer" ] ||
      { echo "no daily job examples"; return 1; }
  fi
}
check "install: programs, manual pages and documents in place" installed_files

# The example watershed converted by the installed program and by the build's,
# with the same clock, stopped (faketime -f): every file they write must be the same.
convert_example() {  # convert_example PROGRAM FOLDER
  cp -r examples/watershed "$2"
  (cd "$2/basins/bow" && TZ=UTC faketime -f '2019-06-15 12:00:00' "$1" 2019_flows.cfg \
    </dev/null >../../console.txt 2>&1)
}
same_conversion() {
  local table=basins/bow/strfw/20190101_str.tb0
  convert_example "$PWD/$build/rillex" "$tmp/by-build" || { echo "build's rillex: $?"; return 1; }
  convert_example "$root/usr/bin/rillex" "$tmp/by-install" || {
    echo "installed rillex: $?"
    return 1
  }
  [ -s "$tmp/by-install/$table" ] || { echo "no table written"; return 1; }
  diff -r "$tmp/by-build" "$tmp/by-install"
}
check "install: the installed rillex converts the example like the build's" same_conversion

man_pages_render() {
  local page out
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    out="$tmp/$(basename "$page").txt"
    # groff's own warnings, all of them, for a UTF-8 and a plain terminal; then
    # man's rendering.
    for device in utf8 ascii; do
      zcat "$page" | groff -ww -man -T"$device" -z 2>"$tmp/groff.err"
      [ ! -s "$tmp/groff.err" ] || { echo "$page ($device):"; cat "$tmp/groff.err"; return 1; }
    done
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >"$out" 2>"$tmp/man.err"
    [ ! -s "$tmp/man.err" ] || { echo "$page:"; cat "$tmp/man.err"; return 1; }
    for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES; do
      grep -q "^$section" "$out" || { echo "$page has no $section section"; return 1; }
    done
    # The pages name the program's version in their title line.
    zcat "$page" | grep -q "^\.TH .* \"rillex $version\"" ||
      { echo "$page: title line without \"rillex $version\""; return 1; }
  done
}
check "install: manual pages render without warnings (groff -ww, man -l)" man_pages_render

# --- The Debian package ------------------------------------------------------
dpkg-deb -c "$deb" >"$tmp/deb.list"
deb_contents() {
  local p patterns=()
  for p in "${programs[@]}"; do
    patterns+=("^-rwxr-xr-x root/root .* \./usr/bin/$p\$"
      "^-rw-r--r-- root/root .* \./usr/share/man/man1/$p\.1\.gz\$")
  done
  has "$tmp/deb.list" "${patterns[@]}" \
    '^-rw-r--r-- root/root .* \./usr/share/doc/rillex/README\.md$' \
    '^-rw-r--r-- root/root .* \./usr/share/doc/rillex/docs/daily\.md$' \
    '^-rw-r--r-- root/root .* \./usr/share/doc/rillex/copyright$' || return 1
  # Nothing outside /usr, nothing writable by others, nothing else executable.
  ! grep -Ev ' \./(usr/.*)?$' "$tmp/deb.list" || { echo "paths outside /usr"; return 1; }
  ! grep -E '^.{8}w' "$tmp/deb.list" || { echo "writable by others"; return 1; }
  ! grep -E '^-..x' "$tmp/deb.list" | grep -Ev ' \./usr/bin/[^/]+$' || {
    echo "executable outside usr/bin"
    return 1
  }
}
check "deb: contents (paths, manual pages, executable bits)" deb_contents

deb_control() {
  dpkg-deb -f "$deb" Package Version Architecture Depends >"$tmp/control"
  cat "$tmp/control"
  has "$tmp/control" '^Package: rillex$' "^Version: $version-1\$" \
    "^Architecture: $(dpkg --print-architecture)\$" '^Depends: (.*, )?libc6 \(>= [0-9.]+\)' ||
    return 1
  local depends allowed='libc6'
  if [[ " ${programs[*]} " == *" rillex-report "* ]]; then
    has "$tmp/control" '^Depends: .*libsqlite3-0 \(>= [0-9.]+\)' || return 1
    allowed+='|libsqlite3-0'
  fi
  if [[ " ${programs[*]} " == *" rillex-fetch "* ]]; then
    has "$tmp/control" '^Depends: .*libcurl4 \(>= [0-9.]+\)' || return 1
    allowed+='|libcurl4|libssl3'
  fi
  if [[ " ${programs[*]} " == *" rillex-listen "* ]]; then
    has "$tmp/control" '^Depends: .*librabbitmq4 \(>= [0-9.]+\)' || return 1
    allowed+='|librabbitmq4'
  fi
  # Nothing but those: the C++ runtime is linked into the programs.
  depends=$(sed -n 's/^Depends: //p' "$tmp/control" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
  ! grep -Evx "$allowed" <<<"$depends" || { echo "unexpected dependencies"; return 1; }
}
check "deb: control fields; depends on the C library, SQLite, libcurl and OpenSSL alone" \
  deb_control

deb_runs() {
  dpkg-deb -x "$deb" "$tmp/deb"
  [ "$("$tmp/deb/usr/bin/rillex" --version)" = "$version_line" ] || return 1
  if [[ " ${programs[*]} " == *" rillex-report "* ]]; then
    "$tmp/deb/usr/bin/rillex-report" --help | grep -q '^Usage: rillex-report ' || return 1
  fi
  local p
  for p in rillex-fetch rillex-daily rillex-listen; do
    if [[ " ${programs[*]} " == *" $p "* ]]; then
      "$tmp/deb/usr/bin/$p" --help | grep -q "^Usage: $p " || return 1
    fi
  done
}
check "deb: the extracted programs run (rillex --version)" deb_runs

# --- The Windows zip ---------------------------------------------------------
top=$(basename "$zip" .zip)
unzip -Z1 "$zip" >"$tmp/zip.list"
zip_contents() {
  local p patterns=()
  for p in "${windows_programs[@]}"; do patterns+=("^$top/$p\.exe\$"); done
  has "$tmp/zip.list" "${patterns[@]}" "^$top/README\.md\$" "^$top/docs/daily\.md\$" "^$top/LICENSE\.txt\$"
}
check "zip: contents (programs, README, docs, licence)" zip_contents

zip_runs() {
  unzip -q "$zip" -d "$tmp/zip"
  local exe="$tmp/zip/$top/rillex.exe"
  "$build/rillex" --help >"$tmp/help.linux"
  bash scripts/wine-run.sh "$exe" --help </dev/null | tr -d '\r' >"$tmp/help.wine"
  diff "$tmp/help.linux" "$tmp/help.wine" || return 1
  [ "$(bash scripts/wine-run.sh "$exe" --version </dev/null | tr -d '\r')" = "$version_line" ] ||
    return 1
  if [[ " ${programs[*]} " == *" rillex-report "* ]]; then
    bash scripts/wine-run.sh "$tmp/zip/$top/rillex-report.exe" --help </dev/null |
      grep -q '^Usage: rillex-report ' || return 1
  fi
  local p
  for p in rillex-fetch rillex-daily; do
    if [[ " ${programs[*]} " == *" $p "* ]]; then
      bash scripts/wine-run.sh "$tmp/zip/$top/$p.exe" --help </dev/null |
        grep -q "^Usage: $p " || return 1
    fi
  done
}
check "zip: rillex.exe --help and --version run under Wine" zip_runs

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
