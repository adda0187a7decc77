#!/usr/bin/env python3
"""End-to-end cases for rillex-fetch, run as a real program against the local
Datamart stand-in (datamart_standin.py) on 127.0.0.1.

  fetch_cases.py --fetch CMD [--converter CMD] [--http-only] [--only NAME]...
                 [--jobs N] [--keep] [--machine-zone] [--tls-host NAME]
                 [--trust-command CMD]

CMD may be several words (e.g. "scripts/wine-run.sh build-win/rillex-fetch.exe");
words naming existing files are made absolute, since every run starts in its
case's watershed folder and is given only relative paths and URLs. Each case
builds its own watershed in a temporary folder and its own stand-in;
--http-only leaves out the HTTPS cases. --tls-host names the HTTPS stand-in
by its certificate's DNS name "localhost" rather than 127.0.0.1 (Wine's
crypt32 matches a host against DNS names only). --trust-command CMD adds the
certificates of a PEM file to the system's trusted roots ("CMD add FILE") and
takes them away ("CMD remove FILE"); with it, a case reaches the stand-in
through the system's trust alone. Prints
"PASS|FAIL name seconds" per case, then "N passed, M failed"; exits 1 on any
failure.
"""

import datetime as dt
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import cases  # noqa: E402
from cases import CaseFailed, check, closed_port  # noqa: E402 - hostile_cases.py takes them from here

SAMPLES = HERE.parents[1].parent / "shared" / "wsc_samples"


def set_clock(machine_zone):
    """The dates the programs work with: local for the folder and the
    configuration, UTC for the Datamart's dated folders. Unless told to keep the
    machine's zone, the programs run in a zone (UTC+14 or UTC-12, by the hour)
    whose date differs from UTC's, so that a mix-up of the two cannot pass
    unseen on a machine kept on UTC."""
    global _now, YEAR, TODAY, MONTH_START, YESTERDAY, UTC_TODAY, UTC_YESTERDAY, RUN_ENV
    utc = dt.datetime.now(dt.timezone.utc)
    RUN_ENV = dict(os.environ)
    if machine_zone:
        _now = dt.datetime.now()
    else:
        hours = 14 if utc.hour >= 10 else -12
        RUN_ENV["TZ"] = "<+14>-14" if hours == 14 else "<-12>+12"
        _now = utc.astimezone(dt.timezone(dt.timedelta(hours=hours)))
    YEAR = _now.year
    TODAY = _now.strftime("%Y%m%d")
    MONTH_START = _now.strftime("%Y%m01")
    YESTERDAY = _now.date() - dt.timedelta(days=1)
    UTC_TODAY = utc.strftime("%Y%m%d")
    UTC_YESTERDAY = (utc.date() - dt.timedelta(days=1)).strftime("%Y%m%d")


set_clock(True)

HEADER = ("ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
          "Discharge / Débit (cms),Grade,Symbol / Symbole,QA/QC")
LIST_HEADER = "ID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire"


def download(station, discharge=123.456, day=None, bom=True, eol="\n", others=()):
    """A generated WSC download: one record every 5 minutes over `day`.
    `others` lists (index, station) records placed among them under another number."""
    day = day or YESTERDAY
    lines = [HEADER]
    for i in range(288):
        hh, mm = divmod(i * 5, 60)
        lines.append(f"{station},{day.isoformat()}T{hh:02d}:{mm:02d}:00-08:00,2.064,,,1,{discharge:.3f},,,1")
    for index, other in others:
        lines[index] = lines[index].replace(station, other, 1)
    # Real downloads start with a byte-order mark and a blank before the header.
    return (("\ufeff " if bom else "") + eol.join(lines) + eol).encode("utf-8")


def sample(name):
    """A real WSC download when the samples are at hand (beside the repository),
    else a generated one of the same shape."""
    path = SAMPLES / name
    return path.read_bytes() if path.is_file() else download(name.split("_")[1])


def station_list(rows, bom=True, eol="\n"):
    """rows: (id, name, prov). Names are quoted and may hold commas, as on the Datamart."""
    lines = [LIST_HEADER] + [f'{sid},"{name}",49.38,-121.45,{prov},UTC-08:00' for sid, name, prov in rows]
    return (("\ufeff" if bom else "") + eol.join(lines) + eol).encode("utf-8")


def station_path(sid, prov="BC", folder="today"):
    if folder != "today":
        folder = f"{folder}/WXO-DD"
    return f"/{folder}/hydrometric/csv/{prov}/daily/{prov}_{sid}_daily_hydrometric.csv"


def list_path(folder="today"):
    if folder != "today":
        folder = f"{folder}/WXO-DD"
    return f"/{folder}/hydrometric/doc/hydrometric_StationList.csv"


class Result:
    def __init__(self, rc, out, err, secs):
        self.rc, self.out, self.err, self.secs = rc, out, err, secs

    def summary(self):
        """(fetched, of, {station: cause}) from the end-of-run report."""
        lines = self.out.splitlines()
        for i, line in enumerate(lines):
            if "fetched " in line and " stations into " in line:
                words = line[line.index("fetched "):].split()
                causes = {}
                for rest in lines[i + 1:]:
                    if rest.startswith("  ") and not rest.startswith("   "):
                        station, _, cause = rest[2:].partition("  ")
                        causes[station] = cause.strip()
                return int(words[1]), int(words[3]), causes
        raise CaseFailed("no line 'fetched N of M stations into ...' on standard output")

    def describe(self):
        return (f"exit status {self.rc} after {self.secs:.1f} s\n--- stdout ---\n{self.out[-3000:]}"
                f"\n--- stderr ---\n{self.err[-2000:]}")


class Suite:
    def __init__(self, args):
        self.fetch = cases.command(args.fetch)
        self.converter = cases.command(args.converter) if args.converter else None
        self.http_only = args.http_only
        self.tls_host = args.tls_host
        self.trust = cases.command(args.trust_command) if args.trust_command else None
        # Wine's WinHTTP ends a handshake whose certificate it does not trust
        # with 12157, a failure of the secure channel, naming no certificate.
        self.wine = cases.under_wine(self.fetch)
        self.keep = args.keep
        self._tls = {}
        self._tls_lock = threading.Lock()

    def tls_files(self, name="test"):
        """A CA of this name and a server certificate it signed for 127.0.0.1
        and localhost, made once."""
        with self._tls_lock:
            if name not in self._tls:
                d = Path(tempfile.mkdtemp(prefix=f"rillex-fetch-{name}-ca-"))
                ext = d / "server.ext"
                ext.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                               "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
                ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
                steps = [
                    ["openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                     "-subj", f"/CN=Rillex fetch {name} CA",
                     "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                    ["openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr",
                     "-subj", "/CN=127.0.0.1"],
                    ["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"],
                ]
                for step in steps:
                    subprocess.run(step, cwd=d, check=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
                self._tls[name] = d
            return self._tls[name]


class Case:
    """One temporary watershed, its stand-in(s) and the program's runs."""

    def __init__(self, suite, name):
        self.suite = suite
        self.dir = cases.temporary_folder(f"rillex-fetch-{name}-")
        self.ws = self.dir / "ws"
        self.basin = self.ws / "basins" / "b"
        self.wsc = self.ws / "wsc"
        self.today_dir = self.wsc / TODAY
        self.tree = self.dir / "tree"
        self.servers = []
        self.last = None
        self.env = dict(RUN_ENV)  # a case may shorten the program's waits here
        self.basin.mkdir(parents=True)
        self.tree.mkdir()
        (self.basin / "strfw" / "wsc_data").mkdir(parents=True)

    # --- the watershed -------------------------------------------------
    def watershed(self, stations, crlf=False, year=None, prefix="BC_", cfg=None, rating=()):
        eol = "\r\n" if crlf else "\n"
        year = year or YEAR
        (self.basin / "flow_station_list.xyz").write_bytes(
            "".join(f"-121.45 49.38 {s}{eol}" for s in stations).encode())
        cfg = cfg or f"{year}_flows.cfg"
        month_start = f"{year}{MONTH_START[4:]}"
        text = eol.join(["Projection     LATLONG", "Ellipsoid      WGS84", "DeltaT         1",
                         f":outputFile   strfw\\{year}0101_str.tb0",
                         f"..\\..\\wsc\\{month_start}\\{prefix}"]) + eol
        (self.basin / cfg).write_bytes(text.encode())
        (self.basin / "strfw" / "wsc_data" / "rating_curve_coefficients.txt").write_bytes(
            ("station   c5   c4   c3   c2   c1" + eol + "".join(f"{r}{eol}" for r in rating)).encode())
        self.cfg = cfg
        return cfg

    def target(self, sid):
        return self.today_dir / f"BC_{sid}_daily_hydrometric.csv"

    def preplace(self, sid, data=b"old file of an earlier run\n"):
        self.today_dir.mkdir(parents=True, exist_ok=True)
        self.target(sid).write_bytes(data)
        return data

    # --- the Datamart tree ----------------------------------------------
    def publish(self, path, data):
        f = self.tree / path.lstrip("/")
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_bytes(data)
        return data

    def start(self, faults=None, tls=False, ca="test"):
        """Starts a stand-in (with TLS: a certificate of the CA named `ca`, and
        addressed by the suite's TLS host); returns its base URL."""
        n = len(self.servers)
        log = self.dir / f"requests{n}.log"
        log.touch()
        d = self.suite.tls_files(ca) if tls else None
        p, url = cases.start_standin(self.tree, self.dir, 240, faults=faults, log=log, tag=str(n),
                                     tls=(d / "server.pem", d / "server.key") if tls else None)
        self.servers.append((p, log))
        return url.replace("127.0.0.1", self.suite.tls_host, 1) if tls else url

    def requests(self, server=0):
        """[(method, path, status)] in the order the stand-in answered."""
        lines = self.servers[server][1].read_text().splitlines()
        return [tuple(line.split(" ", 2)) for line in lines if line]

    def asked(self, fragment, server=0):
        return [(p, s) for _, p, s in self.requests(server) if fragment in p]

    # --- the program ---------------------------------------------------
    def popen(self, command, args, cwd=None):
        return subprocess.Popen(command + list(args), cwd=cwd or self.basin, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait(self, p, t0, timeout):
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.last = Result(None, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                               time.monotonic() - t0)
            raise CaseFailed(f"did not end within {timeout} s\n" + self.last.describe())
        self.last = Result(p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                           time.monotonic() - t0)
        return self.last

    def run(self, *args, timeout=100):
        t0 = time.monotonic()
        return self.wait(self.popen(self.suite.fetch, [self.cfg, *args]), t0, timeout)

    def convert(self, timeout=120):
        t0 = time.monotonic()
        return self.wait(self.popen(self.suite.converter, [self.cfg]), t0, timeout)

    # --- shared checks ---------------------------------------------------
    def expect(self, r, rc, fetched=None, of=None):
        check(r.rc == rc, f"expected exit status {rc}")
        if fetched is not None:
            n, m, _ = r.summary()
            check((n, m) == (fetched, of), f"expected 'fetched {fetched} of {of}', got 'fetched {n} of {m}'")

    def cause(self, r, sid, words):
        causes = r.summary()[2]
        check(sid in causes, f"station {sid} not named in the summary (named: {sorted(causes)})")
        check(causes[sid].startswith(words), f"{sid}: cause {causes[sid]!r}, expected {words!r}")

    def all_named(self, r, sids):
        """Every station not fetched has its line in the summary, also when the run stopped early."""
        causes = r.summary()[2]
        missing = [sid for sid in sids if sid not in causes]
        check(not missing, f"stations not named in the summary: {missing}")

    def folder_holds(self, sids):
        """Exactly these stations' files in today's folder: no temporary file, no stray name."""
        want = {f"BC_{s}_daily_hydrometric.csv" for s in sids}
        have = set(os.listdir(self.today_dir)) if self.today_dir.is_dir() else set()
        check(have == want, f"today's folder holds {sorted(have)}, expected {sorted(want)}")

    def same(self, sid, data):
        f = self.target(sid)
        check(f.is_file(), f"{f.name} was not written")
        check(f.read_bytes() == data, f"{f.name} differs from what was served (or was replaced)")

    def close(self, passed):
        for p, _ in self.servers:
            cases.stop_standin(p)
        if passed and not self.suite.keep:
            shutil.rmtree(self.dir, ignore_errors=True)


# =====================================================================
# The cases. Each takes a Case; CaseFailed (or any exception) fails it.
# =====================================================================

def case_normal(c):
    """Three stations served whole: saved byte for byte, logged, list kept."""
    c.watershed(["08HD018", "08MF005", "08GAX43"], crlf=True)
    bodies = {
        "08HD018": c.publish(station_path("08HD018"), sample("BC_08HD018_daily_hydrometric.csv")),
        "08MF005": c.publish(station_path("08MF005"), download("08MF005", eol="\r\n")),
        "08GAX43": c.publish(station_path("08GAX43"), download("08GAX43", bom=False)),
    }
    c.publish(list_path(), station_list([("08HD018", "TSOLUM RIVER NEAR COURTENAY", "BC"),
                                         ("08MF005", "FRASER RIVER AT HOPE, BC", "BC"),
                                         ("08GAX43", "CAPILANO RIVER ABOVE INTAKE", "BC")]))
    c.preplace("08MF005")  # an earlier run's file of today is replaced by the new one
    url = c.start()
    r = c.run("--source", url)
    c.expect(r, 0, 3, 3)
    for sid, data in bodies.items():
        c.same(sid, data)
        asked = c.asked(f"_{sid}_")
        check(asked == [(station_path(sid), "200")], f"{sid}: asked {asked}, expected today's address once")
    c.folder_holds(bodies)
    kept = c.wsc / "hydrometric_StationList.csv"
    check(kept.is_file() and b"08MF005" in kept.read_bytes(), "the station list read was not kept beside the dated folders")
    # One line per station (other lines, such as the station list's, may be there too).
    log = [line.split("\t") for line in (c.basin / "wsc_fetch.txt").read_text(encoding="utf-8").splitlines()]
    check(all(len(f) >= 6 for f in log), "wsc_fetch.txt has lines without six tab-separated fields")
    check(sorted(f[1] for f in log if f[1] in bodies) == sorted(bodies), "wsc_fetch.txt: not one line per station")
    for f in log:
        if f[1] in bodies:
            check(f[2].endswith(station_path(f[1])) and f[3] == "200" and f[4] == str(len(bodies[f[1]])),
                  f"wsc_fetch.txt line: {f}")


def case_not_on_datamart(c):
    """404 everywhere: today's and both dated addresses asked once each, old file kept."""
    c.watershed(["08MF005", "08ZZ999"])
    ok = c.publish(station_path("08MF005"), download("08MF005"))
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "BC")]))
    old = c.preplace("08ZZ999")
    r = c.run("--source", c.start())
    c.expect(r, 3, 1, 2)
    c.cause(r, "08ZZ999", "not on the Datamart")
    c.same("08MF005", ok)
    c.same("08ZZ999", old)
    asked = c.asked("_08ZZ999_")
    want = [(station_path("08ZZ999", folder=f), "404") for f in ("today", UTC_TODAY, UTC_YESTERDAY)]
    check(sorted(asked) == sorted(want), f"asked {asked}, expected each of {want} once (404 is not retried)")
    check(asked[0] == want[0], "today's address must be asked first")
    c.folder_holds(["08MF005", "08ZZ999"])


def case_transient_faults(c):
    """A fault once, then the file: each station fetched on a retry."""
    faults = {
        station_path("08MF001"): [{"status": 503, "retry_after": "3"}, "serve"],
        station_path("08MF002"): [{"cut": 700}, "serve"],
        station_path("08MF003"): ["close", "serve"],
        station_path("08MF004"): [{"status": 502}, "serve"],
    }
    sids = ["08MF001", "08MF002", "08MF003", "08MF004"]
    c.watershed(sids)
    bodies = {s: c.publish(station_path(s), download(s)) for s in sids}
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in sids]))
    r = c.run("--source", c.start(faults))
    c.expect(r, 0, 4, 4)
    # The other faults are retried after 1 s; only a Retry-After honoured takes 3.
    check(r.secs >= 2.9, f"ended after {r.secs:.1f} s: the Retry-After of 3 s was not waited for")
    for s in sids:
        c.same(s, bodies[s])
    answers = {"08MF001": ["503", "200"], "08MF002": ["200", "200"], "08MF003": ["-", "200"], "08MF004": ["502", "200"]}
    for s, want in answers.items():
        check([st for _, st in c.asked(f"_{s}_")] == want, f"{s} asked {c.asked(f'_{s}_')}, expected answers {want}")
    c.folder_holds(sids)


def case_persistent_faults(c):
    """Faults through all retries: named, asked 1 + 3 times, the old file left whole."""
    faults = {
        station_path("08MF001"): {"status": 503},
        station_path("08MF002"): {"cut": 700},
        station_path("08MF003"): {"status": 403},
        station_path("08MF004"): {"cut": 9000},
    }
    sids = ["08MF001", "08MF002", "08MF003", "08MF004", "08MF005"]
    c.watershed(sids)
    for s in sids:
        c.publish(station_path(s), download(s))
    ok = download("08MF005")
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in sids]))
    old = {s: c.preplace(s, f"old {s}\n".encode()) for s in ("08MF001", "08MF002")}
    r = c.run("--source", c.start(faults))
    c.expect(r, 3, 1, 5)
    c.cause(r, "08MF001", "server error after retries (HTTP 503)")
    c.cause(r, "08MF002", "cut short after retries")
    c.cause(r, "08MF004", "cut short after retries")
    c.cause(r, "08MF003", "refused by the server (HTTP 403)")
    for s in ("08MF001", "08MF002"):
        c.same(s, old[s])
        n = len(c.asked(f"_{s}_"))
        check(n == 4, f"{s} asked {n} times, expected 4 (three retries)")
    c.same("08MF005", ok)
    c.folder_holds(sids[:2] + ["08MF005"])


def case_refused_bodies(c):
    """200 answers that are no download of the station: refused, named, nothing replaced."""
    sids = ["08MF001", "08MF002", "08MF003", "08MF004", "08MF005"]
    c.watershed(sids)
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in sids]))
    c.publish(station_path("08MF002"), b"station,value\r\n08MF002,1.5\r\n")
    c.publish(station_path("08MF004"), b"")
    # Only one record in the middle belongs to another station.
    c.publish(station_path("08MF003"), download("08MF003", others=[(150, "08MF009")]))
    ok = c.publish(station_path("08MF005"), download("08MF005"))
    old = {s: c.preplace(s, f"old {s}\n".encode()) for s in sids[:4]}
    r = c.run("--source", c.start({station_path("08MF001"): "html"}))
    c.expect(r, 3, 1, 5)
    c.cause(r, "08MF001", "refused: HTML page")
    c.cause(r, "08MF002", "refused: not a WSC download")
    c.cause(r, "08MF004", "refused:")  # the wording of an empty answer is the program's
    c.cause(r, "08MF003", "refused: wrong station inside")
    for s, data in old.items():
        c.same(s, data)
    c.same("08MF005", ok)
    c.folder_holds(sids)


def case_stalled_once(c):
    """Waits bounded by the run: a body that stops flowing is abandoned, and a
    Retry-After of an hour is cut to 30 s; both fetched on the retry."""
    sids = ["08MF005", "08MF006"]
    c.watershed(sids)
    data = {s: c.publish(station_path(s), download(s)) for s in sids}
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in sids]))
    # Both outlast the run's time-out: only the 30 s rules end them in time.
    faults = {station_path("08MF005"): [{"stall": 200, "after": 300}, "serve"],
              station_path("08MF006"): [{"status": 503, "retry_after": "3600"}, "serve"]}
    r = c.run("--source", c.start(faults), timeout=90)
    c.expect(r, 0, 2, 2)
    for s in sids:
        c.same(s, data[s])
    c.folder_holds(sids)


def case_other_province(c):
    """The list's province decides the address; the entry's prefix names the file."""
    c.watershed(["05EC005", "08MF005"])
    # A naive split on commas would read the province from inside the quoted name.
    c.publish(list_path(), station_list([("05EC005", "RED DEER RIVER, AT DRUMHELLER", "AB")], eol="\r\n"))
    ab = c.publish(station_path("05EC005", "AB"), sample("AB_05EC005_daily_hydrometric.csv"))
    bc = c.publish(station_path("08MF005"), download("08MF005"))
    r = c.run("--source", c.start())
    c.expect(r, 0, 2, 2)
    c.same("05EC005", ab)
    c.same("08MF005", bc)
    check(c.asked("_05EC005_") == [(station_path("05EC005", "AB"), "200")],
          f"05EC005 asked {c.asked('_05EC005_')}, expected under AB only")
    c.folder_holds(["05EC005", "08MF005"])


def case_dated_fallback(c):
    """today/ missing (just after the UTC date changed): the dated folders answer, list included."""
    c.watershed(["08MF005", "08MF006"])
    c.publish(list_path(UTC_TODAY), station_list([("08MF006", "SOMEWHERE RIVER", "AB")]))
    a = c.publish(station_path("08MF005", folder=UTC_TODAY), download("08MF005"))
    b = c.publish(station_path("08MF006", "AB", folder=UTC_YESTERDAY), download("08MF006"))
    r = c.run("--source", c.start())
    c.expect(r, 0, 2, 2)
    c.same("08MF005", a)
    c.same("08MF006", b)
    check([p for p, _ in c.asked("_08MF005_")] == [station_path("08MF005"), station_path("08MF005", folder=UTC_TODAY)],
          f"08MF005 asked {c.asked('_08MF005_')}")
    check(c.asked("_08MF006_")[-1] == (station_path("08MF006", "AB", folder=UTC_YESTERDAY), "200"),
          f"08MF006 asked {c.asked('_08MF006_')}, expected last under AB in yesterday's UTC folder")


def case_list_kept_copy(c):
    """No station list to be had (404 everywhere; then an HTML page in its place):
    the copy kept from an earlier run gives the province and stays as it was."""
    c.watershed(["05EC005"])
    c.wsc.mkdir(parents=True)
    kept = station_list([("05EC005", "RED DEER RIVER AT DRUMHELLER", "AB")])
    (c.wsc / "hydrometric_StationList.csv").write_bytes(kept)
    data = c.publish(station_path("05EC005", "AB"), download("05EC005"))
    for server, faults in enumerate([None, {list_path(): "html", "*/hydrometric_StationList.csv": "404"}]):
        r = c.run("--source", c.start(faults))
        c.expect(r, 0, 1, 1)
        c.same("05EC005", data)
        check((c.wsc / "hydrometric_StationList.csv").read_bytes() == kept, "the kept list was changed")
        check(any(p == list_path() for _, p, _ in c.requests(server)), "the station list was not asked for")


def case_unreachable(c):
    """Nothing listens at the source: status 2 in well under a minute, nothing written."""
    sids = ["08MF005", "08MF006", "08MF007", "08MF008", "08MF009", "08MF010"]
    c.watershed(sids)
    r = c.run("--source", f"http://127.0.0.1:{closed_port()}", timeout=90)
    c.expect(r, 2, 0, 6)
    # Natively the station list's retries take 7 s and one try of the first
    # stations ends it; trying every station again would take 21 s or more.
    # Wine's WinHTTP takes several seconds for each refused connection.
    under_wine = any(w.lower().endswith(".exe") for w in c.suite.fetch)
    limit = 60 if under_wine else 18
    check(r.secs < limit, f"took {r.secs:.0f} s: the run seems to retry every station")
    c.all_named(r, sids)
    c.folder_holds([])


def case_https_ca_file(c):
    """HTTPS with a test CA given by --ca-file: accepted."""
    c.watershed(["08MF005"])
    data = c.publish(station_path("08MF005"), download("08MF005"))
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "BC")]))
    shutil.copy(c.suite.tls_files() / "ca.pem", c.basin / "test-ca.pem")
    r = c.run("--source", c.start(tls=True), "--ca-file", "test-ca.pem")
    c.expect(r, 0, 1, 1)
    c.same("08MF005", data)


def case_https_untrusted(c):
    """HTTPS with a certificate of an unknown CA: refused, and the message says so."""
    c.watershed(["08MF005"])
    c.publish(station_path("08MF005"), download("08MF005"))
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "BC")]))
    r = c.run("--source", c.start(tls=True))
    c.expect(r, 2, 0, 1)
    said = (r.out + r.err).lower()
    check("certificate" in said or (c.suite.wine and "secure channel" in said),
          "no message names the certificate")
    c.all_named(r, ["08MF005"])
    c.folder_holds([])


def case_https_system_trust(c):
    """HTTPS with a CA the system trusts (put in its Root store for the case),
    no --ca-file: accepted. Needs --trust-command."""
    if not c.suite.trust:
        return "skipped"
    c.watershed(["08MF005"])
    data = c.publish(station_path("08MF005"), download("08MF005"))
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "BC")]))
    shutil.copy(c.suite.tls_files("system") / "ca.pem", c.basin / "system-ca.pem")
    trust = lambda what: subprocess.run(c.suite.trust + [what, "system-ca.pem"], cwd=c.basin, timeout=60,
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True)
    added = trust("add")
    check(added.returncode == 0, f"the CA could not be added to the system's roots: {added.stderr}")
    try:
        r = c.run("--source", c.start(tls=True, ca="system"))
    finally:
        trust("remove")
    c.expect(r, 0, 1, 1)
    c.same("08MF005", data)


def case_https_handshake_fails(c):
    """An https:// source that speaks no TLS: the handshake fails; that is a
    failed transfer, not a certificate refused."""
    c.watershed(["08MF005", "08MF006"])
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in ("08MF005", "08MF006")]))
    c.publish(station_path("08MF005"), download("08MF005"))
    plain = c.start()
    r = c.run("--source", plain.replace("http://127.0.0.1", f"https://{c.suite.tls_host}"))
    c.expect(r, 2, 0, 2)
    for sid in ("08MF005", "08MF006"):
        c.cause(r, sid, "transfer failed")
    check("certificate" not in (r.out + r.err).lower(), "a failed handshake is named a certificate refusal")
    check(c.requests(0) == [], f"the stand-in answered requests: {c.requests(0)}")
    c.folder_holds([])


def case_https_redirects(c):
    """Redirects: https to https followed; https to http refused and never asked."""
    c.watershed(["08MF005", "08MF006", "08MF007"])
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in ("08MF005", "08MF006", "08MF007")]))
    plain = c.start()
    c.publish(station_path("08MF005"), download("08MF005"))
    moved = c.publish("/moved/BC_08MF006_daily_hydrometric.csv", download("08MF006"))
    ok = c.publish(station_path("08MF007"), download("08MF007"))
    faults = {
        station_path("08MF005"): {"redirect": plain + station_path("08MF005"), "status": 302},
        station_path("08MF006"): {"redirect": f"https://{c.suite.tls_host}:{{port}}/moved/BC_08MF006_daily_hydrometric.csv",
                                  "status": 301},
    }
    shutil.copy(c.suite.tls_files() / "ca.pem", c.basin / "test-ca.pem")
    r = c.run("--source", c.start(faults, tls=True), "--ca-file", "test-ca.pem")
    c.expect(r, 3, 2, 3)
    c.cause(r, "08MF005", "redirect refused: https to http")
    check(c.requests(0) == [], f"the plain-http server was asked: {c.requests(0)}")
    c.same("08MF006", moved)
    c.same("08MF007", ok)
    c.folder_holds(["08MF006", "08MF007"])


def case_redirects(c):
    """Plain-http redirects: one followed, an endless loop stopped."""
    c.watershed(["08MF005", "08MF006"])
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in ("08MF005", "08MF006")]))
    moved = c.publish("/moved/BC_08MF005_daily_hydrometric.csv", download("08MF005"))
    faults = {
        station_path("08MF005"): {"redirect": "http://127.0.0.1:{port}/moved/BC_08MF005_daily_hydrometric.csv"},
        station_path("08MF006"): {"redirect": "http://127.0.0.1:{port}" + station_path("08MF006"), "status": 307},
    }
    r = c.run("--source", c.start(faults))
    c.expect(r, 3, 1, 2)
    c.same("08MF005", moved)
    c.cause(r, "08MF006", "too many redirects")
    n = len(c.asked("_08MF006_"))
    check(n <= 6, f"the loop was asked {n} times, expected the first request and at most five redirects")


def case_climbing_station(c):
    """Station numbers that would climb out of the folder: not requested, nothing written anywhere."""
    c.watershed(["08MF005", "..\\..\\x", '"../../x"'])
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "BC")]))
    data = c.publish(station_path("08MF005"), download("08MF005"))
    # With this folder present, BC_../../x_daily_hydrometric.csv would land in wsc/.
    (c.today_dir / "BC_..").mkdir(parents=True)
    url = c.start()
    before = set(c.dir.rglob("*"))
    r = c.run("--source", url)
    c.expect(r, 3, 1, 3)
    c.same("08MF005", data)
    causes = r.summary()[2]
    for bad in ("..\\..\\x", "../../x"):
        named = [v for k, v in causes.items() if bad in k or bad in v]
        check(named and all(v.startswith("not requested:") and "is not a station number" in v for v in named),
              f"{bad} not named as not requested (summary: {causes})")
    allowed = {c.target("08MF005"), c.wsc / "hydrometric_StationList.csv", c.basin / "wsc_fetch.txt",
               c.basin / "rillex.lock", c.today_dir, c.wsc}
    new = set(c.dir.rglob("*")) - before - allowed
    check(not new, f"written where it should not be: {sorted(map(str, new))}")
    check(not [p for _, p, _ in c.requests() if "x_daily" in p or ".." in p], f"asked {c.requests()}")


def case_bad_province(c):
    """Province codes from the entry's prefix or from the list are checked before use."""
    c.watershed(["08MF005", "08MF007"], prefix="ZZ_")
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "../..")]))
    r = c.run("--source", c.start())
    c.expect(r, 2, 0, 2)
    for sid in ("08MF005", "08MF007"):
        c.cause(r, sid, "not requested:")
        check("is not a province or territory code" in r.summary()[2][sid], f"{sid}: {r.summary()[2][sid]}")
    check("ZZ" in r.summary()[2]["08MF007"], "the cause does not quote the code ZZ")
    check([p for _, p, _ in c.requests() if "/csv/" in p] == [], f"station files asked: {c.requests()}")
    check(not c.today_dir.is_dir() or os.listdir(c.today_dir) == [], "files written")


def case_overlap(c):
    """A second run (of either program) while one works in the folder ends at once with 4."""
    c.watershed(["08MF005"])
    data = c.publish(station_path("08MF005"), download("08MF005"))
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "BC")]))
    url = c.start({station_path("08MF005"): [{"stall": 40, "after": 300}, "serve"]})
    t0 = time.monotonic()
    first = c.popen(c.suite.fetch, [c.cfg, "--source", url])
    try:
        while not c.asked("_08MF005_") and first.poll() is None and time.monotonic() - t0 < 30:
            time.sleep(0.2)
        check(c.asked("_08MF005_"), "the first run never asked for the station")
        r = c.run("--source", url, timeout=30)
        check(r.rc == 4, "a second rillex-fetch during the first: expected exit status 4\n" + r.describe())
        check(r.secs < 20, f"the second run took {r.secs:.0f} s to give up")
        if c.suite.converter:
            r = c.convert(timeout=30)
            check(r.rc == 4, "rillex during a rillex-fetch run: expected exit status 4\n" + r.describe())
    finally:
        r = c.wait(first, t0, 90)
    c.expect(r, 0, 1, 1)
    c.same("08MF005", data)


def case_configuration_errors(c):
    """Command line and configuration faults: status 1, nothing asked, nothing written."""
    c.watershed(["08MF005"], year=YEAR - 1)
    cfg_now = c.watershed(["08MF005"])
    c.publish(station_path("08MF005"), download("08MF005"))
    url = c.start()
    table = [
        ("a configuration of another year", [f"{YEAR - 1}_flows.cfg", "--source", url], "today"),
        ("a missing configuration", [f"{YEAR}_missing.cfg", "--source", url], None),
        ("an unknown option", [cfg_now, "--source", url, "--no-such-option"], None),
        ("no configuration", ["--source", url], None),
        ("--jobs 0", [cfg_now, "--source", url, "--jobs", "0"], None),
        ("--jobs 9", [cfg_now, "--source", url, "--jobs", "9"], None),
    ]
    for what, args, words in table:
        t0 = time.monotonic()
        r = c.wait(c.popen(c.suite.fetch, args), t0, 60)
        check(r.rc == 1, f"{what}: expected exit status 1")
        if words:
            check(words in (r.out + r.err).lower(), f"{what}: the message does not say it reads no download of {words}")
    check(c.requests() == [], f"asked {c.requests()}")
    c.folder_holds([])


def case_gap_warning(c):
    """A newest earlier download folder more than 30 days old is warned of; 30 days is not."""
    c.watershed(["08MF005"])
    c.publish(station_path("08MF005"), download("08MF005"))
    url = c.start()
    for days, warned in ((31, True), (30, False)):
        (c.wsc / (_now.date() - dt.timedelta(days=days)).strftime("%Y%m%d")).mkdir(parents=True)
        r = c.run("--source", url)
        c.expect(r, 0, 1, 1)
        check(("30 days" in r.out + r.err) == warned,
              f"newest earlier folder {days} days old: expected {'a' if warned else 'no'} warning naming the Datamart's 30 days\n"
              + r.describe())
    runs = [line for line in (c.basin / "wsc_fetch.txt").read_text(encoding="utf-8").splitlines()
            if line.split("\t")[1:2] == ["08MF005"]]
    check(len(runs) == 2, f"wsc_fetch.txt holds {len(runs)} lines of 08MF005 after two runs: not appended")


def case_list_cut_off(c):
    """A station list whose connection always drops does not make the source unreachable
    while its stations answer: they are asked under the entry's province."""
    c.watershed(["08MF005", "08MF006"])
    data = {s: c.publish(station_path(s), download(s)) for s in ("08MF005", "08MF006")}
    r = c.run("--source", c.start({list_path(): "close"}))
    c.expect(r, 0, 2, 2)
    for s, d in data.items():
        c.same(s, d)


def case_converter_reads_fetch(c):
    """The converter, run on the fetched folder, puts the fetched values into its table."""
    c.watershed(["08MF005", "08HD018"], rating=["05CA009   0.0  0.0  0.0  4.2  1.5"])
    c.publish(list_path(), station_list([("08MF005", "FRASER RIVER AT HOPE", "BC")]))
    c.publish(station_path("08MF005"), download("08MF005", 123.456))
    c.publish(station_path("08HD018"), download("08HD018", 234.567, eol="\r\n"))
    r = c.run("--source", c.start())
    c.expect(r, 0, 2, 2)
    r = c.convert()
    check(r.rc == 0, "the converter failed on the fetched folder")
    if YESTERDAY.year != YEAR:
        return  # on 1 January the table holds no hour yet
    table = c.basin / "strfw" / f"{YEAR}0101_str.tb0"
    check(table.is_file(), f"no table {table.name}")
    text = table.read_text(encoding="utf-8", errors="replace")
    lines = text.splitlines()
    ends = [i for i, line in enumerate(lines) if line.strip().lower() == ":endheader"]
    check(ends, "the table has no :EndHeader line")
    rows = [line.split() for line in lines[ends[0] + 1:] if line.strip()]
    check(any(row == ["123.456", "234.567"] for row in rows),
          "no data line holds 123.456 and 234.567 in the stations' columns")


# Longest first, so the pool finishes soon after the slowest.
CASES = [
    (case_stalled_once, False),
    (case_overlap, False),
    (case_unreachable, False),
    (case_persistent_faults, False),
    (case_list_cut_off, False),
    (case_transient_faults, False),
    (case_https_untrusted, True),
    (case_https_redirects, True),
    (case_https_ca_file, True),
    (case_https_system_trust, True),
    (case_https_handshake_fails, True),
    (case_normal, False),
    (case_not_on_datamart, False),
    (case_refused_bodies, False),
    (case_other_province, False),
    (case_dated_fallback, False),
    (case_list_kept_copy, False),
    (case_redirects, False),
    (case_climbing_station, False),
    (case_bad_province, False),
    (case_configuration_errors, False),
    (case_gap_warning, False),
    (case_converter_reads_fetch, False),
]


def run_case(suite, fn):
    """(passed, detail) of one case, its folder kept when it failed."""
    c = None

    def case():
        nonlocal c
        c = Case(suite, fn.__name__[len("case_"):])
        return fn(c)

    ok, detail, value = cases.attempt(case)
    if ok and value == "skipped":
        detail = "skipped"
    if not ok and c is not None and c.last is not None and "--- stdout ---" not in detail:
        detail += "\n" + c.last.describe()
    if c is not None:
        c.close(ok)
        if not ok:
            detail += f"\n(case folder kept: {c.dir})"
    return ok, detail


def main(table=None, doc=__doc__):
    table = table or CASES
    ap = cases.arguments(doc, jobs=5)
    ap.add_argument("--fetch", required=True, help="the rillex-fetch command (may be several words)")
    ap.add_argument("--converter", help="the rillex command, for the case that converts the fetched folder")
    ap.add_argument("--http-only", action="store_true", help="skip the HTTPS cases")
    ap.add_argument("--tls-host", default="127.0.0.1",
                    help="the name the HTTPS stand-in is addressed by (127.0.0.1 or localhost)")
    ap.add_argument("--trust-command",
                    help="adds (\"CMD add FILE\") or removes (\"CMD remove FILE\") a PEM file's CAs "
                         "in the system's trusted roots")
    ap.add_argument("--machine-zone", action="store_true",
                    help="run the programs in the machine's time zone (implied for a .exe)")
    args = ap.parse_args()
    suite = Suite(args)
    # A Windows program under Wine takes its zone from the Wine server, not from TZ.
    set_clock(args.machine_zone or cases.under_wine(suite.fetch))

    chosen = {}
    for fn, tls in table:
        name = fn.__name__[len("case_"):]
        if args.only and name not in args.only:
            continue
        if tls and args.http_only:
            continue
        if fn is case_converter_reads_fetch and not suite.converter:
            continue
        chosen[name] = fn
    if args.only and len(chosen) != len(args.only):
        known = [fn.__name__[len("case_"):] for fn, _ in table]
        print(f"unknown or skipped case in {args.only}; cases: {' '.join(known)}")
        return 2

    status = cases.run_table(list(chosen), lambda name: run_case(suite, chosen[name]), args.jobs)
    if not args.keep:
        for d in suite._tls.values():
            shutil.rmtree(d, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
