#!/usr/bin/env bash
# Times rillex-report --hydat on the largest table against a full-size HYDAT
# stand-in, in one run, side by side with the page without HYDAT and with one
# scan of DLY_FLOWS by the sqlite3 program (one column of every row: the floor
# of any pass over the table).
#
#   bench/run_report_hydat.sh [DATA_FOLDER]
#
# Builds rillex-report (Release) in $BUILD_DIR (default build/) when needed and
# writes into DATA_FOLDER (default $BUILD_DIR/bench-report), unless they are
# there, the 1899-station table (bench/make_report_table.py) and the HYDAT
# stand-in (bench/make_hydat.py: a century of daily flows for each of its
# stations, no index, about 0.75 GB, written in about 3 minutes). Each command runs once to warm the file
# cache, then $RUNS times (default 3); the best wall time and the peak memory
# are shown, and the same for the whole table charted (--days 0), which needs
# the statistics of every calendar day. Goal: the page with HYDAT (default 30
# days, flow symbols read for the ice season) within 1.5 x (the page without
# it + the scan), under 300 MB.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
data=$(realpath -m "${1:-$build/bench-report}")
runs=${RUNS:-3}

source "$repo/scripts/install_packages.sh"
install_packages time sqlite3 python3 libsqlite3-dev
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target rillex-report >/dev/null
report=$build/rillex-report
mkdir -p "$data"
table=$data/s1899.tb0
hydat=$data/hydat1899.sqlite3
[ -f "$table" ] || python3 "$repo/bench/make_report_table.py" "$table" 1899
[ -f "$hydat" ] || python3 "$repo/bench/make_hydat.py" "$hydat" 1899

# Best wall time (s), best CPU time (user + system, s) and the peak memory
# (KB) of $runs runs of the command. The CPU time shows the work when other
# programs share the machine's cores.
best_of() {
  local best="" cpu="" mem="" t u s m c
  "$@" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$data/time.txt" "$@" >/dev/null 2>&1 || true
    read -r t u s m < <(tail -n 1 "$data/time.txt")
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    if [ -z "$cpu" ] || awk -v a="$c" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then cpu=$c; fi
    if [ -z "$mem" ] || [ "$m" -gt "$mem" ]; then mem=$m; fi
  done
  echo "$best $cpu $mem"
}

# The scan decodes one column of every row and sums it rather than printing
# it (printing millions of numbers as text takes the sqlite3 program several
# times longer than reading them): the floor of any pass over DLY_FLOWS.
scan="SELECT sum(FLOW1) FROM DLY_FLOWS"

echo "table: 1899 stations x 8784 hours; HYDAT stand-in: $(du -m "$hydat" | cut -f1) MB," \
  "$(sqlite3 -readonly "$hydat" 'SELECT count(*) FROM DLY_FLOWS') rows of DLY_FLOWS"
printf '%-34s %9s %8s %10s\n' run "time (s)" "cpu (s)" "peak (MB)"
show() {
  printf '%-34s %9s %8s %10.1f\n' "$1" "$2" "$3" "$(awk -v m="$4" 'BEGIN { print m / 1024 }')"
}
read -r t0 c0 m0 < <(best_of "$report" "$table" -o "$data/page.html")
show "page without --hydat" "$t0" "$c0" "$m0"
read -r ts cs ms < <(best_of sqlite3 -readonly "$hydat" "$scan")
show "sqlite3: one scan of DLY_FLOWS" "$ts" "$cs" "$ms"
read -r th ch mh < <(best_of "$report" "$table" --hydat "$hydat" -o "$data/page-hydat.html")
show "page with --hydat" "$th" "$ch" "$mh"
read -r tt ct mt < <(best_of "$report" "$table" --hydat "$hydat" --text)
show "--text with --hydat" "$tt" "$ct" "$mt"
# The whole table charted: every calendar day's statistics.
read -r t2 c2 m2 < <(best_of "$report" "$table" --days 0 -o "$data/page-d0.html")
show "page without --hydat, --days 0" "$t2" "$c2" "$m2"
read -r t3 c3 m3 < <(best_of "$report" "$table" --days 0 --hydat "$hydat" -o "$data/page-hydat-d0.html")
show "page with --hydat, --days 0" "$t3" "$c3" "$m3"
awk -v h="$th" -v p="$t0" -v s="$ts" -v ch="$ch" -v cp="$c0" -v cs="$cs" -v m="$mh" 'BEGIN {
  r = h / (p + s)
  printf "with HYDAT / (without + scan) = %.2f (goal 1.5 or less): %s\n", r, r <= 1.5 ? "met" : "NOT met"
  printf "the same in CPU time = %.2f\n", ch / (cp + cs)
  printf "peak memory with HYDAT %.0f MB (goal under 300): %s\n", m / 1024, m / 1024 < 300 ? "met" : "NOT met"
}'
