#!/usr/bin/env bash
# Builds rillex and converts the bundled example watershed in a copy under build/,
# then writes the report of the streamflow table with rillex-report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install_packages.sh
install_packages "${build_packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target rillex rillex-report
rm -rf build/example && cp -r examples/watershed build/example
cd build/example/basins/bow
../../../rillex 2019_flows.cfg </dev/null
echo
echo "Outputs in build/example/basins/bow/strfw/"
# The report beside the table: strfw/20190101_str.html.
../../../rillex-report 'strfw\20190101_str.tb0' >/dev/null
echo "Report of the table: $PWD/strfw/20190101_str.html"
