#!/usr/bin/env python3
"""End-to-end cases for rillex-listen: the real program against a RabbitMQ
node of the suite's own (broker.py) and the HTTPS Datamart stand-in
(standin.py), both on 127.0.0.1, with announcements published by pika
(announce.py). One node for the whole table; each case has its own queue,
watersheds, stand-in and listener(s), and deletes its queue at its end.

  listen_cases.py --listen CMD [--fetch CMD] [--daily CMD] [--only NAME]... [--keep]

The table is run by the suites' shared harness (tests/support/cases.py):
"PASS|FAIL name seconds" per case, then "N passed, M failed"; exits 1 on any
failure.
"""

import argparse
import datetime as dt
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[0] / "support"))
import announce  # noqa: E402
import broker  # noqa: E402
import cases  # noqa: E402
import stale_faketime  # noqa: E402
import standin  # noqa: E402

STANDIN = HERE.parents[0] / "fetch" / "datamart_standin.py"
TIMING = "not_found_ms=400,400,400;pause_ms=200;longest_pause_ms=1000;heartbeat_s=4;look_ms=300"
FETCH_TIMING = "waits_ms=50,50;answer_s=3;deadline_s=20"


CaseFailed = cases.CaseFailed
expect = cases.check


def today():
    return dt.datetime.now(dt.timezone.utc).strftime("%Y%m%d")


def station_file(sid, prov="ON", data_station=None):
    sid2 = data_station or sid
    return (f"ID,Date,Water Level / Niveau d'eau (m),Discharge / Debit (cms)\n"
            f"{sid2},{today()[:4]}-{today()[4:6]}-{today()[6:]}T00:00:00-05:00,1.25,{len(sid)}\n").encode()


def wait_for(cond, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.05)
    raise CaseFailed(f"not within {seconds} s: {what}")


class Suite:
    def __init__(self, args):
        self.listen = [str(Path(args.listen).resolve())]
        self.fetch = str(Path(args.fetch).resolve()) if args.fetch else None
        self.daily = str(Path(args.daily).resolve()) if args.daily else None
        self.keep = args.keep
        self.broker = None

    def node(self):
        if self.broker is None:
            self.broker = broker.start()
        return self.broker


class Listener:
    """One rillex-listen process; its standard error kept in a file."""

    def __init__(self, case, configs, queue, broker_url=None, source=None, ca=True, env=None,
                 prefix=()):
        self.case = case
        b = case.b
        n = len(case.listeners)
        self.err = case.dir / f"listen{n}.err"
        cmd = [*prefix, *case.suite.listen, *[str(c) for c in configs],
               "--broker", broker_url or f"amqps://anonymous:anonymous@localhost:{b.amqps_port}/%2F",
               "--source", source or case.source.url, "--queue", queue]
        if ca:
            cmd += ["--ca-file", b.ca_file]
        e = dict(os.environ, TZ="UTC", RILLEX_LISTEN_TEST_TIMING=TIMING)
        e.update(env or {})
        with open(self.err, "ab") as err:
            self.proc = subprocess.Popen(cmd, cwd=case.dir, env=e, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err)
        case.listeners.append(self)

    def stderr(self):
        return self.err.read_text(errors="replace")

    def wait_connected(self, times=1):
        wait_for(lambda: self.stderr().count("connected to ") >= times or self.proc.poll() is not None,
                 30, "the listener connected")
        expect(self.proc.poll() is None, f"the listener ended: {self.stderr()}")

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        t0 = time.monotonic()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode, time.monotonic() - t0


class Case:
    def __init__(self, suite, name, faults=None):
        self.suite = suite
        self.name = name
        self.b = suite.node()
        self.dir = Path(tempfile.mkdtemp(prefix=f"rillex-listen-{name}-"))
        self.queue = f"q_anonymous.rillex.test.{name}"
        self.listeners = []
        self.source = standin.start(self.b.tls_dir, faults=faults, max_seconds=300)

    def watershed(self, name, stations, root="wsc", prefix="ON_", year=None):
        year = year or int(today()[:4])
        basin = self.dir / "ws" / "basins" / name
        (basin / "strfw" / "wsc_data").mkdir(parents=True, exist_ok=True)
        (basin / "flow_station_list.xyz").write_text("".join(f"-79.5 43.6 {s}\n" for s in stations))
        (basin / "strfw" / "wsc_data" / "rating_curve_coefficients.txt").write_text(
            "station   c5   c4   c3   c2   c1\n")
        cfg = basin / f"{year}_flows.cfg"
        cfg.write_text("\n".join(["Projection     LATLONG", "Ellipsoid      WGS84", "DeltaT         1",
                                  f":outputFile   strfw\\{year}0101_str.tb0",
                                  f"..\\..\\{root}\\{year}{today()[4:6]}01\\{prefix}"]) + "\n")
        return cfg

    def landed(self, sid, root="wsc", prov="ON", day=None):
        return self.dir / "ws" / root / (day or today()) / f"{prov}_{sid}_daily_hydrometric.csv"

    def log(self, root="wsc"):
        f = self.dir / "ws" / root / "wsc_listen.txt"
        return [line.split("\t") for line in f.read_text().splitlines()] if f.exists() else []

    def wait_log(self, n, root="wsc", seconds=20):
        wait_for(lambda: len(self.log(root)) >= n, seconds, f"{n} lines in {root}/wsc_listen.txt "
                 f"(now {self.log(root)})")
        return self.log(root)

    def publish(self, *messages):
        with announce.Publisher(self.b.amqp_url) as pub:
            for m in messages:
                pub.publish(m)

    def serve(self, sid, prov="ON", data=None, day=None):
        rel = announce.daily_path(day or today(), sid, prov)
        data = data if data is not None else station_file(sid, prov)
        self.source.put(rel, data)
        return rel, data

    def listen(self, configs, queue=None, **kw):
        listener = Listener(self, configs, queue or self.queue, **kw)
        listener.wait_connected()
        return listener

    def close(self):
        for listener in self.listeners:
            listener.stop(signal.SIGKILL)
        self.source.stop()
        try:
            with self.b.connect() as conn:
                ch = conn.channel()
                for q in (self.queue, self.queue + ".2"):
                    ch.queue_delete(q)
        except Exception:  # noqa: BLE001 - a node stopped by the case
            pass
        if not self.suite.keep:
            shutil.rmtree(self.dir, ignore_errors=True)


# --- the cases ---------------------------------------------------------------

def case_v02_and_v03(c):
    """Both formats land, each checked against its checksum (md5 and sha512)."""
    cfg = c.watershed("a", ["02HA003", "02HB004"])
    li = c.listen([cfg])
    r1, d1 = c.serve("02HA003")
    r2, d2 = c.serve("02HB004")
    c.publish(announce.v02(c.source.base, r1, d1, method="s"),
              announce.v03(c.source.base, r2, d2, method="md5"))
    log = c.wait_log(2)
    expect([l[3] for l in log] == ["landed", "landed"], f"log {log}")
    expect(c.landed("02HA003").read_bytes() == d1 and c.landed("02HB004").read_bytes() == d2,
           "the landed files are the served ones")
    expect(log[0][1] == "02HA003" and log[0][2] == c.source.base + r1 and log[0][4] == str(len(d1)),
           f"the log line names station, address and bytes: {log[0]}")
    expect(float(log[0][5]) >= 0, "seconds from publication")
    code, took = li.stop()
    expect(code == 0 and took < 1.0, f"SIGTERM ends it with 0 within a second ({code}, {took:.2f} s)")
    expect("connected to localhost:" in li.stderr(), "the connection event is on standard error")


def case_other_stations(c):
    """A station of no watershed is never fetched; another province is not even delivered."""
    cfg = c.watershed("a", ["02HA003"])
    c.listen([cfg])
    r1, d1 = c.serve("02HA999")
    r2, d2 = c.serve("08MF005", "BC")
    r3, d3 = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, r1, d1), announce.v03(c.source.base, r2, d2),
              announce.v02(c.source.base, r3, d3))
    log = c.wait_log(2)
    time.sleep(0.3)
    log = c.log()
    expect(len(log) == 2 and log[0][3] == "not a watershed station" and log[1][3] == "landed",
           f"log {log}")
    expect([p for _, p, _ in c.source.requests()] == ["/" + r3], f"requests {c.source.requests()}")
    expect(not c.landed("02HA999").exists(), "nothing written for another station")


def case_earlier_day(c):
    """A file of a dated folder before yesterday's (UTC) is not today's: refused, never fetched."""
    cfg = c.watershed("a", ["02HA003"])
    c.listen([cfg])
    old = (dt.datetime.now(dt.timezone.utc) - dt.timedelta(days=3)).strftime("%Y%m%d")
    rel, data = c.serve("02HA003", day=old)
    c.publish(announce.v02(c.source.base, rel, data))
    log = c.wait_log(1)
    expect(log[0][3] == f"refused: a file of {old}, not of today", f"log {log}")
    expect(c.source.requests() == [] and not c.landed("02HA003").exists(), "nothing asked or written")


def case_shared_and_own_roots(c):
    """Two watersheds sharing a root get one file; one of its own root gets its own."""
    a = c.watershed("a", ["02HA003", "02HB004"])
    b = c.watershed("b", ["02HA003"])
    own = c.watershed("c", ["02HA003"], root="own")
    c.listen([a, b, own])
    rel, data = c.serve("02HA003")
    c.publish(announce.v03(c.source.base, rel, data, method="sha512"))
    c.wait_log(1)
    c.wait_log(1, root="own")
    expect(c.landed("02HA003").read_bytes() == data, "the shared root's file")
    expect(c.landed("02HA003", root="own").read_bytes() == data, "the own root's file")
    expect(len(c.source.asked(rel)) == 1, f"one download: {c.source.requests()}")
    expect(sorted(os.listdir(c.landed("02HA003").parent)) == ["ON_02HA003_daily_hydrometric.csv"],
           "one file in the shared folder, no temporary")


def case_refusals(c):
    """Each refusal: logged, acknowledged, no request made, nothing written."""
    # A station of Yukon too, so that the mismatched topics (of a Yukon
    # folder) are delivered and the listener's own check meets them.
    cfg = c.watershed("a", ["02HA003", "09AB001"])
    (c.dir / "ws" / "wsc").mkdir(parents=True)
    (c.dir / "ws" / "wsc" / "hydrometric_StationList.csv").write_text(
        "ID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire\n"
        "09AB001,YUKON RIVER AT WHITEHORSE,60.7,-135.0,YT,UTC-07:00\n")
    li = c.listen([cfg])
    rel, data = c.serve("02HA003")
    bad = announce.refusals(c.source.base, rel, data)
    c.publish(*[m for _, m in bad])
    log = c.wait_log(len(bad))
    time.sleep(0.3)
    log = c.log()
    expect(len(log) == len(bad), f"one line each: {len(log)} of {len(bad)}: {log}")
    expect(all(l[3].startswith("refused") for l in log), f"all refused: {log}")
    expect(c.source.requests() == [], f"no request: {c.source.requests()}")
    written = sorted(str(p.relative_to(c.dir / "ws" / "wsc")) for p in (c.dir / "ws" / "wsc").rglob("*"))
    expect(written == ["hydrometric_StationList.csv", "wsc_listen.txt"], f"nothing written: {written}")
    counts = c.b.queue_counts(c.queue)
    expect(counts and counts[0] == 0, f"every refusal acknowledged: {counts}")
    expect(li.proc.poll() is None, "the listener goes on")


def case_wrong_province(c):
    """The kept station list's province wins: a file under the entry's prefix is refused."""
    cfg = c.watershed("a", ["02HA003", "05BB001"])
    (c.dir / "ws" / "wsc").mkdir(parents=True, exist_ok=True)
    (c.dir / "ws" / "wsc" / "hydrometric_StationList.csv").write_text(
        "ID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire\n"
        "05BB001,BOW RIVER AT BANFF,51.17,-115.57,AB,UTC-07:00\n")
    c.listen([cfg])
    r1, d1 = c.serve("05BB001", "ON")
    r2, d2 = c.serve("05BB001", "AB")
    c.publish(announce.v02(c.source.base, r1, d1), announce.v02(c.source.base, r2, d2))
    log = c.wait_log(2)
    expect(log[0][3].startswith("refused") and log[1][3] == "landed", f"log {log}")
    expect(c.source.asked(r1) == [], "the refused one never asked for")
    expect(c.landed("05BB001", prov="ON").read_bytes() == d2, "landed under the converter's name")


def case_twice_and_two_queues(c):
    """The same announcement twice, and to two listeners of two queues: one download."""
    cfg = c.watershed("a", ["02HA003"])
    c.listen([cfg])
    c.listen([cfg], queue=c.queue + ".2")
    rel, data = c.serve("02HA003")
    m = announce.v02(c.source.base, rel, data)
    c.publish(m, m)
    log = c.wait_log(4)
    outcomes = sorted(l[3] for l in log)
    expect(outcomes == ["already landed"] * 3 + ["landed"], f"log {log}")
    expect(len(c.source.asked(rel)) == 1, f"one download: {c.source.requests()}")


def case_checksum_mismatch(c):
    """A served file that is not the announced one is refused; the earlier file stays."""
    cfg = c.watershed("a", ["02HA003"])
    c.listen([cfg])
    earlier = c.landed("02HA003")
    earlier.parent.mkdir(parents=True)
    earlier.write_bytes(b"earlier\n")
    rel, _ = c.serve("02HA003")
    announced = station_file("02HA003").replace(b"1.25", b"9.75")
    c.publish(announce.v03(c.source.base, rel, announced, method="md5"))
    log = c.wait_log(1)
    expect("checksum" in log[0][3] or "bytes, not" in log[0][3], f"log {log}")
    expect(earlier.read_bytes() == b"earlier\n", "the earlier file kept")
    expect(os.listdir(earlier.parent) == [earlier.name], "no temporary left")


def case_not_found_then_served(c):
    """A 404 right after the announcement is asked again later, and lands."""
    rel = announce.daily_path(today(), "02HA003", "ON")
    c.source.stop()
    c.source = standin.start(c.b.tls_dir, faults={"/" + rel: ["404", "serve"]})
    cfg = c.watershed("a", ["02HA003"])
    c.listen([cfg])
    rel, data = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, rel, data))
    log = c.wait_log(1, seconds=10)
    expect(log[0][3] == "landed", f"log {log}")
    expect(c.source.asked(rel) == ["404", "200"], f"asked {c.source.asked(rel)}")


def download_in_flight(c):
    """A listener in the middle of a download: the stand-in sends 20 bytes of
    02HA003's file and stalls. Returns (configuration, listener, path, bytes)."""
    rel = announce.daily_path(today(), "02HA003", "ON")
    c.source.stop()
    c.source = standin.start(c.b.tls_dir, faults={"/" + rel: [{"stall": 30, "after": 20}, "serve"]})
    cfg = c.watershed("a", ["02HA003"])
    li = c.listen([cfg])
    rel, data = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, rel, data))
    wait_for(lambda: len(c.source.asked(rel)) == 1, 10, "the download began")
    time.sleep(0.3)
    return cfg, li, rel, data


def case_killed_mid_download(c):
    """SIGKILL during a download, then a restart: the file lands once, no temporary left."""
    cfg, li, rel, data = download_in_flight(c)
    li.stop(signal.SIGKILL)
    folder = c.landed("02HA003").parent
    expect(any(n.endswith(".part") for n in os.listdir(folder)), "a temporary was being written")
    c.listen([cfg])
    log = c.wait_log(1)
    expect(log[0][3] == "landed" and len(log) == 1, f"log {log}")
    expect(c.landed("02HA003").read_bytes() == data, "the whole file")
    expect(os.listdir(folder) == [c.landed("02HA003").name], f"no temporary: {os.listdir(folder)}")
    expect(len(c.source.asked(rel)) == 2, f"asked {c.source.asked(rel)}")


def case_stopped_mid_download(c):
    """SIGTERM during a download: status 0 within a second, temporary gone, message kept."""
    cfg, li, rel, data = download_in_flight(c)
    code, took = li.stop()
    expect(code == 0 and took < 1.0, f"status {code} after {took:.2f} s")
    folder = c.landed("02HA003").parent
    expect(os.listdir(folder) == [], f"the temporary removed: {os.listdir(folder)}")
    expect(c.log() == [], "nothing logged for the abandoned file")
    wait_for(lambda: (c.b.queue_counts(c.queue) or (0,))[0] == 1, 10, "the message back in the queue")


def case_long_download(c):
    """A download longer than the heartbeats (4 s here) keeps the connection: the file lands
    once, and an announcement delivered meanwhile is handled after it."""
    rel = announce.daily_path(today(), "02HA003", "ON")
    c.source.stop()
    c.source = standin.start(c.b.tls_dir, faults={"/" + rel: [{"stall": 12, "after": 20}, "serve"]})
    cfg = c.watershed("a", ["02HA003", "02HB004"])
    li = c.listen([cfg])
    rel, data = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, rel, data))
    wait_for(lambda: len(c.source.asked(rel)) == 1, 10, "the download began")
    r2, d2 = c.serve("02HB004")
    c.publish(announce.v03(c.source.base, r2, d2))
    log = c.wait_log(2, seconds=40)
    expect(sorted((l[1], l[3]) for l in log) == [("02HA003", "landed"), ("02HB004", "landed")],
           f"log {log}")
    expect("connection lost" not in li.stderr(), f"stderr {li.stderr()}")
    expect(len(c.source.asked(rel)) == 2, f"asked {c.source.asked(rel)}")
    expect(c.landed("02HA003").read_bytes() == data, "the whole file")


def case_broker_restart(c):
    """The broker stopped and started: announcements published around it all land."""
    cfg = c.watershed("a", ["02HA003", "02HB004", "02HC005"])
    li = c.listen([cfg])
    r1, d1 = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, r1, d1))
    c.wait_log(1)
    c.b.stop_node()
    wait_for(lambda: "connection lost" in li.stderr() or "cannot connect" in li.stderr(), 15,
             "the loss noticed")
    c.b.start_node()
    r2, d2 = c.serve("02HB004")
    c.publish(announce.v03(c.source.base, r2, d2))
    li.wait_connected(2)
    r3, d3 = c.serve("02HC005")
    c.publish(announce.v02(c.source.base, r3, d3))
    log = c.wait_log(3, seconds=30)
    expect([l[3] for l in log] == ["landed"] * 3, f"log {log}")
    expect("reconnected to" in li.stderr(), "the reconnection said")


def case_dead_broker(c):
    """A broker that stops answering (frozen) is noticed by the heartbeats (4 s here: within
    about two of them), and the listener reconnects once it answers again."""
    cfg = c.watershed("a", ["02HA003"])
    li = c.listen([cfg])
    c.b.freeze()
    t0 = time.monotonic()
    try:
        wait_for(lambda: "connection lost" in li.stderr(), 20, "the dead connection noticed")
        took = time.monotonic() - t0
    finally:
        c.b.thaw()
    expect(took < 13, f"noticed after {took:.1f} s, heartbeats of 4 s")
    li.wait_connected(2)
    rel, data = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, rel, data))
    expect(c.wait_log(1)[0][3] == "landed", "lands after the reconnection")


def case_away_and_back(c):
    """Announcements published while the listener is stopped wait in its durable queue."""
    cfg = c.watershed("a", ["02HA003"])
    li = c.listen([cfg])
    li.stop()
    rel, data = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, rel, data))
    c.listen([cfg])
    log = c.wait_log(1)
    expect(log[0][3] == "landed", f"log {log}")


def case_removals_and_inline_content(c):
    """Removals change nothing; inline content is never taken, the file is fetched."""
    cfg = c.watershed("a", ["02HA003"])
    c.listen([cfg])
    rel, data = c.serve("02HA003")
    c.publish(announce.v02(c.source.base, rel, data, method="R"),
              announce.v03(c.source.base, rel, data, file_op={"remove": {}}),
              announce.v03(c.source.base, rel, data,
                           content={"encoding": "utf-8", "value": "ID,Date,x\n02HA003,bogus,1\n"}))
    log = c.wait_log(3)
    expect([l[3].split(":")[0] for l in log] == ["nothing to do", "nothing to do", "landed"], f"log {log}")
    expect(c.landed("02HA003").read_bytes() == data, "the served file, not the inline content")


def case_refused_login_and_certificate(c):
    """Status 2 for a refused login or certificate, and 1 for an unusable command line."""
    cfg = c.watershed("a", ["02HA003"])
    b = c.b
    runs = [
        ("login", [f"amqps://anonymous:wrong@localhost:{b.amqps_port}/%2F", "--ca-file", b.ca_file], 2,
         "refused the login"),
        ("certificate", [f"amqps://anonymous:anonymous@localhost:{b.amqps_port}/%2F"], 2, "certificate"),
        ("broker address", ["mqtt://localhost/"], 1, "--broker"),
    ]
    for name, extra, status, words in runs:
        p = subprocess.run([*c.suite.listen, str(cfg), "--source", c.source.url, "--broker", *extra],
                           capture_output=True, text=True, timeout=30, env=dict(os.environ, TZ="UTC"))
        expect(p.returncode == status and words in p.stderr, f"{name}: {p.returncode} {p.stderr}")
    p = subprocess.run([*c.suite.listen, str(c.dir / "none" / "2026_flows.cfg")], capture_output=True,
                       text=True, timeout=30)
    expect(p.returncode == 1 and "none" in p.stderr, f"missing configuration: {p.stderr}")


def case_station_list(c):
    """The station list lands where rillex-fetch keeps it, and its provinces are listened to."""
    cfg = c.watershed("a", ["02HA003", "05BB001"])
    li = c.listen([cfg])
    text = ("ID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire\n"
            "02HA003,NIAGARA,43.1,-79.0,ON,UTC-05:00\n05BB001,BOW RIVER,51.17,-115.57,AB,UTC-07:00\n")
    rel = announce.list_path(today())
    c.source.put(rel, text.encode())
    c.publish(announce.v03(c.source.base, rel, text.encode()))
    c.wait_log(1)
    kept = c.dir / "ws" / "wsc" / "hydrometric_StationList.csv"
    expect(kept.read_text() == text, "the list kept beside the dated folders")
    wait_for(lambda: "bindings now" in li.stderr(), 5, "bound to the new province")
    r, d = c.serve("05BB001", "AB")
    c.publish(announce.v02(c.source.base, r, d))
    log = c.wait_log(2)
    expect(log[1][3] == "landed" and c.landed("05BB001", prov="ON").read_bytes() == d, f"log {log}")


def case_hand_edit(c):
    """A station added to a watershed by hand is listened to without a restart, in its province."""
    cfg = c.watershed("a", ["02HA003"])
    li = c.listen([cfg])
    (cfg.parent / "flow_station_list.xyz").write_text("-79.5 43.6 02HA003\n-114 51 05BB001\n")
    (c.dir / "ws" / "wsc").mkdir(parents=True, exist_ok=True)
    (c.dir / "ws" / "wsc" / "hydrometric_StationList.csv").write_text(
        "ID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire\n"
        "05BB001,BOW RIVER AT BANFF,51.17,-115.57,AB,UTC-07:00\n")
    wait_for(lambda: "bindings now" in li.stderr(), 10, f"bound to the new province: {li.stderr()}")
    rel, data = c.serve("05BB001", "AB")
    c.publish(announce.v03(c.source.base, rel, data))
    log = c.wait_log(1)
    expect(log[0][3] == "landed" and c.landed("05BB001").read_bytes() == data, f"log {log}")


def plain_standin(c):
    """An HTTP stand-in (no TLS: the certificates do not cover a faked date)."""
    tree = c.dir / "tree"
    tree.mkdir()
    log = c.dir / "plain.log"
    log.touch()
    p = subprocess.Popen([sys.executable, str(STANDIN), "--root", str(tree), "--log", str(log),
                          "--max-seconds", "120"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(p.stdout.readline().split()[1])
    return p, tree, f"http://127.0.0.1:{port}"


def case_new_year(c):
    """The date and the year change while it runs (faketime): today's files land in the new
    day's folder, read from the old year's configuration until the new one exists."""
    year = int(today()[:4])
    cfg = c.watershed("a", ["02HA003"], year=year)
    proc, tree, url = plain_standin(c)
    try:
        li = c.listen([cfg], broker_url=c.b.amqp_url, source=url, ca=False,
                      prefix=stale_faketime.prefix(f"{year}-12-31 23:59:58"))
        wait_for(lambda: "the date is" in li.stderr(), 15, f"the date change seen: {li.stderr()}")
        new_day = f"{year + 1}0101"
        rel = announce.daily_path(new_day, "02HA003", "ON")
        data = station_file("02HA003")
        (tree / rel).parent.mkdir(parents=True)
        (tree / rel).write_bytes(data)
        c.publish(announce.v02(url + "/", rel, data))
        c.wait_log(1)
        landed = c.landed("02HA003", day=new_day)
        expect(landed.read_bytes() == data, f"landed in {new_day}: {c.log()} {li.stderr()}")
    finally:
        proc.stdin.close()
        proc.wait()


def case_missing_only(c):
    """rillex-fetch --missing-only asks for exactly the stations whose file is not there,
    and for nothing (not even the station list) when every file is."""
    expect(c.suite.fetch, "--fetch not given")
    cfg = c.watershed("a", ["02HA003", "02HB004", "02HC005"])
    for sid in ("02HA003", "02HB004", "02HC005"):
        c.serve(sid)
    env = dict(os.environ, TZ="UTC", RILLEX_FETCH_TEST_TIMING=FETCH_TIMING)
    first = c.landed("02HA003")
    first.parent.mkdir(parents=True)
    first.write_bytes(b"landed by the listener\n")

    def run():
        return subprocess.run([c.suite.fetch, cfg.name, "--missing-only", "--source", c.source.url,
                               "--ca-file", c.b.ca_file], cwd=cfg.parent, env=env,
                              capture_output=True, text=True, timeout=60)
    p = run()
    asked = {p.rsplit("/", 1)[1].split("_")[1] for _, p, _ in c.source.requests() if "/daily/" in p}
    expect(p.returncode == 0, f"status {p.returncode}: {p.stdout} {p.stderr}")
    expect(asked == {"02HB004", "02HC005"}, f"asked exactly the missing stations: {asked}")
    expect("(1 already there)" in p.stdout, f"the summary says so: {p.stdout}")
    expect(first.read_bytes() == b"landed by the listener\n", "the landed file untouched")
    before = len(c.source.requests())
    p = run()
    expect(p.returncode == 0 and len(c.source.requests()) == before and "nothing missing" in p.stdout,
           f"nothing asked when nothing is missing: {c.source.requests()[before:]} {p.stdout}")
    if c.suite.daily:
        p = subprocess.run([c.suite.daily, cfg.name, "--missing-only", "--source", c.source.url,
                            "--ca-file", c.b.ca_file], cwd=cfg.parent, env=env,
                           capture_output=True, text=True, timeout=60)
        expect(len(c.source.requests()) == before and "nothing missing" in p.stdout,
               f"rillex-daily --missing-only asks for nothing either: {p.returncode} {p.stdout} {p.stderr}")


CASES = [
    ("v02_and_v03", case_v02_and_v03, None),
    ("other_stations", case_other_stations, None),
    ("earlier_day", case_earlier_day, None),
    ("shared_and_own_roots", case_shared_and_own_roots, None),
    ("refusals", case_refusals, None),
    ("wrong_province", case_wrong_province, None),
    ("twice_and_two_queues", case_twice_and_two_queues, None),
    ("checksum_mismatch", case_checksum_mismatch, None),
    ("not_found_then_served", case_not_found_then_served, None),
    ("killed_mid_download", case_killed_mid_download, None),
    ("stopped_mid_download", case_stopped_mid_download, None),
    ("long_download", case_long_download, None),
    ("broker_restart", case_broker_restart, None),
    ("dead_broker", case_dead_broker, None),
    ("away_and_back", case_away_and_back, None),
    ("removals_and_inline_content", case_removals_and_inline_content, None),
    ("refused_login_and_certificate", case_refused_login_and_certificate, None),
    ("station_list", case_station_list, None),
    ("hand_edit", case_hand_edit, None),
    ("new_year", case_new_year, None),
    ("missing_only", case_missing_only, None),
]


def main():
    ap = cases.arguments(__doc__, jobs=1)
    ap.add_argument("--listen", required=True)
    ap.add_argument("--fetch")
    ap.add_argument("--daily")
    args = ap.parse_args()
    suite = Suite(args)
    table = {name: (fn, faults) for name, fn, faults in CASES}

    # One node for the whole table: the cases run one after another.
    def run_one(name):
        fn, faults = table[name]
        made = []

        def body():
            made.append(Case(suite, name, faults))
            fn(made[0])

        ok, detail, _ = cases.attempt(body)
        if made:
            if not ok:
                for li in made[0].listeners:
                    detail += f"\n  listener stderr: {li.stderr()[-2000:]}"
            made[0].close()
        return ok, detail

    try:
        return cases.run_table([n for n, _, _ in CASES if not args.only or n in args.only], run_one, 1)
    finally:
        if suite.broker:
            suite.broker.stop()


if __name__ == "__main__":
    sys.exit(main())
