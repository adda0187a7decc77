#!/usr/bin/env bash
# Long local fuzz runs: every target (or those named) for RUNS executions
# (default ten million), two at a time, in the fast build without the
# sanitizers (build-fuzz/fast/). New inputs go to build-fuzz/long/<target>/;
# a finding is saved under build-fuzz/long/findings/. At the end each run's
# new inputs that add coverage are merged into fuzz/corpus/<target>/, and the
# corpora are replayed under the sanitizers (build-asan/, scripts/test_hardening.sh
# builds it) so that nothing found in the fast build goes unchecked.
#   scripts/fuzz_long.sh [target...]     RUNS=N JOBS=N
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
install_packages "${build_packages[@]}" libgtest-dev libgmock-dev clang libclang-rt-14-dev
runs=${RUNS:-10000000}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
out=build-fuzz/long

CXX=clang++ cmake -S . -B build-fuzz/fast -DCMAKE_BUILD_TYPE=Release -DRILLEX_FUZZ=ON \
  -DRILLEX_FUZZ_SANITIZE=OFF -DRILLEX_TESTS=OFF >/dev/null
cmake --build build-fuzz/fast -j"$jobs"
mkdir -p "$out/findings" "$out/logs"
if [[ $# -gt 0 ]]; then targets="$*"; else targets=$(cd fuzz/corpus && ls -d -- */ | tr -d /); fi

run_one() {
  local t=$1 runs=$2 out=$3
  mkdir -p "$out/$t"
  if ! "build-fuzz/fast/fuzz/fuzz_$t" -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/findings/$t-" \
      "$out/$t" "fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1; then
    echo "FUZZ FINDING in $t:"; tail -40 "$out/logs/$t.log"; return 1
  fi
  local log=$out/logs/$t.log cov
  cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' | tail -1)
  echo "$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs in $cov," \
       "$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}') runs/s"
}
export -f run_one
status=0
# shellcheck disable=SC2086
echo $targets | tr ' ' '\n' |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$runs" "$out" || status=1

for t in $targets; do
  "build-fuzz/fast/fuzz/fuzz_$t" -merge=1 "fuzz/corpus/$t" "$out/$t" >"$out/logs/$t.merge.log" 2>&1
  echo "$t: $(grep -oE 'MERGE-OUTER: [0-9]+ new files' "$out/logs/$t.merge.log") in fuzz/corpus/$t"
done

if [[ -x build-asan/fuzz/rillex_fuzz_replay ]]; then
  cmake --build build-asan -j"$jobs" --target rillex_fuzz_replay
  for t in $targets; do
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
      build-asan/fuzz/rillex_fuzz_replay "$t" "fuzz/corpus/$t" || status=1
  done
else
  echo "no sanitizer build: run scripts/test_hardening.sh to replay the corpora" \
       "under the sanitizers"
fi
exit $status
