#!/usr/bin/env bash
# Runs two rillex executables on the benchmark working directories and compares
# everything they write, byte for byte.
#
#   bench/compare_outputs.sh OLD_RILLEX NEW_RILLEX [DATA_FOLDER]
#
# DATA_FOLDER (default build/bench-data) holds the working directories that
# bench/run_converter.sh writes (uniform/, mixed/); run that first. In each,
# both programs make a current-year run (clock at YEAR-12-15) and a past-year
# run (clock in the next year, the configuration of every download set), with
# the clock frozen; the console with the exit status, the logs and the five
# tables of each run are kept under a temporary folder and compared with diff.
set -euo pipefail
[ $# -ge 2 ] || { sed -n 2,11p "$0" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
data=$(realpath -m "${3:-$repo/build/bench-data}")
year=${YEAR:-2024}
export TZ=UTC LC_ALL=C
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for shape in uniform mixed; do
  work=$data/$shape/basins/bench
  [ -d "$work" ] || { echo "compare_outputs.sh: no $work (run bench/run_converter.sh)" >&2; exit 2; }
  cd "$work"
  {
    head -n 5 "${year}_flows.cfg"
    for d in "$data/$shape"/wsc/*/; do printf '..\\..\\wsc\\%s\\AB_\n' "$(basename "$d")"; done
  } >"${year}_all_sets.cfg"
  for kind in current past; do
    for which in old new; do
      if [ "$kind" = current ]; then
        clock="$year-12-15 12:00:00" cfg=${year}_flows.cfg
      else
        clock="$((year + 1))-02-01 12:00:00" cfg=${year}_all_sets.cfg
      fi
      rm -f runReport.txt wsc_info.txt temp.txt "wsc_problems reading.txt" strfw/*.tb0
      o=$out/$which/$shape-$kind
      mkdir -p "$o/strfw"
      bin=$old
      [ "$which" = new ] && bin=$new
      status=0
      faketime -f "@$clock x0" "$bin" "$cfg" </dev/null >"$o/console.txt" 2>&1 || status=$?
      echo "exit status $status" >>"$o/console.txt"
      cp runReport.txt wsc_info.txt temp.txt "wsc_problems reading.txt" "$o/"
      cp strfw/*.tb0 "$o/strfw/"
    done
  done
  rm -f runReport.txt wsc_info.txt temp.txt "wsc_problems reading.txt" strfw/*.tb0
done
if diff -r "$out/old" "$out/new"; then
  echo "identical: $(find "$out/new" -type f | wc -l) files, $(du -sh "$out/new" | cut -f1)"
else
  echo "compare_outputs.sh: the outputs differ" >&2
  exit 1
fi
