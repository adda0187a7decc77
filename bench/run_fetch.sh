#!/usr/bin/env bash
# Times rillex-fetch against curl, both fetching the same 50 downloads of about
# 0.5 MB from the Datamart stand-in on 127.0.0.1, four transfers at once.
#
#   bench/run_fetch.sh [DATA_FOLDER]
#
# Builds rillex-fetch (Release) in $BUILD_DIR (default build/), writes the tree
# with bench/make_fetch_tree.py into DATA_FOLDER (default
# $BUILD_DIR/bench-fetch) unless it is there, starts
# tests/fetch/datamart_standin.py on it, and runs, alternately, $RUNS times
# (default 7): `rillex-fetch CFG --jobs 4` in the watershed, and
# `curl --parallel --parallel-max 4` over the same files (and the station list)
# with one connection cache. It prints the median wall times side by side, the
# ratio, and rillex-fetch's peak memory. Goal: within 1.1 times curl's time,
# under 20 MB. STATIONS and BYTES change the set-up; RILLEX_FETCH times another
# build. LIST_BYTES=67108864 pads the station list to 64 MB (4.8 million short
# lines): the peak memory then shows what the list costs (goal: under 100 MB).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
list_bytes=${LIST_BYTES:-0}
data=$(realpath -m "${1:-$build/bench-fetch${LIST_BYTES:+-list$LIST_BYTES}}")
runs=${RUNS:-7}
stations=${STATIONS:-50}
bytes=${BYTES:-500000}

source "$repo/scripts/install_packages.sh"
[ -x /usr/bin/time ] && command -v curl >/dev/null || install_packages time curl
if [ -z "${RILLEX_FETCH:-}" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target rillex-fetch >/dev/null
fi
fetch=$(realpath "${RILLEX_FETCH:-$build/rillex-fetch}")
[ -d "$data/srv" ] || python3 "$repo/bench/make_fetch_tree.py" "$data" "$stations" "$bytes" "$list_bytes"

# The stand-in: it stops when its standard input closes (this script's end).
coproc STANDIN { exec python3 "$repo/tests/fetch/datamart_standin.py" --root "$data/srv" --port 0 \
  --max-seconds 900; }
read -r word port <&"${STANDIN[0]}"
[ "$word" = PORT ] || { echo "the stand-in did not start" >&2; exit 1; }
source="http://127.0.0.1:$port"
sed "s#SOURCE#$source#" "$data/urls.txt" >"$data/urls.curl"

work=$data/ws/basins/b
cfg=$(cd "$work" && ls -- *_flows.cfg | head -1)
# Wall times from the shell's clock (microseconds; time's own is in hundredths).
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'; }
run_fetch() {
  rm -rf "$data/ws/wsc"
  local t0=$EPOCHREALTIME
  (cd "$work" && /usr/bin/time -f "%M" -o "$data/mem.fetch" "$fetch" "$cfg" \
    --source "$source" --jobs 4 >/dev/null 2>&1) || { echo "rillex-fetch failed" >&2; exit 1; }
  echo "$(since "$t0") $(cat "$data/mem.fetch")" >"$data/time.fetch"
}
run_curl() {
  rm -rf "$data/curl" && mkdir -p "$data/curl"
  local t0=$EPOCHREALTIME
  (cd "$data" && /usr/bin/time -f "%M" -o "$data/mem.curl" curl --silent --no-progress-meter --fail \
    --parallel --parallel-max 4 --config "$data/urls.curl") || { echo "curl failed" >&2; exit 1; }
  echo "$(since "$t0") $(cat "$data/mem.curl")" >"$data/time.curl"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

run_fetch && run_curl  # warm the file cache
: >"$data/fetch.times"; : >"$data/curl.times"; : >"$data/fetch.mem"
for _ in $(seq "$runs"); do
  run_fetch; read -r t m <"$data/time.fetch"; echo "$t" >>"$data/fetch.times"; echo "$m" >>"$data/fetch.mem"
  run_curl; read -r t _ <"$data/time.curl"; echo "$t" >>"$data/curl.times"
done
f=$(median <"$data/fetch.times")
c=$(median <"$data/curl.times")
m=$(sort -n "$data/fetch.mem" | tail -1)
total=$(du -sb "$data/curl" | cut -f1)
printf '%d stations, %.1f MB, --jobs 4, median of %d runs\n' "$stations" \
  "$(awk -v b="$total" 'BEGIN { print b / 1e6 }')" "$runs"
printf 'rillex-fetch %.3f s   curl --parallel %.3f s   ratio %.2fx (goal 1.1x)\n' "$f" "$c" \
  "$(awk -v a="$f" -v b="$c" 'BEGIN { print a / b }')"
printf 'rillex-fetch peak memory %.1f MB (goal under %s MB)\n' "$(awk -v k="$m" 'BEGIN { print k / 1024 }')" \
  "$([ "$list_bytes" -gt 0 ] && echo 100 || echo 20)"
