#!/usr/bin/env bash
# Installs what the tests need (Debian, as root), builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_packages.sh
install_packages "${build_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev gfortran faketime python3 openssl "${broker_test_packages[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
# What faketime wrappers killed in earlier runs left behind would stop a later one.
python3 tests/support/stale_faketime.py
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRILLEX_TESTS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The report page in a real browser (headless Chromium).
bash scripts/test_report.sh

# The same tests against the Windows build, under Wine.
bash scripts/test_windows.sh

# The Debian package and the Windows zip, made and checked (needs build/ and build-win/).
bash scripts/test_packages.sh

# The whole suite under the sanitizers, and a short fuzz of every fuzz target.
bash scripts/test_hardening.sh
