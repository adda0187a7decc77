#!/usr/bin/env bash
# The report page in a real browser: converts the example watershed, writes its
# report with rillex-report, and the reports of the HYDAT extract's stations with
# --hydat in June and in January (ice), and checks them in headless Chromium (Debian package, installed as
# root when missing). The screenshots land in build/report-test/report.png and
# hydat.png; --update-screenshot also copies them to docs/report.png and
# docs/report_hydat.png, the pictures in README and docs/report.md.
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
# With HYDAT: a table of the extract's stations.
hydat=(tests/report/inputs/hydat_stations.tb0 --hydat tests/report/inputs/tinyhydat.sqlite3)
"$build/rillex-report" "${hydat[@]}" -o "$out/hydat.html"
"$build/rillex-report" "${hydat[@]}" --text >"$out/hydat.txt" || [ $? -eq 3 ]
# January: a station in its ice season, one far from the others, one without a value.
january=(tests/report/inputs/hydat_january.tb0 --hydat tests/report/inputs/tinyhydat.sqlite3)
"$build/rillex-report" "${january[@]}" -o "$out/january.html"
"$build/rillex-report" "${january[@]}" --text >"$out/january.txt" || [ $? -eq 3 ]
python3 tests/report/browser_test.py "$out/report.html" "$out/report.txt" "$out/report.png" \
  "$out/hydat.html" "$out/hydat.txt" "$out/hydat.png" \
  "$out/january.html" "$out/january.txt" "$out/january.png"
if [ "${1:-}" = --update-screenshot ]; then
  mkdir -p docs && cp "$out/report.png" docs/report.png && cp "$out/hydat.png" docs/report_hydat.png
  cp "$out/january.png" docs/report_january.png
  echo "docs/report.png, docs/report_hydat.png and docs/report_january.png updated"
fi
