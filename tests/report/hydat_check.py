#!/usr/bin/env python3
"""rillex-report --hydat against an independent computation on the HYDAT extract.

    hydat_check.py RILLEX_REPORT TINYHYDAT.sqlite3 SCRATCH_FOLDER [RUNNER...]

The statistics of each calendar day come here straight from DLY_FLOWS through
Python's sqlite3 module and a type-7 quantile of its own. Two tables are
written: one ending on 15 June whose columns (all of 08MF005, 05AA008 and
stations HYDAT lacks) hold the statistics themselves, to check every class at
its boundaries, and one across 29 February 2024 whose page must carry the
statistics of every day. The text table's class column and the page's data
block are compared with what is computed here. RUNNER (e.g. a Wine wrapper)
goes before the program when given.
"""
import json
import os
import re
import sqlite3
import struct
import subprocess
import sys

report, hydat, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
runner = sys.argv[4:]
os.makedirs(scratch, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def quantile(v, p):
    h = (len(v) - 1) * p
    lo = int(h)
    return v[lo] if lo + 1 >= len(v) else v[lo] + (h - lo) * (v[lo + 1] - v[lo])


def leap(y):
    return y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)


def month_days(y, m):
    return 29 if m == 2 and leap(y) else [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1]


db = sqlite3.connect("file:%s?mode=ro" % hydat, uri=True)


def stats(station, month, day):
    """[min, P10, P25, median, P75, P90, max] of the day over the years, None under 10."""
    v = []
    for year, flow in db.execute(
            "SELECT YEAR, FLOW%d FROM DLY_FLOWS WHERE STATION_NUMBER = ? AND MONTH = ?" % day,
            (station, month)):
        if flow is not None and flow >= 0 and day <= month_days(year, month):
            v.append(flow)
    if len(v) < 10:
        return None
    v.sort()
    return [quantile(v, p) for p in (0, 0.1, 0.25, 0.5, 0.75, 0.9, 1)]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def expected_class(value, s):
    v = f32(value)
    lo, p10, p25, _, p75, p90, hi = (f32(x) for x in s)
    if v < lo: return "record low"
    if v < p10: return "much below"
    if v < p25: return "below"
    if v <= p75: return "normal"
    if v <= p90: return "above"
    if v <= hi: return "much above"
    return "record high"


def write_table(path, start, lines, columns):
    """columns: (name, x, y, [values]); None is missing."""
    with open(path, "w") as f:
        f.write(":FileType tb0 ASCII EnSim 1.0\n:Name HydatCheck\n:Projection LATLONG\n")
        f.write(":StartDate %s 00:00:00\n:DeltaT 1\n:ColumnMetaData\n" % start)
        f.write(":ColumnName %s\n" % " ".join(c[0] for c in columns))
        f.write(":ColumnLocationX %s\n" % " ".join(str(c[1]) for c in columns))
        f.write(":ColumnLocationY %s\n" % " ".join(str(c[2]) for c in columns))
        f.write(":EndColumnMetaData\n:EndHeader\n")
        for k in range(lines):
            f.write(" ".join("%.3f" % (c[3][k] if c[3][k] is not None else -999.0)
                             for c in columns) + "\n")


def run(*args):
    return subprocess.run(runner + [report] + list(args), capture_output=True, text=True)


def classes_of(text):
    """station -> class from the --text table (class sits between 'value' and 'flags')."""
    lines = text.splitlines()
    head = next(l for l in lines if l.startswith("station"))
    a, b = head.index("class"), head.index("flags")
    return {l[:12].strip(): l[a:b].strip() for l in lines[lines.index(head) + 1:]}


def data_block(page):
    html = open(page, encoding="utf-8").read()
    m = re.search(r'<script type="application/json" id="report-data">\s*(.*?)</script>', html, re.S)
    return json.loads(m.group(1))


# ---- classes at the boundaries: the last day is 15 June 2024 ----------------

columns, expected = [], {}
cases = [("08MF005", 6, 15), ("05AA008", 6, 15)]
for station, m, d in cases:
    s = stats(station, m, d)
    assert s, "%s has statistics on %d-%d" % (station, m, d)
    targets = [s[0] * 0.5, s[0], (s[0] + s[1]) / 2, s[1], s[2], s[3], s[4],
               s[4] + (s[5] - s[4]) / 2, s[5], s[6], s[6] * 1.5 + 1]
    for n, t in enumerate(targets):
        t = round(t, 3)
        name = "%s%c" % (station, "abcdefghijk"[n])
        # The first day anything; the 24 hours of the last day all t.
        columns.append((name, -120 + n * 0.1, 49 + len(expected) % 3, [1.0] * 24 + [t] * 24))
        expected[name] = expected_class(t, s)
# Exactly P25 and exactly P75 of 08MF005 (89 years: both are order statistics).
s = stats("08MF005", 6, 15)
check(expected["08MF005e"] == "normal" and expected["08MF005g"] == "normal",
      "P25 and P75 of 08MF005 on 15 June are written exactly and are normal")
check(round(s[2], 3) == s[2] and round(s[4], 3) == s[4], "P25 and P75 exact in 3 decimals")
for name, cls in [("05HD008", "short record"), ("08NE102", "not in HYDAT"),
                  ("99ZZ999", "not in HYDAT")]:
    columns.append((name, -110.0, 50.0, [2.0] * 48))
    expected[name] = cls
# No value in the last 24 hours.
columns.append(("08MF005z", -121.0, 49.5, [5000.0] * 20 + [None] * 28))
expected["08MF005z"] = "-"
table = os.path.join(scratch, "june.tb0")
write_table(table, "2024/06/14", 48, columns)
r = run(table, "--hydat", hydat, "--text")
check(r.returncode in (0, 3), "--text status %d: %s" % (r.returncode, r.stderr))
got = classes_of(r.stdout.replace("\r", ""))
for name, cls in expected.items():
    check(got.get(name) == cls, "%s: class %r, expected %r" % (name, got.get(name), cls))
words = set(expected.values())
for w in ["record low", "much below", "below", "normal", "above", "much above", "record high",
          "short record", "not in HYDAT", "-"]:
    check(w in words, "the cases reach the class %r" % w)

# ---- the page's statistics across 29 February 2024 -------------------------

days = [(2, 27), (2, 28), (2, 29), (3, 1)]
names = ["08MF005", "05AA008", "05HD008", "08NM083"]
columns = [(n, -120 + i, 49.0, [10.0 + i] * 96) for i, n in enumerate(names)]
table = os.path.join(scratch, "leap.tb0")
write_table(table, "2024/02/27", 96, columns)
page = os.path.join(scratch, "leap.html")
r = run(table, "--hydat", hydat, "-o", page, "--days", "0")
check(r.returncode == 0, "page status %d: %s" % (r.returncode, r.stderr))
data = data_block(page)
check(len(data["bands"]) == len(names), "one band list per station")
for i, n in enumerate(names):
    for k, (m, d) in enumerate(days):
        want, have = stats(n, m, d), data["bands"][i][k]
        if want is None:
            check(have is None, "%s %d-%d: no statistics expected, page has %r" % (n, m, d, have))
            continue
        ok = have is not None and all(abs(a - b) <= 1e-6 * max(1.0, abs(b)) for a, b in
                                      zip(have, want))
        check(ok, "%s %d-%d: page %r, computed %r" % (n, m, d, have, want))
check(stats("08MF005", 2, 29) is not None and stats("08MF005", 2, 29) != stats("08MF005", 2, 28),
      "29 February has statistics of its own")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("rillex-report --hydat agrees with the independent computation (%d classes, %d station-days)"
      % (len(expected), len(names) * len(days)))
