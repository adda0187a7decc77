#!/usr/bin/env bash
# The report page in a real browser: converts the example watershed, writes its
# report with rillex-report and checks it in headless Chromium (Debian package,
# installed as root when missing). The screenshot lands in
# build/report-test/report.png; --update-screenshot also copies it to
# docs/report.png, the picture in README.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install_packages.sh
install_packages "${build_packages[@]}" python3 chromium fonts-dejavu-core

build=${BUILD_DIR:-build}
out=$build/report-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target rillex rillex-report
rm -rf "$out" && mkdir -p "$out" && cp -r examples/watershed "$out/example"
(cd "$out/example/basins/bow" && ../../../../rillex 2019_flows.cfg </dev/null >/dev/null)
table=$out/example/basins/bow/strfw/20190101_str.tb0
"$build/rillex-report" "$table" -o "$out/report.html"
"$build/rillex-report" "$table" --text >"$out/report.txt" || [ $? -eq 3 ]
python3 tests/report/browser_test.py "$out/report.html" "$out/report.txt" "$out/report.png"
if [ "${1:-}" = --update-screenshot ]; then
  mkdir -p docs && cp "$out/report.png" docs/report.png
  echo "docs/report.png updated"
fi
