#!/usr/bin/env python3
"""Writes the fetch benchmark's Datamart tree and watershed.

    make_fetch_tree.py OUT [STATIONS] [BYTES] [LIST_BYTES]

OUT/srv/ is a Datamart tree as the stand-in serves it: today/'s station list
and one download of about BYTES (default 500000) for each of STATIONS
(default 50) stations, 5-minute records of discharge. OUT/ws/basins/b/ is a
watershed of those stations whose configuration is for the current year, so
that rillex-fetch fetches into OUT/ws/wsc/<today>/. OUT/urls.txt lists the
same files as a curl configuration (url and output pairs, the station list
first), for the side-by-side run of curl. With LIST_BYTES the station list is
padded to about that size with short lines of other stations (the memory of a
run given a huge list).
"""
import datetime
import os
import sys

out = sys.argv[1]
stations = int(sys.argv[2]) if len(sys.argv) > 2 else 50
size = int(sys.argv[3]) if len(sys.argv) > 3 else 500_000
list_bytes = int(sys.argv[4]) if len(sys.argv) > 4 else 0
provinces = ["BC", "AB", "ON", "QC", "SK"]

header = ("ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
          "Discharge / Débit (cms),Grade,Symbol / Symbole,QA/QC\r\n")
ids = [f"0{1 + i % 9}{chr(65 + i % 26)}{chr(65 + (i // 26) % 26)}{i:03d}" for i in range(stations)]
srv = os.path.join(out, "srv", "today", "hydrometric")
os.makedirs(os.path.join(srv, "doc"), exist_ok=True)
with open(os.path.join(srv, "doc", "hydrometric_StationList.csv"), "w", encoding="utf-8-sig",
          newline="") as f:
    f.write("ID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire\r\n")
    for i, sid in enumerate(ids):
        f.write(f'{sid},"RIVER {i}, NEAR TOWN",{49 + i / 100:.4f},{-120 + i / 100:.4f},'
                f"{provinces[i % 5]},UTC-08:00\r\n")
    # Other stations (letters where the watershed's have digits), 15 bytes a line.
    written, i = f.tell(), 0
    while written < list_bytes:
        a, b, c = chr(65 + i % 26), chr(65 + (i // 26) % 26), chr(65 + (i // 676) % 26)
        line = f"{i % 100:02d}{b}{c}{a}{b}{c},,,,{provinces[i % 5]}\r\n"
        f.write(line)
        written += len(line)
        i += 1

start = datetime.datetime.now() - datetime.timedelta(days=30)
for i, sid in enumerate(ids):
    prov = provinces[i % 5]
    folder = os.path.join(srv, "csv", prov, "daily")
    os.makedirs(folder, exist_ok=True)
    lines = ["\ufeff " + header]
    total, k = len(header), 0
    while total < size:
        t = start + datetime.timedelta(minutes=5 * k)
        line = (f"{sid},{t:%Y-%m-%dT%H:%M:%S}-08:00,{1 + (k % 300) / 1000:.3f},,,1,"
                f"{10 + (k % 977) / 10:.1f},,,1\r\n")
        lines.append(line)
        total += len(line)
        k += 1
    with open(os.path.join(folder, f"{prov}_{sid}_daily_hydrometric.csv"), "w",
              encoding="utf-8", newline="") as f:
        f.write("".join(lines))

year = datetime.date.today().year
work = os.path.join(out, "ws", "basins", "b")
os.makedirs(os.path.join(work, "strfw", "wsc_data"), exist_ok=True)
with open(os.path.join(work, "flow_station_list.xyz"), "w") as f:
    for i, sid in enumerate(ids):
        f.write(f"{-120 + i / 100:.4f} {49 + i / 100:.4f} {sid}\n")
with open(os.path.join(work, f"{year}_flows.cfg"), "w", newline="") as f:
    f.write(f"Projection LATLONG\r\nEllipsoid WGS84\r\nDeltaT 1\r\n"
            f":outputFile strfw\\{year}0101_str.tb0\r\n..\\..\\wsc\\{year}0101\\BC_\r\n")

with open(os.path.join(out, "urls.txt"), "w") as f:
    f.write('url = "SOURCE/today/hydrometric/doc/hydrometric_StationList.csv"\n')
    f.write('output = "curl/hydrometric_StationList.csv"\n')
    for i, sid in enumerate(ids):
        prov = provinces[i % 5]
        f.write(f'url = "SOURCE/today/hydrometric/csv/{prov}/daily/{prov}_{sid}_daily_hydrometric.csv"\n')
        f.write(f'output = "curl/BC_{sid}_daily_hydrometric.csv"\n')
