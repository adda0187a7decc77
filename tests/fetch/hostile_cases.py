#!/usr/bin/env python3
"""rillex-fetch against servers that misbehave on purpose, and against its
neighbours in a shared folder: one row per class of fault, each run as a
real program against the Datamart stand-in on 127.0.0.1.

  hostile_cases.py --fetch CMD [--http-only] [--only NAME]... [--jobs N] [--keep]

The options are those of fetch_cases.py. The program's waits and bounds are
shortened through RILLEX_FETCH_TEST_TIMING so that the whole table takes
seconds; that the real defaults end as promised is shown by hand (docs/daily.md).
"""

import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import fetch_cases as fc  # noqa: E402
import cases  # noqa: E402
from cases import CaseFailed, check  # noqa: E402
from fetch_cases import download, list_path, station_list, station_path  # noqa: E402

# Short waits, a 1 MB bound on a station's file (the default is 64 MB).
FAST = "waits_ms=100,100,100;answer_s=2;low_speed_s=5;deadline_s=30;max_download=1000000"
RECORD = "08MF001,2026-12-16T10:00:00-08:00,2.064,,,1,123.456,,,1\n"


def setup(c, sids, timing=FAST):
    c.watershed(sids)
    c.env["RILLEX_FETCH_TEST_TIMING"] = timing
    c.publish(list_path(), station_list([(s, "A RIVER", "BC") for s in sids]))


def under_wine(c):
    return cases.under_wine(c.suite.fetch)


def no_control_characters(r, log):
    for what, text in (("standard output", r.out), ("standard error", r.err), ("wsc_fetch.txt", log)):
        bad = [ch for ch in text if (ord(ch) < 0x20 and ch not in "\t\r\n") or ord(ch) == 0x7F]
        check(not bad, f"{what} holds control characters from the network: {bad[:5]}")


def wait_for_temporary(c, t0):
    while time.monotonic() - t0 < 20:
        if c.today_dir.is_dir() and [n for n in os.listdir(c.today_dir) if n.endswith(".part")]:
            return
        time.sleep(0.05)
    raise CaseFailed("no temporary appeared within 20 s")


def no_leftovers(c, folder=None):
    folder = folder or c.today_dir
    left = [n for n in os.listdir(folder) if n.endswith(".part")] if folder.is_dir() else []
    check(not left, f"temporaries left in {folder.name}: {left}")


# --- the rows ------------------------------------------------------------

def case_endless_body(c):
    """Bodies that never end: a 200 announcing 50 GB, a 200 without length, a 503
    (for a station and for the list): each abandoned and named; old files kept."""
    sids = ["08MF001", "08MF002", "08MF003", "08MF005"]
    setup(c, sids)
    head = fc.HEADER + "\n"
    faults = {
        station_path("08MF001"): {"endless": 200, "length": 50 * 10**9, "head": head, "line": RECORD},
        station_path("08MF002"): {"endless": 200, "head": head, "line": RECORD.replace("MF001", "MF002")},
        station_path("08MF003"): {"endless": 503, "line": "busy\n"},
        list_path(): {"endless": 503, "line": "busy\n"},
    }
    old = {s: c.preplace(s, f"old {s}\n".encode()) for s in sids[:3]}
    ok = c.publish(station_path("08MF005"), download("08MF005"))
    r = c.run("--source", c.start(faults), timeout=60)
    c.expect(r, 3, 1, 4)
    c.cause(r, "08MF001", "body too large")
    c.cause(r, "08MF002", "body too large")
    c.cause(r, "08MF003", "server error after retries (HTTP 503)")
    for s, data in old.items():
        c.same(s, data)
    c.same("08MF005", ok)
    no_leftovers(c)


def case_silent_server(c):
    """A source that takes connections and answers nothing is unreachable: status 2,
    every station named "no answer", soon (here with 2 s answer waits)."""
    sids = [f"08MF{n:03d}" for n in range(1, 9)]
    setup(c, sids)
    r = c.run("--source", c.start({"*": "silent"}), timeout=60)
    c.expect(r, 2, 0, len(sids))
    c.all_named(r, sids)
    causes = r.summary()[2]
    check(all("no answer" in causes[s] for s in sids), f"causes: {causes}")
    # 4 tries of the list (2 s each, 0.3 s between), then one of the first stations.
    check(r.secs < 20, f"took {r.secs:.0f} s")
    c.folder_holds([])


def refused_row(body_of, words):
    def row(c):
        setup(c, ["08MF001", "08MF005"])
        old = c.preplace("08MF001")
        c.publish(station_path("08MF001"), body_of())
        ok = c.publish(station_path("08MF005"), download("08MF005"))
        r = c.run("--source", c.start())
        c.expect(r, 3, 1, 2)
        c.cause(r, "08MF001", words)
        c.same("08MF001", old)
        c.same("08MF005", ok)
        no_leftovers(c)
    return row


def cut_without_length(c):
    """A body without a length whose connection closes within a record: cut short."""
    setup(c, ["08MF001", "08MF005"])
    old = c.preplace("08MF001")
    data = c.publish(station_path("08MF001"), download("08MF001"))
    ok = c.publish(station_path("08MF005"), download("08MF005"))
    r = c.run("--source", c.start({station_path("08MF001"): {"nolength": True, "cut": len(data) - 20}}))
    c.expect(r, 3, 1, 2)
    c.cause(r, "08MF001", "refused: cut short within a record")
    c.same("08MF001", old)
    c.same("08MF005", ok)
    no_leftovers(c)


def case_link_at_temporary(c):
    """Links planted in the shared download folder, at the names of temporaries
    and at the targets, pointing outside it: nothing outside is written, and
    the targets become plain files."""
    sids = ["08MF001", "08MF005"]
    setup(c, sids)
    data = {s: c.publish(station_path(s), download(s)) for s in sids}
    outside = c.dir / "outside.txt"
    outside.write_bytes(b"not to be touched\n")
    c.today_dir.mkdir(parents=True)
    names = [f"BC_{s}_daily_hydrometric.csv{x}" for s in sids
             for x in ("", ".1.part", ".2.part", ".rillex-0123456789abcdef.part")]
    for n in names:
        (c.today_dir / n).symlink_to(outside)
    for n in ("hydrometric_StationList.csv", "hydrometric_StationList.csv.list.part"):
        (c.wsc / n).symlink_to(outside)
    r = c.run("--source", c.start())
    c.expect(r, 0, 2, 2)
    check(outside.read_bytes() == b"not to be touched\n", "the file outside the folder was written")
    for s in sids:
        check(not c.target(s).is_symlink(), f"{c.target(s).name} is still a link")
        c.same(s, data[s])
    kept = c.wsc / "hydrometric_StationList.csv"
    check(not kept.is_symlink() and b"08MF005" in kept.read_bytes(), "the station list was not kept as a plain file")


def case_failed_rename(c):
    """The target is a folder: the rename fails, is named, and no temporary stays."""
    setup(c, ["08MF001", "08MF005"])
    c.publish(station_path("08MF001"), download("08MF001"))
    ok = c.publish(station_path("08MF005"), download("08MF005"))
    c.target("08MF001").mkdir(parents=True)
    r = c.run("--source", c.start())
    c.expect(r, 3, 1, 2)
    c.cause(r, "08MF001", "cannot write")
    check(len(r.summary()[2]["08MF001"]) > len("cannot write ..") + 40, "the cause gives no reason")
    c.same("08MF005", ok)
    no_leftovers(c)


def case_full_disk(c):
    """A full disk (a small tmpfs; only as root): named with its reason, the old
    file kept, no temporary left."""
    if os.geteuid() != 0 or under_wine(c):
        return "skipped"
    setup(c, ["08MF001"])
    c.today_dir.mkdir(parents=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(c.today_dir)],
                             capture_output=True).returncode == 0
    if not mounted:
        return "skipped"
    try:
        old = c.preplace("08MF001")
        # Full to the last byte; the download (2 KB) fits in any write buffer,
        # so the fault shows only when the file is written out.
        with open(c.today_dir / "filler", "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"x" * 4096)
            except OSError:
                pass
        c.publish(station_path("08MF001"), b"\n".join(download("08MF001").split(b"\n")[:30]) + b"\n")
        r = c.run("--source", c.start())
        c.expect(r, 2, 0, 1)
        c.cause(r, "08MF001", "cannot write")
        check("space" in r.summary()[2]["08MF001"].lower(), f"no reason given: {r.summary()[2]}")
        c.same("08MF001", old)
        no_leftovers(c)
    finally:
        subprocess.run(["umount", "-l", str(c.today_dir)], capture_output=True)


def case_control_characters(c):
    """A Location holding escape sequences: shown and logged escaped."""
    setup(c, ["08MF001", "08MF002"])
    esc = "\x1b[2K\x1b[1A\rfetched 3 of 3 stations\x07"
    faults = {station_path("08MF001"): {"redirect": "ftp://127.0.0.1/" + esc},
              station_path("08MF002"): {"redirect": "/x" + esc + "\x7f"}}
    r = c.run("--source", c.start(faults))
    c.expect(r, 2, 0, 2)
    c.cause(r, "08MF001", "redirect refused")
    check("\\x1B[2K" in r.out, f"the escape is not shown: {r.out!r}")
    no_control_characters(r, (c.basin / "wsc_fetch.txt").read_text(encoding="utf-8", errors="replace"))


def case_huge_headers(c):
    """A 1 MB header line, and 5000 headers: named as headers too large."""
    setup(c, ["08MF001", "08MF002", "08MF005"])
    for s in ("08MF001", "08MF002", "08MF005"):
        c.publish(station_path(s), download(s))
    faults = {station_path("08MF001"): {"big_headers": 1, "size": 1 << 20},
              station_path("08MF002"): {"big_headers": 5000, "size": 10}}
    r = c.run("--source", c.start(faults))
    c.cause(r, "08MF002", "headers too large")
    # Wine's WinHTTP cuts a header line to a length of its own and reads on.
    if under_wine(c) and "08MF001" not in r.summary()[2]:
        return
    c.expect(r, 3, 1, 3)
    c.cause(r, "08MF001", "headers too large")


def case_not_pem_ca_file(c):
    """A --ca-file that holds no certificate: status 1 naming the file, nothing asked."""
    setup(c, ["08MF001"])
    (c.basin / "ca.txt").write_text("this is not a certificate\n")
    url = c.start()
    r = c.run("--source", url, "--ca-file", "ca.txt")
    check(r.rc == 1, "expected exit status 1\n" + r.describe())
    check("ca.txt" in r.err and "PEM" in r.err, f"the message does not name the file: {r.err!r}")
    check(c.requests() == [], f"asked {c.requests()}")


def case_shared_root(c):
    """Two watersheds under one download root fetching the same stations at the
    same moment (three times): both end with 0, every file equal to the served
    one, the kept list too, no temporary left."""
    sids = [f"08MF{n:03d}" for n in range(1, 7)]
    setup(c, sids, timing="")
    # Bodies of some size, so that the two runs' writes overlap.
    def big(s):
        head, _, records = download(s).partition(b"\n")
        return head + b"\n" + records * 40
    data = {s: c.publish(station_path(s), big(s)) for s in sids}
    served_list = (c.tree / list_path().lstrip("/")).read_bytes()
    other = c.ws / "basins" / "a"
    shutil.copytree(c.basin, other)
    url = c.start()
    for _ in range(3):
        t0 = time.monotonic()
        runs = [c.popen(c.suite.fetch, [c.cfg, "--source", url], cwd=d) for d in (other, c.basin)]
        results = [c.wait(p, t0, 60) for p in runs]
        for r in results:
            c.expect(r, 0)
        for s, d in data.items():
            c.same(s, d)
        check((c.wsc / "hydrometric_StationList.csv").read_bytes() == served_list, "the kept list differs")
        c.folder_holds(data)
        no_leftovers(c, c.wsc)


def case_signal(c):
    """SIGTERM during a transfer: the run ends at once with 5, its temporary
    removed, its summary and log lines written."""
    if under_wine(c):
        return "skipped"
    setup(c, ["08MF001", "08MF005"], timing="waits_ms=100,100,100")
    old = c.preplace("08MF001")
    c.publish(station_path("08MF001"), download("08MF001"))
    c.publish(station_path("08MF005"), download("08MF005"))
    url = c.start({station_path("08MF001"): {"stall": 60, "after": 3000}})
    t0 = time.monotonic()
    p = c.popen(c.suite.fetch, [c.cfg, "--source", url, "--jobs", "1"])
    wait_for_temporary(c, t0)
    p.send_signal(signal.SIGTERM)
    r = c.wait(p, t0, 20)
    c.expect(r, 5, 0, 2)
    check(r.secs < 10, f"took {r.secs:.0f} s to stop")
    c.cause(r, "08MF001", "stopped by SIGTERM")
    c.cause(r, "08MF005", "not asked for")
    c.same("08MF001", old)
    no_leftovers(c)
    log = (c.basin / "wsc_fetch.txt").read_text()
    check("08MF001\t" in log and "08MF005\t" in log, f"the log lacks the stations: {log}")


def case_killed_run(c):
    """A run killed outright leaves its temporary; the next run clears it."""
    if under_wine(c):
        return "skipped"
    setup(c, ["08MF001"])
    data = c.publish(station_path("08MF001"), download("08MF001"))
    url = c.start({station_path("08MF001"): [{"stall": 60, "after": 3000}, "serve"]})
    t0 = time.monotonic()
    p = c.popen(c.suite.fetch, [c.cfg, "--source", url])
    wait_for_temporary(c, t0)
    p.kill()
    c.wait(p, t0, 20)
    check([n for n in os.listdir(c.today_dir) if n.endswith(".part")], "the killed run left nothing to clear")
    r = c.run("--source", url)
    c.expect(r, 0, 1, 1)
    c.same("08MF001", data)
    c.folder_holds(["08MF001"])


def named(fn, name):
    fn.__name__ = "case_" + name
    return fn


CASES = [
    (case_silent_server, False),
    (case_shared_root, False),
    (case_endless_body, False),
    (case_signal, False),
    (case_killed_run, False),
    (named(refused_row(lambda: (fc.HEADER + "\r\n").encode(), "refused: no record"), "header_only"), False),
    (named(cut_without_length, "cut_without_length"), False),
    (named(refused_row(lambda: download("08MF001", eol="\r", others=[(40, "08MF009")]),
                       "refused: wrong station inside"), "cr_only_foreign_records"), False),
    (named(refused_row(lambda: download("08MF001").replace(b",2.064,", b",2.0\x0064,", 1),
                       "refused: control character 0x00"), "nul_bytes"), False),
    (case_link_at_temporary, False),
    (case_failed_rename, False),
    (case_full_disk, False),
    (case_control_characters, False),
    (case_huge_headers, False),
    (case_not_pem_ca_file, False),
]

if __name__ == "__main__":
    sys.exit(fc.main(CASES, __doc__))
