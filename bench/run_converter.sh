#!/usr/bin/env bash
# Times the converter on a large working directory and measures its peak memory.
#
#   bench/run_converter.sh [DATA_FOLDER]
#
# Builds rillex (Release) in $BUILD_DIR (default build/) when needed, writes the
# working directory with bench/make_workdir.py into DATA_FOLDER (default
# $BUILD_DIR/bench-data) unless it is already there, runs the converter once to
# warm the file cache, then $RUNS times (default 5) with the clock set to the
# chosen day, and `wc -l` over the same downloads as many times. It prints the
# best of each: records per second, the ratio of the converter's wall time to
# that of `wc -l`, the CPU times, and the peak resident memory against the
# targets (4 x `wc -l`; 16 MB + 150 KB per station).
#
# Environment: STATIONS (50), YEAR (2024), TODAY (YEAR-12-15: 13 download sets),
# RUNS (5), BUILD_DIR, RILLEX (another rillex executable to time, e.g. an older build).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
data=$(realpath -m "${1:-$build/bench-data}")
stations=${STATIONS:-50}
year=${YEAR:-2024}
today=${TODAY:-$year-12-15}
runs=${RUNS:-5}

# Tools: faketime sets the clock, GNU time measures the peak memory.
need=()
command -v faketime >/dev/null || need+=(faketime)
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
command -v cmake >/dev/null || need+=(cmake g++ make)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "run_converter.sh: missing ${need[*]} (run as root to install them)" >&2
    exit 1
  fi
fi

if [ -n "${RILLEX:-}" ]; then
  rillex=$(realpath "$RILLEX")
else
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target rillex >/dev/null
  rillex=$build/rillex
fi

# The working directory, made afresh when absent or made with other arguments.
stamp="$stations $year $today"
if [ "$(cat "$data/.made-with" 2>/dev/null)" != "$stamp" ]; then
  echo "writing $stations stations for $year, clock at $today, into $data ..."
  rm -rf "$data"
  python3 "$repo/bench/make_workdir.py" "$data" "$stations" "$year" "$today"
  echo "$stamp" >"$data/.made-with"
fi
work=$data/basins/bench
shopt -s nullglob
downloads=("$data"/wsc/*/*_daily_hydrometric.csv)
shopt -u nullglob
[ ${#downloads[@]} -gt 0 ] || { echo "run_converter.sh: no downloads in $data/wsc" >&2; exit 1; }

export TZ=UTC
export LC_ALL=C
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cd "$work"
# Every run starts from the inputs alone: no earlier table to merge, no logs.
clean() { rm -f runReport.txt wsc_info.txt temp.txt "wsc_problems reading.txt" strfw/*.tb0; }
# One run of a command in $work: prints "wall user sys maxrss_kb". The wall
# time is bash's (to the millisecond; GNU time gives hundredths only).
measure() {
  local wall user sys rss TIMEFORMAT=%R
  { wall=$( { time /usr/bin/time -f "%U %S %M" -o "$tmp/time" "$@" </dev/null >"$tmp/out" 2>&1; } 2>&1 ); } ||
    { echo "run_converter.sh: $* failed:" >&2; tail -5 "$tmp/out" >&2; exit 1; }
  read -r user sys rss <"$tmp/time"
  echo "$wall $user $sys $rss"
}

records=$(cat "${downloads[@]}" | wc -l)
records=$((records - ${#downloads[@]}))  # less one header line per file
bytes=$(cat "${downloads[@]}" | wc -c)

rillex_run=(faketime -f "@$today 12:00:00" "$rillex" "${year}_flows.cfg")
clean
measure "${rillex_run[@]}" >/dev/null  # warms the file cache
grep -q "Normal ending" "$tmp/out" || { echo "run_converter.sh: the run did not end normally" >&2; tail "$tmp/out" >&2; exit 1; }

best() { sort -n -k1,1 "$1" | head -1; }
: >"$tmp/rillex"
: >"$tmp/wc"
for _ in $(seq "$runs"); do
  clean
  measure "${rillex_run[@]}" >>"$tmp/rillex"
  measure wc -l "${downloads[@]}" >>"$tmp/wc"
done
read -r r_wall r_user r_sys r_rss <<<"$(best "$tmp/rillex")"
read -r w_wall w_user w_sys _ <<<"$(best "$tmp/wc")"
peak_rss=$(sort -n -k4,4 "$tmp/rillex" | tail -1 | awk '{print $4}')

awk -v n="$records" -v bytes="$bytes" -v files="${#downloads[@]}" -v st="$stations" \
  -v rw="$r_wall" -v ru="$r_user" -v rs="$r_sys" -v ww="$w_wall" -v wu="$w_user" -v ws="$w_sys" \
  -v rss="$peak_rss" -v runs="$runs" 'BEGIN {
  limit_kb = 16 * 1024 + 150 * st
  printf "downloads:       %d files, %d records, %.1f MB\n", files, n, bytes / 1e6
  printf "rillex:          %.3f s wall (best of %d), %.2f s user + %.2f s sys\n", rw, runs, ru, rs
  printf "wc -l:           %.3f s wall (best of %d), %.2f s user + %.2f s sys\n", ww, runs, wu, ws
  printf "records/second:  %.2f million\n", n / rw / 1e6
  printf "wall ratio:      %.2f x wc -l (target 4)%s\n", rw / ww, rw / ww <= 4 ? "" : "  ABOVE TARGET"
  printf "peak memory:     %.1f MB (target %.1f MB = 16 MB + 150 KB x %d stations)%s\n",
         rss / 1024, limit_kb / 1024, st, rss <= limit_kb ? "" : "  ABOVE TARGET"
}'
