#!/usr/bin/env python3
"""Writes a full-size stand-in of HYDAT for the report benchmark.

    bench/make_hydat.py OUT.sqlite3 [STATIONS] [FIRST_YEAR] [LAST_YEAR]

HYDAT's layout (DLY_FLOWS with FLOW1..FLOW31 and their symbols, B on most
days of December to March, STATIONS, ANNUAL_INSTANT_PEAKS with each year's
peak, VERSION; no index, as HYDAT files may come) with a century of daily flows
(default 1925-2024) for each of STATIONS stations (default 1899) named as
bench/make_report_table.py names the table's columns. One row per station,
year and month, station after station as HYDAT holds them; the days past the
end of a month are NULL. Flows follow a yearly cycle around each station's
base flow with noise; the rows are made by SQLite itself, so that the file
(about 0.7 GB) is written in a minute or two.
"""
import os
import sqlite3
import sys


def station_names(n):
    return ["%02d%s%03d" % (1 + i % 12, "ABCDEFGHJK"[i % 10] + "B", i) for i in range(n)]


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1899
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 1925
    last = int(sys.argv[4]) if len(sys.argv) > 4 else 2024
    if os.path.exists(out):
        os.remove(out)
    db = sqlite3.connect(out)
    db.executescript("""
        PRAGMA journal_mode = OFF;
        PRAGMA synchronous = OFF;
        CREATE TABLE VERSION (Version TEXT, Date TEXT);
        INSERT INTO VERSION VALUES ('bench', '2024-12-31 00:00:00');
        CREATE TABLE STATIONS (STATION_NUMBER TEXT, STATION_NAME TEXT, PROV_TERR_STATE_LOC TEXT,
          REGIONAL_OFFICE_ID TEXT, HYD_STATUS TEXT, SED_STATUS TEXT, LATITUDE REAL,
          LONGITUDE REAL, DRAINAGE_AREA_GROSS REAL, DRAINAGE_AREA_EFFECT REAL, RHBN INTEGER,
          REAL_TIME INTEGER, CONTRIBUTOR_ID INTEGER, OPERATOR_ID INTEGER, DATUM_ID INTEGER);
    """)
    flows = "".join(", FLOW%d REAL, FLOW_SYMBOL%d TEXT" % (d, d) for d in range(1, 32))
    db.execute("CREATE TABLE DLY_FLOWS (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, "
               "FULL_MONTH INTEGER, NO_DAYS INTEGER, MONTHLY_MEAN REAL, MONTHLY_TOTAL REAL, "
               "FIRST_DAY_MIN INTEGER, MIN REAL, FIRST_DAY_MAX INTEGER, MAX REAL" + flows + ")")
    names = station_names(n)
    db.executemany("INSERT INTO STATIONS (STATION_NUMBER, STATION_NAME, PROV_TERR_STATE_LOC, "
                   "DRAINAGE_AREA_GROSS) VALUES (?, ?, 'BC', ?)",
                   [(s, "BENCH RIVER %d" % i, 10.0 + 37 * i) for i, s in enumerate(names)])
    # Helpers: station numbers with a base flow, years, months with their
    # length and a seasonal factor (spring freshet).
    db.execute("CREATE TEMP TABLE s (k INTEGER, number TEXT, base REAL)")
    db.executemany("INSERT INTO s VALUES (?, ?, ?)",
                   [(i, s, 2.0 + (i * 7919 % 400)) for i, s in enumerate(names)])
    db.execute("CREATE TEMP TABLE y (year INTEGER)")
    db.executemany("INSERT INTO y VALUES (?)", [(y,) for y in range(first, last + 1)])
    season = [0.3, 0.3, 0.4, 0.8, 1.8, 2.4, 1.6, 0.9, 0.6, 0.5, 0.4, 0.3]
    db.execute("CREATE TEMP TABLE m (month INTEGER, days INTEGER, f REAL)")
    db.executemany("INSERT INTO m VALUES (?, ?, ?)",
                   [(i + 1, [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][i], season[i])
                    for i in range(12)])
    # A flow for day d: base x season x (0.5 .. 1.5), rounded to 3 significant
    # figures as HYDAT's; NULL past the month's end.
    def day(d):
        length = "(m.days + (m.month = 2 AND y.year % 4 = 0 AND "\
                 "(y.year % 100 <> 0 OR y.year % 400 = 0)))"
        return ("CASE WHEN %d <= %s THEN round(s.base * m.f * (1.0 + (abs(random()) %% 1000) "
                "/ 1000.0 - 0.5), 3) END, %s" % (d, length, symbol))
    # Ice (B) on three days in four of December to March, as a northern river's.
    symbol = "CASE WHEN m.month IN (12, 1, 2, 3) AND abs(random()) % 4 > 0 THEN 'B' END"
    cols = ", ".join(day(d) for d in range(1, 32))
    # Station after station; within one, the loops run over years, then months.
    insert = ("INSERT INTO DLY_FLOWS SELECT s.number, y.year, m.month, 1, m.days, NULL, NULL, "
              "NULL, NULL, NULL, NULL, " + cols + " FROM s, y, m WHERE s.k = ?")
    for k in range(n):
        db.execute(insert, (k,))
    # Each year's instantaneous peak of each station (flows, highs), in the
    # freshet: the floods of record.
    db.execute("CREATE TABLE ANNUAL_INSTANT_PEAKS (STATION_NUMBER TEXT, DATA_TYPE TEXT, "
               "YEAR INTEGER, PEAK_CODE TEXT, PRECISION_CODE INTEGER, MONTH INTEGER, "
               "DAY INTEGER, HOUR INTEGER, MINUTE INTEGER, TIME_ZONE TEXT, PEAK REAL, "
               "SYMBOL TEXT)")
    db.execute("INSERT INTO ANNUAL_INSTANT_PEAKS SELECT s.number, 'Q', y.year, 'H', 8, 6, "
               "1 + abs(random()) % 30, 12, 0, 'MST', round(s.base * (2.4 + (abs(random()) "
               "% 1000) / 500.0), 3), NULL FROM s, y")
    db.commit()
    rows = db.execute("SELECT count(*) FROM DLY_FLOWS").fetchone()[0]
    db.close()
    print("%s: %d stations, %d-%d, %d rows of DLY_FLOWS, %.0f MB"
          % (out, n, first, last, rows, os.path.getsize(out) / 1048576))


if __name__ == "__main__":
    main()
