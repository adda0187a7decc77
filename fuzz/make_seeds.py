#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz corpora (fuzz/corpus/<target>/seed_*)
from the real WSC samples, the test inputs and the example watershed.
Inputs that the fuzzers found later (and regression inputs of fixed faults)
live beside the seeds and are not touched here."""
import os
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
SAMPLES = ROOT / "tests" / "Utilities" / "inputs" / "wsc_samples"
EXAMPLE = ROOT / "examples" / "watershed"


def put(target, name, data):
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    (d / ("seed_" + name)).write_bytes(data)


def head(path, lines):
    with open(path, "rb") as f:
        return b"".join(f.readline() for _ in range(lines))


def crlf(b):
    return b.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


WSC_HEADER = (b"\xef\xbb\xbf ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
              b"Discharge / D\xc3\xa9bit (cms),Grade,Symbol / Symbole,QA/QC\n")

# ---------------------------------------------------------------- downloads
samples = sorted(p for p in SAMPLES.glob("*.csv"))
for p in samples:
    size = p.stat().st_size
    put("download_record", p.stem + ".csv", p.read_bytes() if size < 8192 else head(p, 60))
peers = [l.split(" | ")[0] for l in (SAMPLES / "record_lines_from_peers.txt").read_text(
    encoding="utf-8").splitlines() if l and not l.startswith("#")]
for i, l in enumerate(peers):
    put("download_record", f"peer_{i}.csv", WSC_HEADER + l.encode() + b"\n")
for p in sorted(EXAMPLE.glob("wsc/*/*.csv"))[:4]:
    put("download_record", p.parent.name + "_" + p.name, head(p, 40))
shapes = {
    # rated station (05C prefix, 07 before 2021), midnight, 1 January, no offset,
    # a long record cut at 72, a letter in a number, a short record
    "rated": b"05CA002,2024-03-05T13:00:00-07:00,2.0,,,1,,,,\n"
             b"07AB001,2019-03-05T13:00:00-07:00,1.5,,,1,0,,,\n"
             b"05CA002,2024-03-05T14:00:00-07:00,,,,1,12000,,,1\n",
    "midnight": b"05BB001,2024-01-02T00:00:00-07:00,1.0,,,1,3.5,,,1\n"
                b"05BB001,2024-01-01T00:00:00-07:00,1.0,,,1,3.5,,,1\n"
                b"05BB001,2024-12-31T23:59:00-07:00,1.0,,,1,3.5,,,1\n",
    "no_offset": b"05BB001,2024-03-05T13:00:00,1.234,,,1,5.678,,,1\n",
    "long": b"05BB001,2024-03-05T13:00:00-07:00,1.234567890123,,,1,,,,,,,,,,,,,,,,,,,,,,"
            b"5.678,,,1\n",
    "letter": b"05BB001,2024-03-05T13:00:00-07:00,1.2x4,,,1,5.678,,,1\n",
    "short": b"05BB001,2024-03-05T13:00:00-07:00,1.234\n",
    "bad_date": b"05BB001,2024-13-40T99:00:00-07:00,1.0,,,1,3.5,,,1\n"
                b"05BB001,2024-00-00T00:00:00-07:00,1.0,,,1,3.5,,,1\n",
}
for k, v in shapes.items():
    put("download_record", k + ".csv", WSC_HEADER + v)
    put("download_record", k + "_crlf.csv", crlf(WSC_HEADER + v))

# ------------------------------------------------------------ free format
def items(kinds):
    code = {"i": 0, "r": 1, "d": 2, "t": 3 + 5 * 6, "s": 4}
    return bytes([len(kinds) - 1] + [code[k] for k in kinds])

lists = {
    "station": ("rrt", b"594100.0 5670300.0 05BB001"),
    "station_comma": ("rrt", b"594100.0,5670300.0 , '05BB 001'"),
    "config_label": ("tt", b"Projection     UTM"),
    "config_zone": ("ti", b"Zone           11"),
    "curve": ("trrrrr", b"05CA009   0.0  0.0  0.0  4.2  1.5"),
    "record": ("tiiiittttrtttr", b"05BB001 2024 03 05 13 00 00 07 00,1.234,,,1,5.678,,,1"),
    "null_items": ("iiii", b"1,,3,,"),
    "slash": ("irrt", b"7 2.5e3 / 9"),
    "continued": ("rrrrrr", b"1.0 2.0\n\n3.0\n4.0 5.0\n6.0"),
    "quotes": ("tt", b"\"a b\" 'it''s'"),
    "exponents": ("rdrd", b"1.0E3 -2.5d-2 +3.e1 .5"),
    "integers": ("iii", b"-2147483648 2147483647 +0"),
    "tb0_row": ("rrrrr", b"     -999.000     5.678    12.000     0.000 -1.5"),
}
for k, (kinds, rec) in lists.items():
    put("list_read", k, items(kinds) + rec)

# ------------------------------------------------------- parse utilities
tb0s = sorted((ROOT / "tests" / "tables" / "expected").glob("*.tb0")) + \
    sorted((ROOT / "tests" / "tables" / "inputs").glob("*.tb0"))
util_lines = [
    b"  :Name   Bow River  ", b":ColumnName\t05BB001\t05BH004", b"\"quoted phrase\" two words",
    b"\"\"", b"\"open quote and words", b"\"closed\"glued", b"-999.", b"+3.5", b"1.0E3", b"1,2",
    b"a/b/c/file.r2c", b"basin\\bow_shd.r2c", b"   ", b"\x1cpath\x1cname",
]
for i, l in enumerate(util_lines):
    put("parse_utilities", f"line_{i}", bytes([i * 7 % 25]) + l)

# ------------------------------------------------------------- tb0 tables
def expand_golden(path):
    out = []
    lines = path.read_bytes().split(b"\n")
    i = 0
    while i < len(lines):
        l = lines[i]
        if l.startswith(b"@@repeat ") and i + 1 < len(lines):
            out += [lines[i + 1]] * int(l[9:].strip(b"@"))
            i += 2
        else:
            out.append(l)
            i += 1
    return b"\n".join(out)

cases = ROOT / "tests" / "converter" / "cases"
tables = list(tb0s)
for case in ("current_year_march", "continuation_day2", "new_years_day"):
    p = cases / case / "expected" / "strfw_20240101_str.tb0"
    if p.exists():
        tables.append(p)
for p in tables:
    expected = p.is_relative_to(cases)
    data = expand_golden(p) if expected else p.read_bytes()
    if len(data) > 65536:
        data = b"\n".join(data.split(b"\n")[:400]) + b"\n"
    name = (p.parent.parent.name + "_" + p.name) if expected else p.name
    hdr = data.split(b":EndHeader")[0] if b":EndHeader" in data else data.split(b":endHeader")[0]
    put("tb0_header", name, hdr)
    put("read_tb0", name, data)
    put("read_tb0", "odd_" + name, data + (b"\n" if len(data) % 2 == 0 else b""))
    put("read_tb0", "crlf_" + name, crlf(data))
put("tb0_header", "attributes", b":FileType tb0  ASCII  EnSim 1.0\n:AttributeName 1 Flow\n"
    b":AttributeName Flow\n:FileType TB0 ascii\n:FileType tb0 binary\n:FileType tb0 xml\n"
    b":DeltaT 1\n:deltat 1.5\n:Zone x\n:FillFlag y\n:RoutingDeltaT 1\n:ColumnMetaData\n"
    b":ColumnName a b c\n:Elevation 1 2 3\n:ColumnUnits m m m\n:Coeff1 1 2 3\n"
    b":Coeff7 1 2 3\n:Value1 4 5 6\n:ColumnName \"a b\" c\n:EndColumnMetaData\n")

# -------------------------------------------------------------- stations
put("station_list", "example", (EXAMPLE / "basins" / "bow" / "flow_station_list.xyz").read_bytes())
BOW = EXAMPLE / "basins" / "bow"
put("station_list", "crlf", crlf((BOW / "flow_station_list.xyz").read_bytes()))
put("station_list", "trailing_blank", b"594100.0 5670300.0 05BB001\n1.0 2.0 05CA002\n\n")
put("station_list", "empty", b"")
put("station_list", "comma_quoted", b"1,2,'05BB001'\n3 , 4 , \"05 CA 002\"\n")
put("station_list", "long_id", b"1 2 05BB001EXTRA\n")

# ---------------------------------------------------------- configuration
cfg = (EXAMPLE / "basins" / "bow" / "2019_flows.cfg").read_bytes()
put("configuration", "example", cfg)
put("configuration", "example_crlf", crlf(cfg))
put("configuration", "cartesian", b"Projection Cartesian\nDeltaT 1\n:outputFile strfw\\x.tb0\n"
    b"..\\..\\dl\\20241231\\AB_\n")
put("configuration", "latlong", b"Projection LATLONG\nEllipsoid WGS84\nDeltaT 1\n"
    b":outputFile strfw\\x.tb0\n..\\..\\dl\\20240101\\AB_\n# comment\n")
put("configuration", "lambert_odd", b"Projection Lambert\nEllipsoid GRS80\nDeltaT 3\n"
    b":outputFile strfw\\x.tb0\n..\\..\\a\\20240101\\ON_\n..\\..\\b\\20240201\\ON_\n ")
put("configuration", "no_output", b"Projection UTM\nEllipsoid GRS80\nZone 11\nDeltaT 1\n"
    b"..\\..\\dl\\20240101\\AB_\n")
put("configuration", "short_entry", b"Projection X\nDeltaT 1\n:outputFile o.tb0\n..\\..\\a\n")
put("configuration", "merge", b"Projection X\nDeltaT 1\n:outputFile run.cfg\n"
    b"..\\..\\dl\\20240101\\AB_\n")

# ---------------------------------------------------------- rating curves
rc = (BOW / "strfw" / "wsc_data" / "rating_curve_coefficients.txt").read_bytes()
put("rating_curves", "example", rc)
put("rating_curves", "crlf", crlf(rc))
put("rating_curves", "heading_only", b"station c5 c4 c3 c2 c1\n")
put("rating_curves", "short_line", b"h\n05CA009 0 0 0 4.2\n07AA002 0 0 0.1 1.0 0.5\n")
put("rating_curves", "nine", b"h\n" + b"".join(b"05CA%03d 0 0 0 1 %d\n" % (i, i) for i in range(9)))
put("rating_curves", "empty", b"")

# ------------------------------------------------------------ yearly fill
def fill_cfg(n, ids):
    return (b"yearly fill configuration\n" + b"flowfile:   other.txt\n" + b"dailyflow:  flows.txt\n"
            + b"nstations %d\n" % n + b"stations " + b" ".join(ids) + b"\n")

def flow_file(hours, n):
    lines = [b"datetime   flows"]
    for k in range(1, hours + 1):
        lines.append(b"2023-01-01 %05d" % k + b"".join(b"%12.3f" % (k % 97 + j) for j in range(n)))
    return b"\n".join(lines) + b"\n"

put("yearly_fill", "full", fill_cfg(2, [b"05BB001", b"05CA002"]) + b"#####\n" + flow_file(8760, 2))
put("yearly_fill", "short", fill_cfg(2, [b"05BB001", b"05CA002"]) + b"#####\n" + flow_file(30, 2))
put("yearly_fill", "no_flows", fill_cfg(1, [b"05BB001"]))
put("yearly_fill", "implied",
    fill_cfg(1, [b"05BB001"]) + b"#####\nh\n2023-01-01 00001        1234\n")
put("yearly_fill", "eleven", fill_cfg(11, [b"05BB001"] * 11) + b"#####\nh\n")

# ------------------------------------------------------------- r2c
r2c = (ROOT / "tests" / "ensim" / "inputs" / "two_attributes.r2c").read_bytes()
put("r2c_data", "two_attributes", r2c)
put("r2c_data", "two_attributes_crlf", crlf(r2c))
put("r2c_data", "frames", b":FileType r2c ASCII\n:AttributeName 1 Rain\n:xCount 2\n:yCount 2\n"
    b":EndHeader\n:Frame 1 1 \"2024/05/01 03:00:00.000\"\n1 2\n3 4\n:EndFrame\n")
hdr = r2c.split(b":EndHeader")[0]
put("r2c_header", "two_attributes", hdr)
put("r2c_header", "shed", b":FileType r2c ASCII EnSim 1.0\n:NominalGridSize_AL 1000\n"
    b":ContourInterval 1\n:ElevConversion 1\n:ClassCount 5\n:NumRiverClasses 2\n"
    b":TotalNumOfGrids 100\n:NumGridsInBasin 90\n:DebugGridNo 1\n:SourceFileName a.map\n"
    b":InitHeatDeficit 0.5\n:Name Rain\n:AttributeUnits mm\n:Projection UTM\n:Zone 11\n"
    b":SurveyTime 12:00\n")
put("r2c_header", "frames", b":Frame 3 3 \"2024/05/01 03:00:00.000\"\n:Frame 1 2 2024/05/01\n"
    b":Frame 1 2 \"03:00\"\n2024/05/01 3:30\n2024/xx/01 03:00\n03:00\n12/31 4:5:6.7\n")

# ------------------------------------------------------------- events
put("event_param", "event", b":year 2024\n:month 5\n:day 1\n:hour 0\n:deltat_report 3\n"
    b":rainconvfactor 2.5\n:disaggregate 1e1\n:snwflg yes\n:kenueflg y\n:griddedwind w.r2c\n"
    b":basinfilename basin/bow_shd.r2c\n:parfilename \"basin/bow par.csv\"\n"
    b":pointprecip data/rain.tb0\n:climateNormalsDiff a.r2c\n:climatenormalsdiff b.r2c\n"
    b":noeventstofollow 0\n:year\n")
put("event_param", "unknown", b":year 2024\n:foo 1\n")
put("event_param", "bad_number", b":year 20x4\n")
