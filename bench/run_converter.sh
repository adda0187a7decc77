#!/usr/bin/env bash
# Times the converter against `wc -l` on large working directories and
# measures its peak memory.
#
#   bench/run_converter.sh [DATA_FOLDER]
#
# Builds rillex (Release) in $BUILD_DIR (default build/) when needed, and writes
# two working directories into DATA_FOLDER (default $BUILD_DIR/bench-data)
# unless they are there already: uniform/ by bench/make_workdir.py (every
# download alike) and mixed/ by bench/make_workdir_mixed.py (line ends,
# byte-order marks, steps, re-sent hours, several stations in a file, odd
# records). In each it times two runs: the current year (the clock at TODAY,
# the download sets of the months so far) and the past year (the clock in the
# next year, a configuration that lists every download set), each side by side
# with `wc -l` over the same downloads (the two alternating), after one run of
# each to warm the file cache. It prints the medians of $RUNS runs (default
# 15), the ratio of the converter's median wall time to that of `wc -l`
# (target: within 2 times), the largest ratio of one run to the `wc -l` run
# beside it (target: none over 2.5 times) and the peak resident memory
# (target: under 16 MB + 150 KB per station).
#
# Environment: STATIONS (50), YEAR (2024), TODAY (YEAR-12-15: 13 download sets),
# RUNS (15), SHAPES ("uniform mixed"), BUILD_DIR, RILLEX (another rillex
# executable to time, e.g. an older build).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
data=$(realpath -m "${1:-$build/bench-data}")
stations=${STATIONS:-50}
year=${YEAR:-2024}
today=${TODAY:-$year-12-15}
runs=${RUNS:-15}
shapes=${SHAPES:-uniform mixed}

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

export TZ=UTC
export LC_ALL=C
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every run starts from the inputs alone: no earlier table to merge, no logs.
clean() { rm -f runReport.txt wsc_info.txt temp.txt "wsc_problems reading.txt" strfw/*.tb0; }
# at_clock NAME CLOCK COMMAND...: sets the array NAME to COMMAND run with the
# clock at CLOCK. The faketime library is preloaded directly where it is found:
# the faketime program around it costs several milliseconds a run that the
# converter would be charged for.
fake_library=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1 || true)
at_clock() {
  local -n into=$1
  local clock=$2
  shift 2
  if [ -n "$fake_library" ]; then
    into=(env "LD_PRELOAD=$fake_library" "FAKETIME=@$clock" "$@")
  else
    into=(faketime -f "@$clock" "$@")
  fi
}
# One run of a command: prints "wall user sys maxrss_kb". The wall time is
# bash's (to the millisecond; GNU time gives hundredths only).
measure() {
  local wall user sys rss TIMEFORMAT=%R
  { wall=$( { time /usr/bin/time -f "%U %S %M" -o "$tmp/time" "$@" </dev/null >"$tmp/out" 2>&1; } 2>&1 ); } ||
    { echo "run_converter.sh: $* failed:" >&2; tail -5 "$tmp/out" >&2; exit 1; }
  read -r user sys rss <"$tmp/time"
  echo "$wall $user $sys $rss"
}
# The median of column $2 of file $1.
median() {
  sort -n -k"$2,$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'
}

# One working directory: made afresh when absent or made with other arguments.
bench_shape() {
  local shape=$1 maker=$2 data=$3
  local stamp="$stations $year $today"
  if [ "$(cat "$data/.made-with" 2>/dev/null)" != "$stamp" ]; then
    echo "writing $shape: $stations stations for $year, clock at $today, into $data ..."
    rm -rf "$data"
    python3 "$repo/bench/$maker" "$data" "$stations" "$year" "$today"
    echo "$stamp" >"$data/.made-with"
  fi
  local work=$data/basins/bench
  shopt -s nullglob
  local downloads=("$data"/wsc/*/*_daily_hydrometric.csv)
  shopt -u nullglob
  [ ${#downloads[@]} -gt 0 ] || { echo "run_converter.sh: no downloads in $data/wsc" >&2; exit 1; }
  local records bytes
  records=$(cat "${downloads[@]}" | wc -l)
  records=$((records - ${#downloads[@]}))  # less one header line per file
  bytes=$(cat "${downloads[@]}" | wc -c)

  cd "$work"
  # The past year's configuration lists every download set (a run for a past
  # year reads only the sets its configuration names).
  {
    head -n 5 "${year}_flows.cfg"
    for d in "$data"/wsc/*/; do printf '..\\..\\wsc\\%s\\AB_\n' "$(basename "$d")"; done
  } >"${year}_all_sets.cfg"
  local current past
  at_clock current "$today 12:00:00" "$rillex" "${year}_flows.cfg"
  at_clock past "$((year + 1))-02-01 12:00:00" "$rillex" "${year}_all_sets.cfg"
  local kind
  for kind in current past; do
    local -n run="$kind"
    clean
    measure "${run[@]}" >/dev/null  # warms the file cache
    grep -q "Normal ending" "$tmp/out" ||
      { echo "run_converter.sh: the run did not end normally" >&2; tail "$tmp/out" >&2; exit 1; }
    : >"$tmp/$kind.rillex"
    : >"$tmp/$kind.wc"
    : >"$tmp/$kind.ratio"
  done
  for _ in $(seq "$runs"); do
    for kind in current past; do
      local -n run="$kind"
      clean
      measure "${run[@]}" >>"$tmp/$kind.rillex"
      measure wc -l "${downloads[@]}" >>"$tmp/$kind.wc"
      # The ratio of this run to the wc -l run beside it.
      awk -v r="$(tail -1 "$tmp/$kind.rillex" | cut -d' ' -f1)" \
        -v w="$(tail -1 "$tmp/$kind.wc" | cut -d' ' -f1)" 'BEGIN { print r / w }' >>"$tmp/$kind.ratio"
    done
  done
  clean
  cd "$repo"

  printf '%s: %d files, %d records, %.1f MB\n' "$shape" "${#downloads[@]}" "$records" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')"
  for kind in current past; do
    local r_wall r_user r_sys w_wall peak worst
    r_wall=$(median "$tmp/$kind.rillex" 1)
    r_user=$(median "$tmp/$kind.rillex" 2)
    r_sys=$(median "$tmp/$kind.rillex" 3)
    w_wall=$(median "$tmp/$kind.wc" 1)
    peak=$(sort -n -k4,4 "$tmp/$kind.rillex" | tail -1 | awk '{print $4}')
    worst=$(sort -g "$tmp/$kind.ratio" | tail -1)
    awk -v kind="$kind" -v n="$records" -v st="$stations" -v rw="$r_wall" -v ru="$r_user" \
      -v rs="$r_sys" -v ww="$w_wall" -v rss="$peak" -v worst="$worst" 'BEGIN {
      limit_kb = 16 * 1024 + 150 * st
      printf "  %-8s rillex %.3f s (%.2f user + %.2f sys), wc -l %.3f s:", kind, rw, ru, rs, ww
      printf " %.2f x wc -l (target 2)%s,", rw / ww, rw / ww <= 2 ? "" : " ABOVE TARGET"
      printf " at most %.2f x (target 2.5)%s;", worst, worst <= 2.5 ? "" : " ABOVE TARGET"
      printf " %.1f M records/s; peak %.1f MB (target %.1f MB)%s\n", n / rw / 1e6, rss / 1024, \
        limit_kb / 1024, rss <= limit_kb ? "" : " ABOVE TARGET"
    }'
  done
}

echo "medians of $runs runs, each alternating with wc -l over the same downloads"
for shape in $shapes; do
  case $shape in
    uniform) bench_shape uniform make_workdir.py "$data/uniform" ;;
    mixed) bench_shape mixed make_workdir_mixed.py "$data/mixed" ;;
    *) echo "run_converter.sh: unknown shape $shape (uniform, mixed)" >&2; exit 1 ;;
  esac
done
