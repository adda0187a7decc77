#!/usr/bin/env python3
"""Writes a streamflow table of the converter's layout for the report benchmark.

    bench/make_report_table.py OUT.tb0 [STATIONS] [HOURS] [FILLED]

STATIONS columns (default 1899, the most the converter writes) of HOURS hourly
lines (default 8784, a leap year) from 2024-01-01 00:00, values in F11.3 as the
converter writes them. The first FILLED lines (default 8000) hold diurnal
hydrographs with 2 % of the hours missing at random, a few flat runs and jumps;
every 20th station stops two days early (stale); the lines after FILLED are
missing, as the hours after the last download are.
"""
import math
import random
import sys


def header(n):
    names = ["%02d%s%03d" % (1 + i % 12, "ABCDEFGHJK"[i % 10] + "B", i) for i in range(n)]
    cols = lambda fmt, vals: "".join(fmt % v for v in vals)
    return "\n".join([
        "#" * 40,
        ":FileType tb0  ASCII  EnSim 1.0",
        ":Application             TARNBECK",
        ":WrittenBy          make_report_table.py",
        ":Name               Benchmark",
        ":NoDataValue            -999.0",
        ":Projection         LATLONG",
        ":Ellipsoid          GRS80",
        ":StartDate          2024/01/01  00:00:00",
        ":deltaT                      1",
        ":UnitConversion            1.0000000",
        ":ColumnMetaData",
        "      :ColumnUnits     " + "   ".join(["cms      "] * n),
        "      :ColumnType      " + "   ".join(["float    "] * n),
        "      :ColumnName      " + "   ".join("%-9s" % s for s in names),
        "   :ColumnLocationX " + cols("%12.4f", (-120 + (i % 40) * 0.5 for i in range(n))),
        "   :ColumnLocationY " + cols("%12.4f", (45 + (i // 40) * 0.2 for i in range(n))),
        ":endHeader",
    ]) + "\n"


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1899
    hours = int(sys.argv[3]) if len(sys.argv) > 3 else 8784
    filled = int(sys.argv[4]) if len(sys.argv) > 4 else 8000
    rnd = random.Random(1899)
    base = [rnd.uniform(2, 400) for _ in range(n)]
    phase = [rnd.uniform(0, 6.3) for _ in range(n)]
    last = [filled - 48 if i % 20 == 7 else filled for i in range(n)]
    missing = "    -999.000"
    with open(out, "w") as f:
        f.write(header(n))
        for h in range(hours):
            season = 1 + 0.6 * math.sin(h / 8784 * 6.283)
            day = math.sin(h / 24 * 6.283)
            parts = [" " * 20]
            for i in range(n):
                if h >= last[i] or rnd.random() < 0.02:
                    parts.append(missing)
                elif i % 50 == 3 and filled - 300 <= h < filled - 270:
                    parts.append("%12.3f" % base[i])  # a stuck sensor: flat for 30 hours
                else:
                    v = base[i] * season * (1 + 0.1 * math.sin(h / 24 * 6.283 + phase[i]) * day)
                    if i % 50 == 11 and h == filled - 100:
                        v *= 3  # a jump
                    parts.append("%12.3f" % v)
            f.write("".join(parts) + "\n")


if __name__ == "__main__":
    main()
