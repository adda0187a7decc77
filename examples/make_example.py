#!/usr/bin/env python3
"""Writes the example watershed: a working directory basins/bow with its station
list, configuration and rating curve, and the WSC downloads of three download
dates two folders up (wsc/<date>/), as the configuration's entries name them.
Deterministic: the files it writes are committed."""
import math
import os
import random
from datetime import datetime, timedelta

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "watershed")
YEAR = 2019
HEADER = ("\ufeff ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
          "Discharge / D\u00e9bit (cms),Grade,Symbol / Symbole,QA/QC")

# id, x, y (UTM zone 11 metres), offset, kind, base flow, base level
STATIONS = [
    ("05BB001", 594100.0, 5670300.0, "-07:00", "flow", 12.0, 1.10),
    ("05BH004", 705000.0, 5660000.0, "-07:00", "flow", 38.0, 1.55),
    ("05CA009", 590000.0, 5760000.0, "-07:00", "level", 0.0, 0.85),   # rated by its curve
    ("07AA002", 430000.0, 5870000.0, "-07:00", "both", 9.5, 2.40),    # rated before 2021
]
# Each set holds the 7 days before its download date.
SETS = ["20190301", "20190401", "20190501"]


def series(rng, base, day_of_year, minute):
    seasonal = 1.0 + 0.6 * math.sin(2 * math.pi * (day_of_year - 100) / 365.0)
    daily = 1.0 + 0.05 * math.sin(2 * math.pi * minute / 1440.0)
    return base * seasonal * daily * (1.0 + rng.uniform(-0.01, 0.01))


def write_download(path, station, end):
    sid, _, _, offset, kind, flow0, level0 = station
    rng = random.Random(sid + end.strftime("%Y%m%d"))
    lines = [HEADER]
    t = end - timedelta(days=7)
    while t < end:
        doy = t.timetuple().tm_yday
        minute = t.hour * 60 + t.minute
        level = series(rng, level0, doy, minute)
        stamp = t.strftime("%Y-%m-%dT%H:%M:%S") + offset
        gap = rng.random() < 0.01  # a missing reading now and then
        if gap:
            t += timedelta(minutes=5)
            continue
        if kind == "level":
            lines.append(f"{sid},{stamp},{level:.3f},,,1,,,,")
        else:
            flow = series(rng, flow0, doy, minute)
            empty = rng.random() < 0.02  # discharge not yet computed
            q = "" if empty else f"{flow:.3g}"
            qa = "" if empty else "1"
            lines.append(f"{sid},{stamp},{level:.3f},,,1,{q},,,{qa}")
        t += timedelta(minutes=5)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    work = os.path.join(ROOT, "basins", "bow")
    os.makedirs(os.path.join(work, "strfw", "wsc_data"), exist_ok=True)
    with open(os.path.join(work, "flow_station_list.xyz"), "w", newline="\n") as f:
        for sid, x, y, *_ in STATIONS:
            f.write(f"{x:.1f} {y:.1f} {sid}\n")
    with open(os.path.join(work, f"{YEAR}_flows.cfg"), "w", newline="\n") as f:
        f.write("Projection     UTM\n")
        f.write("Ellipsoid      GRS80\n")
        f.write("Zone           11\n")
        f.write("DeltaT         1\n")
        f.write(f":outputFile   strfw\\{YEAR}0101_str.tb0\n")
        for d in SETS:
            f.write(f"..\\..\\wsc\\{d}\\AB_\n")
    with open(os.path.join(work, "strfw", "wsc_data", "rating_curve_coefficients.txt"), "w",
              newline="\n") as f:
        f.write("station   c5   c4   c3   c2   c1\n")
        f.write("05CA009   0.0  0.0  0.0  4.2  1.5\n")
        f.write("07AA002   0.0  0.0  0.1  1.0  0.5\n")
    for d in SETS:
        end = datetime.strptime(d, "%Y%m%d")
        for st in STATIONS:
            path = os.path.join(ROOT, "wsc", d, f"AB_{st[0]}_daily_hydrometric.csv")
            write_download(path, st, end)


if __name__ == "__main__":
    main()
