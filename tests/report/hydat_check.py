#!/usr/bin/env python3
"""rillex-report --hydat against an independent computation on the HYDAT extract.

    hydat_check.py RILLEX_REPORT TINYHYDAT.sqlite3 SCRATCH_FOLDER [RUNNER...]

The statistics of each calendar day come here straight from DLY_FLOWS through
Python's sqlite3 module and a type-7 quantile of its own: the values of every
year with one that day (29 February: those of 28 and 29 February together,
its years counted once each), none under 20 years; the day's ice share from
the flow symbols (B) of the 7 days centred on the day (a 365-day year, 29
February counted as 28 February); the percentile of a flow found by
bisection on the quantile, its percent of the median, and the median and
highest of the annual peaks. Tables are written: one ending on 15 June and one on
16 June at 05:00 (whose 24 hours lie mostly on 15 June) whose columns (all of
08MF005, 05AA008 and stations HYDAT lacks or holds no flows of) hold the
statistics themselves, to check every class at its boundaries; winter days
whose class may carry the ice mark; and one across 29 February 2024 whose
page must carry the statistics of every day. The text table's columns (read by their heads) and the page's data block are
compared with what is computed here. RUNNER (e.g. a Wine wrapper) goes before the program when
given.
"""
import json
import math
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
COLUMNS = [c[0] for c in db.execute("SELECT * FROM DLY_FLOWS LIMIT 0").description]


def day_values(station, month, day):
    """[(year, flow, symbol)] of the valid flows of one day of the month."""
    out = []
    for year, flow, symbol in db.execute(
            "SELECT YEAR, FLOW%d, FLOW_SYMBOL%d FROM DLY_FLOWS WHERE STATION_NUMBER = ? "
            "AND MONTH = ?" % (day, day), (station, month)):
        if flow is not None and flow >= 0 and day <= month_days(year, month):
            out.append((year, flow, symbol))
    return out


def day_record(station, month, day):
    """(years, values, ice share) of a calendar day; 29 February pools 28 February."""
    v = day_values(station, month, day)
    if (month, day) == (2, 29):
        v += day_values(station, 2, 28)
    years = len({y for y, _, _ in v})
    ice = sum(1 for _, _, sym in v if sym == "B") / len(v) if v else 0
    return years, sorted(f for _, f, _ in v), ice


MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def day_365(m, d):
    """The day of a 365-day year (0..364); 29 February counts as 28 February."""
    return sum(MONTH_DAYS[:m - 1]) + min(d, 28 if m == 2 else d) - 1


def ice_season(station, m, d):
    """At least half of the flows of the 7 days centred on the day carry B."""
    centre = day_365(m, d)
    window = {(centre + k) % 365 for k in range(-3, 4)}
    flows = ice = 0
    for row in db.execute("SELECT * FROM DLY_FLOWS WHERE STATION_NUMBER = ?", (station,)):
        r = dict(zip(COLUMNS, row))
        for day in range(1, month_days(r["YEAR"], r["MONTH"]) + 1):
            f = r["FLOW%d" % day]
            if f is None or f < 0 or day_365(r["MONTH"], day) not in window:
                continue
            flows += 1
            ice += r["FLOW_SYMBOL%d" % day] == "B"
    return flows > 0 and 2 * ice >= flows


def percentile(value, s, v):
    """The p (0..100) at which the type-7 quantile of v is value, found by
    bisection (the middle of a flat run), never across a class edge; None
    outside the record."""
    x = f32(value)
    if x < v[0] or x > v[-1]:
        return None
    def bisect(below):  # the p where below(quantile(p)) stops holding
        lo, hi = 0.0, 1.0
        for _ in range(60):
            mid = (lo + hi) / 2
            if below(quantile(v, mid)):
                lo = mid
            else:
                hi = mid
        return lo
    low = bisect(lambda q: q < x)    # the least p whose quantile reaches x
    high = bisect(lambda q: q <= x)  # the greatest p whose quantile is not past x
    p = 100 * (low + high) / 2
    span = {"much below": (0, 10), "below": (10, 25), "normal": (25, 75), "above": (75, 90),
            "much above": (90, 100)}[expected_class(value, s)]
    return min(max(int(math.floor(p + 0.5)), span[0]), span[1])


def three_figures(x):
    """A derived flow as the report writes it: 3 significant figures, grouped."""
    if x == 0:
        return "0"
    unit = 10 ** (math.floor(math.log10(abs(x))) - 2)
    r = math.floor(x / unit + 0.5) * unit
    return "{:,.{}f}".format(r, max(0, 2 - math.floor(math.log10(abs(r)))))


def floods(station):
    """(median peak, 'highest (year)') of the annual instantaneous flow peaks."""
    peaks = {}
    for year, peak in db.execute(
            "SELECT YEAR, PEAK FROM ANNUAL_INSTANT_PEAKS WHERE STATION_NUMBER = ? AND "
            "DATA_TYPE = 'Q' AND PEAK_CODE = 'H' AND PEAK >= 0", (station,)):
        peaks[year] = max(peaks.get(year, peak), peak)
    if not peaks:
        return "-", "-"
    top = max(peaks.values())
    year = min(y for y, p in peaks.items() if p == top)
    median = three_figures(quantile(sorted(peaks.values()), 0.5)) if len(peaks) >= 20 else "-"
    return median, "%s (%d)" % (three_figures(top), year)


def stats(station, month, day, min_years=20):
    """[min, P10, P25, median, P75, P90, max] of the day over the years, None under min_years."""
    years, v, _ = day_record(station, month, day)
    if years < min_years:
        return None
    return [quantile(v, p) for p in (0, 0.1, 0.25, 0.5, 0.75, 0.9, 1)]


def record_years(station):
    """'first-last' year of the rows with a valid flow, '-' without."""
    years = set()
    for row in db.execute("SELECT * FROM DLY_FLOWS WHERE STATION_NUMBER = ?", (station,)):
        r = dict(zip([c[0] for c in db.execute("SELECT * FROM DLY_FLOWS LIMIT 0").description],
                     row))
        if any(r["FLOW%d" % d] is not None and r["FLOW%d" % d] >= 0
               for d in range(1, month_days(r["YEAR"], r["MONTH"]) + 1)):
            years.add(r["YEAR"])
    return "%d-%d" % (min(years), max(years)) if years else "-"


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


def cells_of(text):
    """station -> {column head: cell} from the --text table, whose cells stand
    two blanks or more apart."""
    lines = text.splitlines()
    head = next(l for l in lines if l.startswith("station"))
    heads = re.split(r" {2,}", head.strip())
    return {l.split()[0]: dict(zip(heads, re.split(r" {2,}", l.strip())))
            for l in lines[lines.index(head) + 1:] if l.strip() and not l.startswith("ice season")}


def columns_of(text):
    """station -> (class, years, record) from the --text table."""
    return {n: (c.get("class"), c.get("years"), c.get("record")) for n, c in cells_of(text).items()}


def data_block(page):
    html = open(page, encoding="utf-8").read()
    m = re.search(r'<script type="application/json" id="report-data">\s*(.*?)</script>', html, re.S)
    return json.loads(m.group(1))


# ---- classes at the boundaries: the class day is 15 June 2024 ---------------

columns, expected, figures = [], {}, {}
cases = [("08MF005", 6, 15), ("05AA008", 6, 15)]
for station, m, d in cases:
    s = stats(station, m, d)
    years = str(day_record(station, m, d)[0])
    assert s, "%s has statistics on %d-%d" % (station, m, d)
    targets = [s[0] * 0.5, s[0], (s[0] + s[1]) / 2, s[1], s[2], s[3], s[4],
               s[4] + (s[5] - s[4]) / 2, s[5], s[6], s[6] * 1.5 + 1]
    for n, t in enumerate(targets):
        t = round(t, 3)
        name = "%s%c" % (station, "abcdefghijk"[n])
        # The first hours anything; the 24 hours up to the last line all t.
        columns.append((name, -120 + n * 0.1, 49 + len(expected) % 3, t))
        expected[name] = (expected_class(t, s), years, record_years(station))
        v = day_record(station, m, d)[1]
        p = percentile(t, s, v)
        where = "below the record" if f32(t) < v[0] else "above the record" if p is None else str(p)
        figures[name] = {"24 h mean": three_figures(f32(t)), "percentile": where,
                         "% median": str(int(math.floor(100 * f32(t) / s[3] + 0.5))),
                         "median peak": floods(station)[0], "highest peak": floods(station)[1]}
# Exactly P25 and exactly P75 of 08MF005 (89 years: both are order statistics).
s = stats("08MF005", 6, 15)
check(expected["08MF005e"][0] == "normal" and expected["08MF005g"][0] == "normal",
      "P25 and P75 of 08MF005 on 15 June are written exactly and are normal")
check(round(s[2], 3) == s[2] and round(s[4], 3) == s[4], "P25 and P75 exact in 3 decimals")
hd = day_record("05HD008", 6, 15)[0]
check(0 < hd < 20, "05HD008 has a short record on 15 June")
for name, cls in [("05HD008", ("short record (%d year%s)" % (hd, "s" * (hd != 1)), str(hd),
                              record_years("05HD008"))),
                  ("08NE102", ("levels only in HYDAT", "-", "-")),
                  ("99ZZ999", ("not in HYDAT", "-", "-"))]:
    columns.append((name, -110.0, 50.0, 2.0))
    expected[name] = cls
words = set(e[0] for e in expected.values()) | {"-"}
check(any(r[0] == "08NE102" for r in db.execute(
    "SELECT STATION_NUMBER FROM STN_DATA_RANGE WHERE DATA_TYPE = 'H'")),
      "08NE102 has water levels in HYDAT")
for w in ["record low", "much below", "below", "normal", "above", "much above", "record high",
          "not in HYDAT", "levels only in HYDAT", "-"]:
    check(w in words, "the cases reach the class %r" % w)
# Ending at 23:00 on 15 June, and at 05:00 on 16 June: 18 of the 24 hours on
# 15 June, so its statistics hold.
for lines in (48, 54):
    cols = [(n, x, y, [1.0] * (lines - 24) + [t] * 24) for n, x, y, t in columns]
    # No value in the last 24 hours.
    cols.append(("08MF005z", -121.0, 49.5, [5000.0] * (lines - 28) + [None] * 28))
    table = os.path.join(scratch, "june%d.tb0" % lines)
    write_table(table, "2024/06/14", lines, cols)
    r = run(table, "--hydat", hydat, "--text")
    check(r.returncode in (0, 3), "--text status %d: %s" % (r.returncode, r.stderr))
    got = columns_of(r.stdout.replace("\r", ""))
    check(got.get("08MF005z", ("",))[0] == "-", "no value in the 24 hours: %r" % (got.get("08MF005z"),))
    for name, want in expected.items():
        check(got.get(name) == want, "%d lines, %s: %r, expected %r" % (lines, name, got.get(name), want))
    cells = cells_of(r.stdout.replace("\r", ""))
    for name, want in figures.items():
        have = {k: cells.get(name, {}).get(k) for k in want}
        check(have == want, "%d lines, %s: %r, expected %r" % (lines, name, have, want))

# ---- the ice season: winter days of 05AA008 and 08MF005 ---------------------

ice_cases = 0
# (class day, table start, lines): the last of 6 lines, at 05:00 on 1 April, is
# set against 31 March, a month the chart window does not hold.
# 11 December and 7 March: in 05AA008's one season (27 November to 8 March),
# although under half of their own day's flows carry B; the season's first
# and last days and the days beside them.
for m, d, start, lines in [(1, 15, "2024/01/14", 48), (2, 29, "2024/02/28", 48),
                           (12, 1, "2023/11/30", 48), (4, 1, "2024/03/31", 48),
                           (3, 31, "2024/04/01", 6), (12, 11, "2023/12/10", 48),
                           (3, 7, "2024/03/06", 48), (3, 9, "2024/03/08", 48),
                           (3, 8, "2024/03/07", 48), (11, 26, "2023/11/25", 48),
                           (11, 27, "2023/11/26", 48)]:
    cols, want = [], {}
    for n, station in enumerate(["05AA008", "08MF005"]):
        s = stats(station, m, d)
        if not s:
            continue
        ice = ice_season(station, m, d)
        median = round(s[3], 3)
        cols.append((station, -120 + n, 49.0, [median] * lines))
        want[station] = expected_class(median, s) + (", ice season" if ice else "")
        ice_cases += ice
    table = os.path.join(scratch, "winter%d%02d.tb0" % (m, d))
    write_table(table, start, lines, cols)
    r = run(table, "--hydat", hydat, "--text")
    got = columns_of(r.stdout.replace("\r", ""))
    for station, cls in want.items():
        check(got.get(station, ("",))[0] == cls,
              "%d-%d %s: %r, expected %r" % (m, d, station, got.get(station), cls))
check(ice_cases > 0, "some winter day is in the ice season")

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
      "29 February has statistics of its own, from 28 and 29 February")
check(day_record("05AA008", 2, 29)[0] == len({y for y, _, _ in day_values("05AA008", 2, 28)} |
                                             {y for y, _, _ in day_values("05AA008", 2, 29)}),
      "29 February's years are the distinct years of 28 and 29 February")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("rillex-report --hydat agrees with the independent computation (%d classes, %d ice "
      "seasons, %d station-days)" % (2 * len(expected), ice_cases, len(names) * len(days)))
