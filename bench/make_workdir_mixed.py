#!/usr/bin/env python3
"""Writes a large watershed working directory whose downloads vary in shape.

    make_workdir_mixed.py OUTPUT [STATIONS] [YEAR] [CLOCK_DATE]

The same layout as make_workdir.py (OUTPUT/basins/bench is the working
directory, the downloads lie in OUTPUT/wsc/<CCYYMMDD>/), but the downloads are
not all alike, as real feeds and hand-edited files are not:

- line ends LF or CRLF, a header with or without a byte-order mark;
- 5-minute, 15-minute, hourly and irregular steps (from 1 to 23 minutes);
- re-sent records (an hour sent again later in the file with other values),
  blocks of records out of order, and gaps of hours and days;
- level-only stations rated by their curves (05C), level-only stations
  without a curve (logged but never stored), discharges now and then empty;
- files that hold records of a second station (the walk stores them in the
  column of the file's own station);
- levels and discharges of 1 to 5 decimals, and now and then a record of
  another shape (blanks around values, a quoted code, a zone east of
  Greenwich, a letter where a number belongs).

With the clock at CLOCK_DATE (default YEAR-12-15) a run for YEAR reads one
download set per first of the month plus today's: 13 sets in December; each
download covers the 30 days before its date. Deterministic: the same
arguments give the same bytes.
"""
import math
import os
import random
import sys
from datetime import date, datetime, timedelta

from make_workdir import arguments, write_configuration

HEADER = ("ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
          "Discharge / D\u00e9bit (cms),Grade,Symbol / Symbole,QA/QC")
FLOW_BASINS = ["05AA", "05AB", "05AD", "05BB", "05BE", "05BH", "05BL", "05DA", "05DB", "05DF"]
RATED_BASINS = ["05CA", "05CB", "05CC", "05CE"]
UNRATED_LEVEL_BASINS = ["07AA", "07BE"]  # level only, rated only before 2021: never stored


def stations(count):
    """(id, kind, base flow, base level, style) of each station, ids unique."""
    out = []
    for i in range(count):
        if i % 5 == 2:
            kind, basins = "rated", RATED_BASINS
        elif i % 17 == 9:
            kind, basins = "level", UNRATED_LEVEL_BASINS
        else:
            kind, basins = "flow", FLOW_BASINS
        sid = f"{basins[i % len(basins)]}{1 + i // len(basins):03d}"
        flow = 2.0 + (i * 7919 % 400) / 4.0
        level = 0.5 + (i * 104729 % 300) / 100.0
        rng = random.Random(i * 7 + 1)
        style = {
            "crlf": i % 3 == 0,
            "bom": i % 4 != 1,
            "step": [5, 5, 5, 15, 60, 0][i % 6],  # 0: irregular
            "decimals": (3, 3) if i % 7 else (rng.randint(1, 5), rng.randint(1, 5)),
            "resend": i % 4 == 3,
            "shuffle": i % 5 == 4,
            "gaps": i % 3 == 1,
            "second": i % 8 == 6,  # records of a second station in the file
        }
        out.append((sid, kind, flow, level, style))
    return out


def times_of(start, end, step, rng):
    """Reading times from start up to end."""
    out = []
    t = start
    while t < end:
        out.append(t)
        t += timedelta(minutes=step if step else rng.randint(1, 23))
    return out


def value_lines(sid, kind, flow0, level0, style, times, rng, offset):
    ld, fd = style["decimals"]
    lines = []
    for t in times:
        doy = t.timetuple().tm_yday
        season = 1.0 + 0.6 * math.sin(2 * math.pi * (doy - 100) / 365.0)
        daily = 1.0 + 0.05 * math.sin(2 * math.pi * (t.hour * 60 + t.minute) / 1440.0)
        j = rng.uniform(-1.0, 1.0)
        level = level0 * (0.9 + 0.1 * season) * daily * (1.0 + 0.002 * j)
        stamp = t.strftime("%Y-%m-%dT%H:%M:%S") + offset
        if kind != "flow" or rng.random() < 0.004:
            lines.append(f"{sid},{stamp},{level:.{ld}f},,,1,,,,")
        else:
            flow = flow0 * season * daily * (1.0 + 0.01 * j)
            grade = "B" if rng.random() < 0.01 else ""
            lines.append(f"{sid},{stamp},{level:.{ld}f},{grade},,1,{flow:.{fd}f},,,1")
    return lines


def odd(line, rng):
    """The record in another shape that the walk still reads (or reports)."""
    f = line.split(",")
    k = rng.randrange(5)
    if k == 0:
        return " , ".join(f)
    if k == 1:
        f[3] = "'A'"
        return ",".join(f)
    if k == 2:
        f[1] = f[1][:-6] + "+00:00"
        return ",".join(f)
    if k == 3:
        f[2] = f[2][:-1] + "x"  # an unreadable record: reported, and the run waits for Enter
        return ",".join(f)
    return line.replace(",,,1,", ",,,1, ", 1)


def download(station, second, end, rng):
    sid, kind, flow0, level0, style = station
    start = end - timedelta(days=30)
    times = times_of(start, end, style["step"], rng)
    if style["gaps"]:
        cut = set()
        for _ in range(6):
            a = rng.randrange(len(times))
            cut.update(range(a, a + rng.randint(3, 400)))
        times = [t for n, t in enumerate(times) if n not in cut]
    lines = value_lines(sid, kind, flow0, level0, style, times, rng, "-07:00")
    if style["resend"]:
        for _ in range(20):
            a = rng.randrange(len(lines))
            block = value_lines(sid, kind, flow0 * 1.1, level0, style, times[a:a + 12], rng,
                                "-07:00")
            lines[a + 12:a + 12] = block
    if style["shuffle"]:
        for _ in range(10):
            a = rng.randrange(max(1, len(lines) - 48))
            lines[a:a + 48] = lines[a + 24:a + 48] + lines[a:a + 24]
    if second is not None:
        sid2, kind2, flow2, level2, style2 = second
        other = value_lines(sid2, kind2, flow2, level2, style, times[::6], rng, "-07:00")
        at = rng.randrange(len(lines))
        lines[at:at] = other
    for _ in range(len(lines) // 2000):
        a = rng.randrange(len(lines))
        lines[a] = odd(lines[a], rng)
    return lines


def main(argv):
    out, count, year, clock, work = arguments(argv, __doc__, "make_workdir_mixed.py")
    sta = stations(count)
    assert len({s[0] for s in sta}) == count, "station ids must be unique"
    with open(os.path.join(work, "flow_station_list.xyz"), "w", newline="\n") as f:
        for i, (sid, *_) in enumerate(sta):
            f.write(f"{500000.0 + 1234.5 * (i % 37):.1f} {5600000.0 + 2345.5 * (i % 41):.1f} "
                    f"{sid}\n")
    write_configuration(work, year)
    with open(os.path.join(work, "strfw", "wsc_data", "rating_curve_coefficients.txt"), "w",
              newline="\n") as f:
        f.write("station   c5   c4   c3   c2   c1\n")
        for k, (sid, kind, *_) in enumerate(sta):
            if kind == "rated":
                f.write(f"{sid}   0.0  0.0  0.05  {2.0 + k % 7 * 0.5:.1f}  {1.0 + k % 3:.1f}\n")

    sets = [date(year, m, 1) for m in range(1, 13) if clock.year != year or m <= clock.month]
    if clock.year == year and clock not in sets:
        sets.append(clock)
    for d in sets:
        folder = os.path.join(out, "wsc", d.strftime("%Y%m%d"))
        os.makedirs(folder, exist_ok=True)
        for k, st in enumerate(sta):
            rng = random.Random(d.toordinal() * 4099 + k)
            second = sta[(k + 1) % count] if st[4]["second"] and count > 1 else None
            lines = download(st, second, datetime(d.year, d.month, d.day), rng)
            head = ("\ufeff" if st[4]["bom"] else "") + HEADER
            nl = "\r\n" if st[4]["crlf"] else "\n"
            with open(os.path.join(folder, f"AB_{st[0]}_daily_hydrometric.csv"), "w",
                      encoding="utf-8", newline="") as f:
                f.write(nl.join([head] + lines))
                f.write(nl)


if __name__ == "__main__":
    main(sys.argv)
