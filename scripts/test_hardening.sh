#!/usr/bin/env bash
# Hardening checks (Debian, installs what is missing as root):
#  1. the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (no recovery: the first finding fails the test), build folder build-asan/;
#  2. the libFuzzer targets (clang), build folder build-fuzz/, each fuzzed for a short
#     time from its corpus fuzz/corpus/<target>/ (new inputs go to a scratch folder;
#     the saved corpus is not changed). RILLEX_FUZZ_SECONDS sets the time per target
#     (default 20); a finding is saved under build-fuzz/findings/ and fails the run.
# RILLEX_HARDENING_PARTS="suite fuzz" (the default) chooses the parts to run.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
install_packages "${build_packages[@]}" libgtest-dev libgmock-dev faketime clang libclang-rt-14-dev python3 openssl "${broker_test_packages[@]}"
jobs=$(nproc 2>/dev/null || echo 2)
parts=${RILLEX_HARDENING_PARTS:-suite fuzz}
# What faketime wrappers killed in earlier runs left behind would stop a later one.
python3 tests/support/stale_faketime.py

# 1. The test suite under the sanitizers.
if [[ " $parts " == *" suite "* ]]; then
start=$(date +%s)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRILLEX_SANITIZE=ON -DRILLEX_TESTS=ON
cmake --build build-asan -j"$jobs"
# verify_asan_link_order=0: the tests that run the program under faketime preload
# its library ahead of the sanitizer runtime. The broker's smoke test checks the
# test node itself, no program of ours, and runs in the plain suite only.
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:verify_asan_link_order=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -E listen_broker_smoke </dev/null
echo "sanitizer suite: $(( $(date +%s) - start )) s"
fi

# 2. A short fuzz of every target.
if [[ " $parts " == *" fuzz "* ]]; then
start=$(date +%s)
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DRILLEX_FUZZ=ON -DRILLEX_TESTS=OFF
cmake --build build-fuzz -j"$jobs"
seconds=${RILLEX_FUZZ_SECONDS:-20}
mkdir -p build-fuzz/findings build-fuzz/logs
targets=$(cd fuzz/corpus && ls -d -- */ | tr -d /)
fuzz_one() {
  local t=$1 seconds=$2 scratch
  scratch=$(mktemp -d)
  if ! "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-" \
      "$scratch" "fuzz/corpus/$t" >"build-fuzz/logs/$t.log" 2>&1; then
    echo "FUZZ FINDING in $t:"; tail -60 "build-fuzz/logs/$t.log"
    rm -rf "$scratch"; return 1
  fi
  local log=build-fuzz/logs/$t.log
  echo "$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs," \
       "$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' | tail -1)"
  rm -rf "$scratch"
}
export -f fuzz_one
# shellcheck disable=SC2086
echo $targets | tr ' ' '\n' | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds"
echo "fuzzing: $(( $(date +%s) - start )) s"
fi
