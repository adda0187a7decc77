#!/usr/bin/env bash
# Cuts the fuzz corpora to what earns its place. For each target (or those
# named) the seeds (seed_*, written by fuzz/make_seeds.py) and the regression
# inputs (regression_*, each named after the fault it guards) stay; of the
# inputs the fuzzers found, only a set that keeps the code coverage (the edges)
# of the whole corpus stays, chosen by libFuzzer's merge (-merge=1, counting
# edges only: with hit counts nearly every input counts) in the fast fuzz build
# (build-fuzz/fast/, as scripts/fuzz_long.sh makes it; FUZZ_BUILD names
# another). Prints each target's coverage before and after.
#   scripts/fuzz_minimise.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz/fast}
if [[ -z "${FUZZ_BUILD:-}" ]]; then
  source scripts/install_packages.sh
  install_packages "${build_packages[@]}" clang libclang-rt-14-dev
  CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRILLEX_FUZZ=ON \
    -DRILLEX_FUZZ_SANITIZE=OFF -DRILLEX_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)"
fi
if [[ $# -gt 0 ]]; then targets="$*"; else targets=$(cd fuzz/corpus && ls -d -- */ | tr -d /); fi

# "cov: N ft: M" of a folder of inputs, as the fuzzer counts them at start.
coverage() {
  "$build/fuzz/fuzz_$1" -runs=0 -timeout=10 -rss_limit_mb=2048 "$2" 2>&1 |
    grep -E 'INITED' | grep -oE 'cov: [0-9]+ ft: [0-9]+' | tail -1
}

for t in $targets; do
  dir=fuzz/corpus/$t
  before=$(coverage "$t" "$dir")
  found=$(mktemp -d)
  find "$dir" -maxdepth 1 -type f ! -name 'seed_*' ! -name 'regression_*' -exec mv -t "$found" {} +
  n_found=$(find "$found" -type f | wc -l)
  "$build/fuzz/fuzz_$t" -merge=1 -use_counters=0 -timeout=10 -rss_limit_mb=2048 "$dir" "$found" \
    >"$found.log" 2>&1 || { tail -20 "$found.log"; exit 1; }
  rm -rf "$found" "$found.log"
  kept=$(find "$dir" -maxdepth 1 -type f ! -name 'seed_*' ! -name 'regression_*' | wc -l)
  echo "$t: $before with $n_found found inputs; $(coverage "$t" "$dir") with $kept"
done
