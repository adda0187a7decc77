#!/usr/bin/env bash
# Times rillex-daily against its three programs run one after another: the
# whole day of a watershed of 50 stations (downloads of about 0.5 MB from the
# Datamart stand-in on 127.0.0.1, the table, the report), in one run.
#
#   bench/run_daily.sh [DATA_FOLDER]
#
# Builds the programs (Release) in $BUILD_DIR (default build/), writes the
# tree with bench/make_fetch_tree.py into DATA_FOLDER (default
# $BUILD_DIR/bench-daily) unless it is there, starts
# tests/fetch/datamart_standin.py on it, and runs, alternately, $RUNS times
# (default 7), each from the same state (no download folder, no table):
# `rillex-daily CFG --jobs 4`, and `rillex-fetch CFG --jobs 4; rillex CFG;
# rillex-report TABLE --text`. It prints the median wall times side by side
# and their ratio. Goal: within 1.1 times the three programs' time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
data=$(realpath -m "${1:-$build/bench-daily}")
runs=${RUNS:-7}

source "$repo/scripts/install_packages.sh"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target rillex rillex-fetch rillex-report rillex-daily >/dev/null
[ -d "$data/srv" ] || python3 "$repo/bench/make_fetch_tree.py" "$data" 50 500000

coproc STANDIN { exec python3 "$repo/tests/fetch/datamart_standin.py" --root "$data/srv" --port 0 \
  --max-seconds 900; }
read -r word port <&"${STANDIN[0]}"
[ "$word" = PORT ] || { echo "the stand-in did not start" >&2; exit 1; }
source="http://127.0.0.1:$port"

work=$data/ws/basins/b
cfg=$(cd "$work" && ls -- *_flows.cfg | head -1)
table="strfw\\${cfg:0:4}0101_str.tb0"
fresh() { rm -rf "$data/ws/wsc" "$work"/strfw/*.tb0 "$work"/strfw/*.html; }
# Wall times from the shell's clock, in microseconds.
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'; }
run_daily() {
  fresh
  local t0=$EPOCHREALTIME
  (cd "$work" && "$build/rillex-daily" "$cfg" --source "$source" --jobs 4 >/dev/null 2>&1) ||
    [ $? -eq 3 ] || { echo "rillex-daily failed" >&2; exit 1; }
  since "$t0" >"$data/time.daily"
}
three() {
  "$build/rillex-fetch" "$cfg" --source "$source" --jobs 4 >/dev/null 2>&1
  "$build/rillex" "$cfg" </dev/null >/dev/null
  "$build/rillex-report" "$table" --text >/dev/null || [ $? -eq 3 ]
}
run_three() {
  fresh
  local t0=$EPOCHREALTIME
  (cd "$work" && three) || { echo "the three programs failed" >&2; exit 1; }
  since "$t0" >"$data/time.three"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

run_daily && run_three  # warm the file cache
: >"$data/daily.times"; : >"$data/three.times"
for _ in $(seq "$runs"); do
  run_daily; cat "$data/time.daily" >>"$data/daily.times"
  run_three; cat "$data/time.three" >>"$data/three.times"
done
d=$(median <"$data/daily.times")
t=$(median <"$data/three.times")
printf '50 stations, median of %d runs\n' "$runs"
printf 'rillex-daily %.3f s   rillex-fetch + rillex + rillex-report --text %.3f s   ratio %.2fx (goal 1.1x)\n' \
  "$d" "$t" "$(awk -v a="$d" -v b="$t" 'BEGIN { print a / b }')"
