#!/usr/bin/env python3
"""Writes a large, realistic watershed working directory for timing the converter.

    make_workdir.py OUTPUT [STATIONS] [YEAR] [CLOCK_DATE]

OUTPUT/basins/bench is the working directory (station list, "<YEAR>_flows.cfg",
rating-curve table); the downloads lie two folders up, in OUTPUT/wsc/<CCYYMMDD>/,
as the configuration's entry "..\\..\\wsc\\<YEAR>0101\\AB_" names them.

With the clock at CLOCK_DATE (default YEAR-12-15) a run for YEAR reads one
download set per first of the month (January 1 from the configuration, the
others added by the converter) plus today's: 13 sets in December. Every download
holds the 30 days of 5-minute readings (8640 records) before its download date,
in the WSC real-time layout: a header line beginning with a UTF-8 byte-order mark
and a blank, then lines like

    05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678,,,1

Stations whose ids begin with 05C report levels only and are rated by their
curves; now and then a discharge is empty (not yet computed). A station reports
the same value for the same time in every download that covers it, as the real
feed does. Deterministic: the same arguments give the same bytes.
"""
import math
import os
import sys
from datetime import date, datetime, timedelta

HEADER = ("\ufeff ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
          "Discharge / D\u00e9bit (cms),Grade,Symbol / Symbole,QA/QC")
OFFSET = "-07:00"
READINGS = 30 * 288  # 30 days of 5-minute readings
# Sub-basins the ids are drawn from; every fifth station is a level-only 05C station.
FLOW_BASINS = ["05AA", "05AB", "05AD", "05BB", "05BE", "05BH", "05BL", "05DA", "05DB", "05DF"]
RATED_BASINS = ["05CA", "05CB", "05CC", "05CE"]


def stations(count):
    """(id, x, y, rated, base flow, base level) of each station, ids unique."""
    out = []
    for i in range(count):
        rated = i % 5 == 2
        basins = RATED_BASINS if rated else FLOW_BASINS
        sid = f"{basins[i % len(basins)]}{1 + i // len(basins):03d}"
        x = 500000.0 + 1234.5 * (i % 37)
        y = 5600000.0 + 2345.5 * (i % 41)
        flow = 2.0 + (i * 7919 % 400) / 4.0      # 2 .. 102 m3/s
        level = 0.5 + (i * 104729 % 300) / 100.0  # 0.5 .. 3.5 m
        out.append((sid, x, y, rated, flow, level))
    return out


def noise(k, t):
    """Deterministic jitter in [-1, 1) from a station number and a reading number."""
    h = (k * 2654435761 + t * 40503) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 2246822519) & 0xFFFFFFFF
    h ^= h >> 13
    return h / 2147483648.0 - 1.0


def readings(end, epoch):
    """The time stamps of the 30 days before end, with the reading number since
    the epoch and the seasonal and daily factors of each (shared by all stations)."""
    start = end - timedelta(days=30)
    first = int((start - epoch).total_seconds()) // 300
    out = []
    step = timedelta(minutes=5)
    t = start
    for n in range(READINGS):
        r = first + n  # the same time gives the same values in every download
        doy = t.timetuple().tm_yday
        season = 1.0 + 0.6 * math.sin(2 * math.pi * (doy - 100) / 365.0)
        daily = 1.0 + 0.05 * math.sin(2 * math.pi * (r % 288) / 288.0)
        out.append((t.strftime("%Y-%m-%dT%H:%M:%S") + OFFSET, r, season, daily))
        t += step
    return out


def write_download(path, k, station, times):
    sid, _, _, rated, flow0, level0 = station
    lines = [HEADER]
    append = lines.append
    for stamp, r, season, daily in times:
        j = noise(k, r)
        level = level0 * (0.9 + 0.1 * season) * daily * (1.0 + 0.002 * j)
        if rated or abs(j) > 0.995:  # level only, or the discharge not yet computed
            append(f"{sid},{stamp},{level:.3f},,,1,,,,")
        else:
            flow = flow0 * season * daily * (1.0 + 0.01 * j)
            append(f"{sid},{stamp},{level:.3f},,,1,{flow:.3f},,,1")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))
        f.write("\n")


def arguments(argv, usage, program):
    """OUTPUT [STATIONS] [YEAR] [CLOCK_DATE], as both generators take them, and
    the working directory OUTPUT/basins/bench, made with its strfw folders."""
    if len(argv) < 2 or len(argv) > 5:
        sys.exit(usage)
    out = argv[1]
    count = int(argv[2]) if len(argv) > 2 else 50
    year = int(argv[3]) if len(argv) > 3 else 2024
    clock = (datetime.strptime(argv[4], "%Y-%m-%d").date() if len(argv) > 4
             else date(year, 12, 15))
    if not 1 <= count <= 1899:
        sys.exit(f"{program}: the station count must lie between 1 and 1899")
    work = os.path.join(out, "basins", "bench")
    os.makedirs(os.path.join(work, "strfw", "wsc_data"), exist_ok=True)
    return out, count, year, clock, work


def write_configuration(work, year):
    """The configuration "<YEAR>_flows.cfg": UTM zone 11, hourly, one download
    entry (January 1), as both generators write it."""
    with open(os.path.join(work, f"{year}_flows.cfg"), "w", newline="\n") as f:
        f.write("Projection     UTM\nEllipsoid      GRS80\nZone           11\nDeltaT         1\n")
        f.write(f":outputFile   strfw\\{year}0101_str.tb0\n")
        f.write(f"..\\..\\wsc\\{year}0101\\AB_\n")


def main(argv):
    out, count, year, clock, work = arguments(argv, __doc__, "make_workdir.py")
    sta = stations(count)
    assert len({s[0] for s in sta}) == count, "station ids must be unique"
    with open(os.path.join(work, "flow_station_list.xyz"), "w", newline="\n") as f:
        for sid, x, y, *_ in sta:
            f.write(f"{x:.1f} {y:.1f} {sid}\n")
    write_configuration(work, year)
    with open(os.path.join(work, "strfw", "wsc_data", "rating_curve_coefficients.txt"), "w",
              newline="\n") as f:
        f.write("station   c5   c4   c3   c2   c1\n")
        for k, (sid, _, _, rated, _, _) in enumerate(sta):
            if rated:
                f.write(f"{sid}   0.0  0.0  0.05  {2.0 + k % 7 * 0.5:.1f}  {1.0 + k % 3:.1f}\n")

    # The first of every month of the year, and today when the clock is in that year.
    sets = [date(year, m, 1) for m in range(1, 13) if clock.year != year or m <= clock.month]
    if clock.year == year and clock not in sets:
        sets.append(clock)
    epoch = datetime(year - 1, 1, 1)
    for d in sets:
        folder = os.path.join(out, "wsc", d.strftime("%Y%m%d"))
        os.makedirs(folder, exist_ok=True)
        times = readings(datetime(d.year, d.month, d.day), epoch)
        for k, st in enumerate(sta):
            write_download(os.path.join(folder, f"AB_{st[0]}_daily_hydrometric.csv"), k, st, times)


if __name__ == "__main__":
    main(sys.argv)
