#!/usr/bin/env bash
# Times rillex-report on large tables and reports the size of the pages.
#
#   bench/run_report.sh [DATA_FOLDER]
#
# Builds rillex-report (Release) in $BUILD_DIR (default build/) when needed,
# writes the tables with bench/make_report_table.py into DATA_FOLDER (default
# $BUILD_DIR/bench-report) unless they are there: 1899 x 8784 (the largest the
# converter writes) and 50 x 8784. For each it runs the report once to warm the
# file cache, then $RUNS times (default 5), and prints the best wall time of the
# page (default 30 days and --days 0) and of --text, the page's size and the
# peak memory; where Chromium is installed (scripts/test_report.sh installs it),
# also the time from the start of loading the default page to the end of its
# script in headless Chromium. Targets: page written in under 2 s, under 25 MB
# with 30 days.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
data=$(realpath -m "${1:-$build/bench-report}")
runs=${RUNS:-5}

[ -x /usr/bin/time ] || { source "$repo/scripts/install_packages.sh"; install_packages time; }
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target rillex-report >/dev/null
report=$build/rillex-report
mkdir -p "$data"

# Best wall time (s), the CPU time (user + system, s) of that run and the peak
# memory (KB) of $runs runs of the command.
best_of() {
  local best="" cpu="" mem="" t u s m
  "$@" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$data/time.txt" "$@" >/dev/null 2>&1 || true
    read -r t u s m < <(tail -n 1 "$data/time.txt")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    fi
    if [ -z "$mem" ] || [ "$m" -gt "$mem" ]; then mem=$m; fi
  done
  echo "$best $cpu $mem"
}

mb() { awk -v n="$1" -v d="$2" 'BEGIN { print n / d }'; }

printf '%-12s %-10s %9s %8s %10s %10s\n' table run "time (s)" "CPU (s)" "size (MB)" "peak (MB)"
for stations in 1899 50; do
  table=$data/s$stations.tb0
  [ -f "$table" ] || python3 "$repo/bench/make_report_table.py" "$table" "$stations"
  for days in 30 0; do
    read -r t c m < <(best_of "$report" "$table" -o "$data/s$stations-d$days.html" --days "$days")
    size=$(stat -c %s "$data/s$stations-d$days.html")
    printf '%-12s %-10s %9s %8s %10.1f %10.1f\n' "${stations}x8784" "--days $days" "$t" "$c" \
      "$(mb "$size" 1048576)" "$(mb "$m" 1024)"
  done
  read -r t c m < <(best_of "$report" "$table" --text)
  printf '%-12s %-10s %9s %8s %10s %10.1f\n' "${stations}x8784" "--text" "$t" "$c" "-" \
    "$(mb "$m" 1024)"
done

command -v chromium >/dev/null || exit 0
for stations in 1899 50; do
  ms=$(chromium --headless --no-sandbox --disable-gpu --user-data-dir="$data/chromium" \
    --window-size=1280,1000 --virtual-time-budget=20000 --dump-dom \
    "file://$data/s$stations-d30.html" 2>/dev/null | grep -o 'data-ready-ms="[0-9]*"' | tr -dc 0-9)
  echo "${stations}x8784: page ready in headless Chromium after ${ms:-?} ms"
done
