#!/usr/bin/env bash
# Times rillex-report --hydat on the largest table against a full-size HYDAT
# stand-in, in one run, side by side with the page without HYDAT and with one
# scan of DLY_FLOWS by the sqlite3 program (a flow and its symbol of every row:
# the floor of any pass over the table).
#
#   bench/run_report_hydat.sh [DATA_FOLDER]
#
# Builds rillex-report (Release) in $BUILD_DIR (default build/) when needed and
# writes into DATA_FOLDER (default $BUILD_DIR/bench-report), unless they are
# there, the 1899-station table (bench/make_report_table.py) and the HYDAT
# stand-in (bench/make_hydat.py: a century of daily flows for each of its
# stations, ice symbols and annual peaks, no index, about 0.8 GB, written in
# about 3 minutes). Each command runs once to warm the file cache, then $RUNS
# times (default 5) in turn with the others; the medians and the peak memory
# are shown, and the same for the whole table charted (--days 0), which needs
# the statistics of every calendar day. Goal: the page with HYDAT (default 30
# days: statistics, the flow symbols of the ice seasons' 7-day windows, the
# annual peaks) within 1.25 x (the page without it + one scan of FLOW1 and
# FLOW_SYMBOL1), under 300 MB.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
data=$(realpath -m "${1:-$build/bench-report}")
runs=${RUNS:-5}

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

# The commands, each run once to warm the file cache and then $runs times in
# turn (one run of each before the next of any), so that a load that comes
# and goes on a shared machine falls on all of them alike. Shown: the median
# wall time, the median CPU time (user + system) and the largest peak memory.
scan="SELECT sum(FLOW1), count(FLOW_SYMBOL1) FROM DLY_FLOWS"
names=("page without --hydat" "sqlite3: one scan of DLY_FLOWS" "page with --hydat"
  "--text with --hydat" "page without --hydat, --days 0" "page with --hydat, --days 0")
commands=(
  "$report $table -o $data/page.html"
  "sqlite3 -readonly $hydat \"$scan\""
  "$report $table --hydat $hydat -o $data/page-hydat.html"
  "$report $table --hydat $hydat --text"
  "$report $table --days 0 -o $data/page-d0.html"
  "$report $table --days 0 --hydat $hydat -o $data/page-hydat-d0.html")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "table: 1899 stations x 8784 hours; HYDAT stand-in: $(du -m "$hydat" | cut -f1) MB," \
  "$(sqlite3 -readonly "$hydat" 'SELECT count(*) FROM DLY_FLOWS') rows of DLY_FLOWS;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
for c in "${commands[@]}"; do eval "$c" >/dev/null 2>&1 || true; done
rm -f "$data"/times-*.txt
for _ in $(seq "$runs"); do
  for k in "${!commands[@]}"; do
    /usr/bin/time -f "%e %U %S %M" -o "$data/time.txt" bash -c "${commands[$k]}" >/dev/null 2>&1 || true
    tail -n 1 "$data/time.txt" >>"$data/times-$k.txt"
  done
done
printf '%-34s %9s %8s %10s\n' run "time (s)" "cpu (s)" "peak (MB)"
declare -a wall cpu peak
for k in "${!commands[@]}"; do
  wall[$k]=$(awk '{ print $1 }' "$data/times-$k.txt" | median)
  cpu[$k]=$(awk '{ print $2 + $3 }' "$data/times-$k.txt" | median)
  peak[$k]=$(awk '{ print $4 }' "$data/times-$k.txt" | sort -g | tail -n 1)
  printf '%-34s %9.2f %8.2f %10.1f\n' "${names[$k]}" "${wall[$k]}" "${cpu[$k]}" \
    "$(awk -v m="${peak[$k]}" 'BEGIN { print m / 1024 }')"
done
awk -v h="${wall[2]}" -v p="${wall[0]}" -v s="${wall[1]}" -v ch="${cpu[2]}" -v cp="${cpu[0]}" \
    -v cs="${cpu[1]}" -v m="${peak[2]}" -v n="$runs" 'BEGIN {
  r = h / (p + s)
  printf "with HYDAT / (without + scan) = %.2f, medians of %d alternating runs (goal 1.25 or less): %s\n", r, n, r <= 1.25 ? "met" : "NOT met"
  printf "the same in CPU time = %.2f\n", ch / (cp + cs)
  printf "peak memory with HYDAT %.0f MB (goal under 300): %s\n", m / 1024, m / 1024 < 300 ? "met" : "NOT met"
}'
