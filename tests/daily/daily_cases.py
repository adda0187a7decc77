#!/usr/bin/env python3
"""End-to-end cases for rillex-daily: the real program, run day after day with
the clock set (faketime), against the Datamart stand-in of the fetch tests on
127.0.0.1.

  daily_cases.py --daily CMD [--converter CMD] [--only NAME]... [--keep]

CMD may be several words (e.g. "scripts/wine-run.sh build-win/rillex-daily.exe");
words naming existing files are made absolute. Each case builds its own
watershed in a temporary folder. Every download the stand-in serves holds the
30 days before its day, one record an hour, and each value tells its station
and its hour, so that a table shows which hours it holds. Prints
"PASS|FAIL name seconds" per case, then "N passed, M failed"; exits 1 on any
failure.
"""

import datetime as dt
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import cases  # noqa: E402
import stale_faketime  # noqa: E402
from cases import check, closed_port, stop_wine_server  # noqa: E402

STATIONS = ["08MF005", "05BB001", "02HC024", "01AD002"]
ZONE = "<-05>5"  # the watershed's clock: the downloads' offset, so local hours are the records' hours
EPOCH = dt.datetime(2026, 10, 1)
HEADER = ("ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
          "Discharge / D\u00e9bit (cms),Grade,Symbol / Symbole,QA/QC")


def value_of(k, when):
    """The discharge of station k at a time: its station and hour, readable back."""
    return (k + 1) * 10000 + int((when - EPOCH).total_seconds() // 3600)


def hour_of_value(v):
    k, h = divmod(round(v), 10000)
    return k - 1, EPOCH + dt.timedelta(hours=h)


def download(k, day):
    """The download of station k on `day` at 06:30: the 30 days before, hourly."""
    start = dt.datetime.combine(day - dt.timedelta(days=30), dt.time())
    end = dt.datetime.combine(day, dt.time(6))
    lines, t = [HEADER], start
    while t <= end:
        lines.append(f"{STATIONS[k]},{t:%Y-%m-%dT%H:%M:%S}-05:00,1.234,,,1,{value_of(k, t):.3f},,,1")
        t += dt.timedelta(hours=1)
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode()


def read_table(path):
    """{row: [values]} of a tb0 table's data lines (missing values left out as None)."""
    rows, data = {}, False
    for line in path.read_text().splitlines():
        if data and line.strip():
            rows[len(rows) + 1] = [None if float(x) < 0 else float(x) for x in line.split()]
        elif line.lower().startswith(":endheader"):
            data = True
    return rows


def hours_held(path):
    """{station: set of hours} whose value the table holds, from the values themselves."""
    held = {k: set() for k in range(len(STATIONS))}
    for values in read_table(path).values():
        for v in values:
            if v is not None:
                k, when = hour_of_value(v)
                held[k].add(when)
    return held


class Watershed:
    """A temporary watershed (ws/basins/b) beside its download root (ws/wsc)."""

    def __init__(self, suite, name, root=None):
        self.suite = suite
        self.dir = cases.temporary_folder(f"rillex-daily-{name}-") if root is None else root
        self.basin = self.dir / "ws" / "basins" / name
        self.wsc = self.dir / "ws" / "wsc"
        self.tree = self.dir / f"tree-{name}"
        (self.basin / "strfw" / "wsc_data").mkdir(parents=True)
        self.tree.mkdir()
        (self.basin / "flow_station_list.xyz").write_text("".join(f"-80.5 45.2 {s}\r\n" for s in STATIONS))
        (self.basin / "strfw" / "wsc_data" / "rating_curve_coefficients.txt").write_text("station c1\r\n")
        self.results = []

    def configuration(self, year, output=None, entry_date=None):
        output = output or f"strfw\\{year}0101_str.tb0"
        entry_date = entry_date or f"{year}0101"
        text = "\r\n".join(["Projection     LATLONG", "Ellipsoid      WGS84", "DeltaT         1",
                            f":outputFile   {output}", f"..\\..\\wsc\\{entry_date}\\ON_"]) + "\r\n"
        (self.basin / f"{year}_flows.cfg").write_text(text, newline="")

    def publish(self, day, missing=()):
        """Today's downloads on the stand-in for `day`, but those of `missing`."""
        shutil.rmtree(self.tree)
        folder = self.tree / "today" / "hydrometric" / "csv" / "ON" / "daily"
        folder.mkdir(parents=True)
        for k, sid in enumerate(STATIONS):
            if sid not in missing:
                (folder / f"ON_{sid}_daily_hydrometric.csv").write_bytes(download(k, day))

    def start(self, faults=None):
        return cases.start_standin(self.tree, self.dir, 120, faults=faults, tag=f"-{self.basin.name}",
                                   errors=False)

    def popen(self, command, args, day, time_of_day="06:30:00"):
        env = dict(os.environ, TZ=ZONE)
        if cases.under_wine(command):
            stop_wine_server()
        clock = stale_faketime.prefix(f"{day:%Y-%m-%d} {time_of_day}")
        # A session of its own: a kill reaches the program under faketime too.
        return subprocess.Popen(clock + command + list(args), cwd=self.basin, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def day(self, day, cfg_year=2026, missing=(), faults=None, unreachable=False, extra=()):
        """One morning's job: the stand-in serves the day's downloads, the job runs."""
        self.publish(day, missing)
        server, url = (None, f"http://127.0.0.1:{closed_port()}") if unreachable else self.start(faults)
        try:
            p = self.popen(self.suite.daily, [f"{cfg_year}_flows.cfg", "--source", url, *extra], day)
            out, err = p.communicate(timeout=120)
        finally:
            if server:
                cases.stop_standin(server)
        r = (p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"))
        self.results.append((day, r))
        return r

    def table(self, year):
        return self.basin / "strfw" / f"{year}0101_str.tb0"

    def describe(self):
        return "\n".join(f"--- {d} status {rc}\n{out[-1500:]}\n{err[-800:]}" for d, (rc, out, err) in self.results[-3:])


def days(first, last):
    d = first
    while d <= last:
        yield d
        d += dt.timedelta(days=1)


def last_hours_of(year):
    """The hours of 31 December the table's layout holds: 01:00 to 20:00 (its fixed shift of 4
    lines puts the rest past the year's last line)."""
    return {dt.datetime(year, 12, 31, h) for h in range(1, 21)}


def holds_all(ws, year, hours, what):
    held = hours_held(ws.table(year))
    for k, sid in enumerate(STATIONS):
        lost = sorted(hours - held[k])
        check(not lost, f"{what}: {sid} lacks {len(lost)} hours, from {lost[0] if lost else ''}\n" + ws.describe())


# --- the cases -------------------------------------------------------------

def case_turn(suite):
    """30 December to 3 January: the old year closed, the new one started."""
    ws = Watershed(suite, "turn")
    ws.configuration(2026)
    for d in days(dt.date(2026, 12, 30), dt.date(2027, 1, 3)):
        rc, out, err = ws.day(d)
        check(rc == 0, f"{d}: status {rc}\n" + ws.describe())
    check((ws.basin / "2027_flows.cfg").is_file(), "2027_flows.cfg was not written")
    cfg = (ws.basin / "2027_flows.cfg").read_bytes()
    check(cfg == (b"Projection     LATLONG\r\nEllipsoid      WGS84\r\nDeltaT         1\r\n"
                  b":outputFile   strfw\\20270101_str.tb0\r\n..\\..\\wsc\\20270101\\ON_\r\n"),
          f"2027_flows.cfg reads {cfg!r}")
    old = (ws.basin / "2026_flows.cfg").read_bytes()
    check(old.endswith(b"..\\..\\wsc\\20260101\\ON_\r\n..\\..\\wsc\\20270101\\ON_\r\n"),
          f"2026_flows.cfg: one line added, once: {old!r}")
    holds_all(ws, 2026, last_hours_of(2026), "the old table")
    holds_all(ws, 2027, {dt.datetime(2027, 1, 1, h) for h in range(1, 24)} |
              {dt.datetime(2027, 1, 2, 0)}, "the new table")
    out = ws.results[2][1][1]
    check("new year: 2027_flows.cfg written from 2026_flows.cfg" in out and "closed with" in out,
          f"1 January's summary:\n{out}")
    check("closed with" not in ws.results[3][1][1], "2 January closed the old year again:\n" + ws.describe())
    return ws


def case_unreachable_first(suite):
    """The source unreachable on 1 January, back on 2 January: no hour lost."""
    ws = Watershed(suite, "unreachable")
    ws.configuration(2026)
    ws.day(dt.date(2026, 12, 31))
    rc, out, _ = ws.day(dt.date(2027, 1, 1), unreachable=True)
    check(rc == 2, f"1 January, unreachable: status {rc}\n" + ws.describe())
    check((ws.basin / "2027_flows.cfg").is_file(), "2027_flows.cfg not written on an unreachable day")
    check(b"20270101" not in (ws.basin / "2026_flows.cfg").read_bytes(), "closed with a set that holds nothing")
    rc, out, _ = ws.day(dt.date(2027, 1, 2))
    check(rc == 0, f"2 January: status {rc}\n" + ws.describe())
    holds_all(ws, 2026, last_hours_of(2026), "the old table")
    return ws


def case_twice(suite):
    """Twice on one day: the second run changes no table and no configuration."""
    ws = Watershed(suite, "twice")
    ws.configuration(2026)
    ws.day(dt.date(2027, 1, 2), missing=("05BB001",))
    files = ["2026_flows.cfg", "2027_flows.cfg", "strfw/20260101_str.tb0", "strfw/20270101_str.tb0"]
    before = {f: (ws.basin / f).read_bytes() for f in files}
    rc, out, _ = ws.day(dt.date(2027, 1, 2), missing=("05BB001",))
    check(rc == 3, f"status {rc}\n" + ws.describe())
    for f in files:
        a, b = before[f], (ws.basin / f).read_bytes()
        if f.endswith(".tb0"):  # the header's creation time changes, the data never
            a, b = a[a.lower().index(b":endheader"):], b[b.lower().index(b":endheader"):]
        check(a == b, f"{f} changed on the second run")
    check("closed with" not in out, "the second run closed the old year again:\n" + out)
    # The missing station comes on the next day: the old year is closed for it.
    rc, out, _ = ws.day(dt.date(2027, 1, 3))
    check("closed with" in out, "3 January brought 05BB001 but did not close:\n" + out)
    holds_all(ws, 2026, last_hours_of(2026), "the old table")
    return ws


def interrupted_new_year(ws, stall, interrupt):
    """1 January's job against a stand-in whose every answer stalls, interrupted by
    `interrupt(process)` once the new configuration is written (the fetch then at work).
    Returns (status, stdout, stderr, seconds from the new configuration to the end)."""
    ws.configuration(2026)
    ws.publish(dt.date(2027, 1, 1))
    server, url = ws.start({"*": [{"stall": stall, "after": 0}]})
    try:
        p = ws.popen(ws.suite.daily, ["2026_flows.cfg", "--source", url], dt.date(2027, 1, 1))
        t0 = time.monotonic()
        while not (ws.basin / "2027_flows.cfg").exists() and time.monotonic() - t0 < 30:
            time.sleep(0.05)
        time.sleep(0.3)
        t0 = time.monotonic()
        interrupt(p)
        out, err = p.communicate(timeout=60)
        return p.returncode, out.decode(), err.decode(), time.monotonic() - t0
    finally:
        server.kill()  # its stalled answers would hold up a stop
        server.wait(timeout=10)


def case_killed(suite):
    """Killed after the new configuration was written, before the close: the next run finishes."""
    ws = Watershed(suite, "killed")
    interrupted_new_year(ws, 5, lambda p: os.killpg(p.pid, signal.SIGKILL))
    check((ws.basin / "2027_flows.cfg").is_file(), "the new configuration was not written before the fetch")
    check(not ws.table(2026).exists() or b"20270101" not in (ws.basin / "2026_flows.cfg").read_bytes(),
          "the kill came too late to test anything")
    rc, out, _ = ws.day(dt.date(2027, 1, 1))
    check(rc == 0 and "closed with" in out, f"the next run: status {rc}\n" + ws.describe())
    holds_all(ws, 2026, last_hours_of(2026), "the old table")
    return ws


def terminate_program(p):
    """SIGTERM to the program itself, under faketime, which passes its status on."""
    children = Path(f"/proc/{p.pid}/task/{p.pid}/children").read_text().split()
    os.kill(int(children[0]) if children else p.pid, signal.SIGTERM)


def case_stopped(suite):
    """SIGTERM while fetching: status 5 soon, the summary says so, nothing left half done."""
    ws = Watershed(suite, "stopped")
    rc, out, err, secs = interrupted_new_year(ws, 20, terminate_program)
    check(rc == 5 and "stopped by SIGTERM" in out, f"status {rc}\n{out}\n{err}")
    check(secs < 15, f"the stop took {secs:.1f} s")
    left = [f.name for f in ws.wsc.rglob("*") if f.is_file()]
    check(not left, f"left in the download root: {left}")
    check(b"2027" not in (ws.basin / "2026_flows.cfg").read_bytes(), "the old year was closed after the stop")
    return ws


def case_cut_close(suite):
    """The line was added to the old configuration but the converter never ran on it."""
    ws = Watershed(suite, "cutclose")
    ws.configuration(2026)
    ws.configuration(2027)
    with open(ws.basin / "2026_flows.cfg", "ab") as f:
        f.write(b"..\\..\\wsc\\20270105\\ON_\r\n")
    ws.wsc.mkdir(parents=True, exist_ok=True)
    ws.publish(dt.date(2027, 1, 5))
    folder = ws.wsc / "20270105"
    folder.mkdir()
    for k, sid in enumerate(STATIONS):
        (folder / f"ON_{sid}_daily_hydrometric.csv").write_bytes(download(k, dt.date(2027, 1, 5)))
    rc, out, _ = ws.day(dt.date(2027, 1, 6), extra=["--no-fetch"])
    check(rc in (0, 3) and "closed with ..\\..\\wsc\\20270105\\ON_" in out, f"status {rc}\n" + ws.describe())
    check((ws.basin / "2026_flows.cfg").read_bytes().count(b"20270105") == 1, "the line was added twice")
    holds_all(ws, 2026, last_hours_of(2026), "the old table")
    return ws


def case_no_year_in_name(suite):
    """An old output name without its year: status 1, the line to write by hand, nothing written."""
    ws = Watershed(suite, "noyear")
    ws.configuration(2026, output="strfw\\flows_str.tb0")
    rc, out, err = ws.day(dt.date(2027, 1, 1))
    check(rc == 1, f"status {rc}\n" + ws.describe())
    check("line 4" in err and "by hand" in err and "strfw\\flows_str.tb0" in err, f"the message:\n{err}")
    check(not (ws.basin / "2027_flows.cfg").exists(), "a configuration was written")
    return ws


def case_existing_kept(suite):
    """A new configuration written by hand is kept as it stands."""
    ws = Watershed(suite, "kept")
    ws.configuration(2026)
    ws.configuration(2027, output="strfw\\20270101_str.tb0", entry_date="20261215")
    text = (ws.basin / "2027_flows.cfg").read_bytes()
    rc, out, _ = ws.day(dt.date(2027, 1, 2))
    check(rc == 0 and "new year:" not in out, f"status {rc}\n" + ws.describe())
    check((ws.basin / "2027_flows.cfg").read_bytes() == text, "the configuration was changed")
    holds_all(ws, 2026, last_hours_of(2026), "the old table")
    return ws


def case_past_thirty_days(suite):
    """First run on 5 February: the old year can no longer be completed; said once."""
    ws = Watershed(suite, "late")
    ws.configuration(2026)
    rc, out, _ = ws.day(dt.date(2027, 2, 5))
    check("can no longer be completed" in out and "closed with" not in out, "5 February:\n" + out)
    check(b"2027" not in (ws.basin / "2026_flows.cfg").read_bytes(), "the old configuration changed")
    rc, out, _ = ws.day(dt.date(2027, 2, 6))
    check("old year" not in out, "6 February said it again:\n" + out)
    return ws


def case_shared_root(suite):
    """Two watersheds sharing their download root, each run by its own job at the same moment."""
    a = Watershed(suite, "shareda")
    b = Watershed(suite, "sharedb", root=a.dir)
    for ws in (a, b):
        ws.configuration(2026)
    for d in (dt.date(2026, 12, 31), dt.date(2027, 1, 1), dt.date(2027, 1, 2)):
        a.publish(d)
        server, url = a.start()
        try:
            runs = [ws.popen(suite.daily, ["2026_flows.cfg", "--source", url], d) for ws in (a, b)]
            ends = [(p.communicate(timeout=120), p.returncode) for p in runs]
        finally:
            server.stdin.close()
            server.wait(timeout=10)
        for (out, err), rc in ends:
            check(rc == 0, f"{d}: status {rc}\n{out.decode()[-1500:]}\n{err.decode()[-800:]}")
    for ws in (a, b):
        holds_all(ws, 2026, last_hours_of(2026), f"{ws.basin.name}'s old table")
        holds_all(ws, 2027, {dt.datetime(2027, 1, 1, h) for h in range(1, 21)}, f"{ws.basin.name}'s new table")
    return a


def reference(ws, year, clock_day, initial, folders, name):
    """One converter run over all the records at once, from the same first table."""
    out = f"strfw\\{name}.tb0"
    if initial:
        shutil.copy(initial, ws.basin / "strfw" / f"{name}.tb0")
    lines = ["Projection     LATLONG", "Ellipsoid      WGS84", "DeltaT         1", f":outputFile   {out}"]
    lines += [f"..\\..\\wsc\\{f}\\ON_" for f in folders]
    (ws.basin / f"{year}_{name}.cfg").write_text("\r\n".join(lines) + "\r\n", newline="")
    p = ws.popen(ws.suite.converter, [f"{year}_{name}.cfg"], clock_day)
    p.communicate(timeout=120)
    check(p.returncode == 0, f"the reference run for {year} failed")
    return read_table(ws.basin / "strfw" / f"{name}.tb0")


def case_soak(suite):
    """Every day from 20 December to 12 January, with faults on some days, against one run over all."""
    ws = Watershed(suite, "soak")
    ws.configuration(2026, entry_date="20261201")
    # (An unreachable source is 1 January's case above; here every answer is a page instead.)
    faults = {dt.date(2026, 12, 23): {"faults": {"*": ["html"]}},
              dt.date(2026, 12, 24): {"faults": {"*/ON_05BB001_*": ["404"]}},
              dt.date(2026, 12, 29): {"faults": {"*/ON_02HC024_*": ["html"]}},
              dt.date(2027, 1, 1): {"faults": {"*_daily_hydrometric.csv": ["404"]}},
              dt.date(2027, 1, 2): {"faults": {"*/ON_08MF005_*": [{"status": 503, "retry_after": "0"}] * 4}},
              dt.date(2027, 1, 5): {"missing": ("01AD002",)}}
    first = dt.date(2026, 12, 20)
    for d in days(first, dt.date(2027, 1, 12)):
        f = faults.get(d, {})
        ws.day(d, missing=f.get("missing", ()), faults=f.get("faults"), unreachable=f.get("unreachable", False))
        if d == first:
            shutil.copy(ws.table(2026), ws.dir / "first2026.tb0")
        if d == dt.date(2027, 1, 1):
            shutil.copy(ws.table(2027), ws.dir / "first2027.tb0")
    fetched = sorted(p.name for p in ws.wsc.iterdir() if p.name.isdigit())
    last = dt.date(2027, 1, 12)
    for year in (2026, 2027):
        want = reference(ws, year, last, ws.dir / f"first{year}.tb0",
                         [f for f in fetched if f > first.strftime("%Y%m%d")], f"ref{year}")
        have = read_table(ws.table(year))
        check(have == want, f"{year}: the daily table differs from one run over all the records "
                            f"({len(have)} and {len(want)} lines)\n" + ws.describe())
    holds_all(ws, 2026, last_hours_of(2026), "the old table")
    return ws


def case_same_as_processes(suite):
    """The job's two converter runs (the close, then the day) give the tables two rillex processes give."""
    if not suite.converter:
        return None
    ws = Watershed(suite, "inproc")
    ws.configuration(2026)
    ws.day(dt.date(2026, 12, 31))
    folder = ws.wsc / "20270102"
    folder.mkdir()
    for k, sid in enumerate(STATIONS):
        (folder / f"ON_{sid}_daily_hydrometric.csv").write_bytes(download(k, dt.date(2027, 1, 2)))
    twin = ws.basin.parent / "twin"
    shutil.copytree(ws.basin, twin)
    rc, out, _ = ws.day(dt.date(2027, 1, 2), extra=["--no-fetch"])
    check(rc == 0 and "closed with" in out, f"status {rc}\n" + ws.describe())
    (twin / "2027_flows.cfg").write_bytes((ws.basin / "2027_flows.cfg").read_bytes())
    (twin / "2026_flows.cfg").write_bytes((ws.basin / "2026_flows.cfg").read_bytes())
    for cfg in ("2026_flows.cfg", "2027_flows.cfg"):
        clock = stale_faketime.prefix("2027-01-02 06:30:00")
        p = subprocess.Popen([*clock, *suite.converter, cfg], cwd=twin,
                             env=dict(os.environ, TZ=ZONE), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(p.wait(timeout=120) == 0, f"rillex {cfg} failed in the twin watershed")
    for year in (2026, 2027):
        a = read_table(ws.table(year))
        b = read_table(twin / "strfw" / f"{year}0101_str.tb0")
        check(a == b and len(a) > 0, f"{year}: the job's table differs from two rillex processes'")
    return ws


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


class Suite:
    def __init__(self, args):
        self.daily = cases.command(args.daily)
        self.converter = cases.command(args.converter) if args.converter else None


def run_case(suite, name, keep):
    """(passed, detail) of one case; its watershed removed unless kept."""
    ok, detail, ws = cases.attempt(CASES[name], suite)
    if ws and not keep:
        shutil.rmtree(ws.dir, ignore_errors=True)
    return ok, detail


def main():
    ap = cases.arguments(__doc__, jobs=4)
    ap.add_argument("--daily", required=True)
    ap.add_argument("--converter")
    ap.add_argument("--skip", action="append", default=[])
    args = ap.parse_args()
    suite = Suite(args)
    names = [n for n in (args.only or CASES) if n not in args.skip and (n != "soak" or suite.converter)]
    if cases.under_wine(suite.daily):
        args.jobs = 1  # one Wine server, one clock: the cases one after another
    sys.exit(cases.run_table(names, lambda n: run_case(suite, n, args.keep), args.jobs))


if __name__ == "__main__":
    main()
