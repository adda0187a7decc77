"""The case harness the programs' Python suites share (tests/fetch/, tests/daily/).

A suite is a table of cases, each run as the real program in a watershed of its
own under a temporary folder, against the Datamart stand-in on 127.0.0.1. This
module holds what every suite needs for that: the failure of a case and its
checks, the program's command line, temporary folders, the stand-in started and
stopped, a port nobody listens on, the Wine server reset for a program run
under a set clock, and the table run, which prints "PASS|FAIL|SKIP name seconds"
per case and closes with "N passed, M failed".
"""

import argparse
import concurrent.futures
import json
import select
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

STANDIN = Path(__file__).resolve().parents[1] / "fetch" / "datamart_standin.py"


class CaseFailed(Exception):
    pass


def check(cond, msg):
    if not cond:
        raise CaseFailed(msg)


def command(text):
    """A program's command from its words (e.g. "scripts/wine-run.sh build-win/rillex-fetch.exe"):
    words naming existing files are made absolute, since every run starts in its case's folder."""
    return [str(Path(w).resolve()) if Path(w).exists() else w for w in shlex.split(text)]


def under_wine(cmd):
    return any(w.lower().endswith(".exe") for w in cmd)


def temporary_folder(prefix):
    return Path(tempfile.mkdtemp(prefix=prefix))


def closed_port():
    """A port of 127.0.0.1 that nothing listens on: a source that cannot be reached."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_standin(tree, folder, max_seconds, faults=None, log=None, tls=None, tag="", errors=True):
    """Starts a Datamart stand-in serving `tree`; returns (process, base URL). Its faults
    file (when `faults` is given) is written into `folder`; `tls` is (certificate, key);
    `errors` keeps its standard error for the message of a failed start."""
    cmd = [sys.executable, str(STANDIN), "--root", str(tree)]
    if log is not None:
        cmd += ["--log", str(log)]
    cmd += ["--max-seconds", str(max_seconds)]
    if faults:
        path = Path(folder) / f"faults{tag}.json"
        path.write_text(json.dumps(faults))
        cmd += ["--faults", str(path)]
    if tls:
        cmd += ["--tls", str(tls[0]), str(tls[1])]
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE if errors else subprocess.DEVNULL)
    ready, _, _ = select.select([p.stdout], [], [], 30)
    line = p.stdout.readline().decode() if ready else ""
    if not line.startswith("PORT "):
        p.kill()
        p.wait()
        said = p.stderr.read().decode(errors="replace") if errors else ""
        raise CaseFailed(f"the stand-in did not start: {line!r} {said}".rstrip())
    scheme = "https" if tls else "http"
    return p, f"{scheme}://127.0.0.1:{int(line.split()[1])}"


def stop_standin(p):
    """Closes the stand-in's standard input, which stops it; kills it if it lingers."""
    try:
        p.stdin.close()
        p.wait(timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        p.kill()
        p.wait()
    p.stdout.close()
    if p.stderr:
        p.stderr.close()


def stop_wine_server():
    """A Windows program's clock is set by faketime through Wine's loader, but the Wine
    server keeps the clock it started with, and the time-outs of the program's
    transfers are measured against it: each run of a day starts a server of its own."""
    for server in ("/usr/lib/wine/wineserver64", "wineserver"):
        if shutil.which(server):
            subprocess.run([server, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([server, "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return


def attempt(fn, *args):
    """Runs one case: (passed, detail, what it returned). The detail of a failed check is its
    message; of any other exception, its traceback."""
    try:
        return True, "", fn(*args)
    except CaseFailed as e:
        return False, str(e), None
    except Exception:  # noqa: BLE001 - a case's every failure is reported
        return False, traceback.format_exc(), None


def arguments(doc, jobs):
    """The options every suite takes; a suite adds its own before parse_args()."""
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument("--only", action="append", help="run only this case (repeatable)")
    ap.add_argument("--jobs", type=int, default=jobs, help="cases run at once")
    ap.add_argument("--keep", action="store_true", help="keep every case folder")
    return ap


def run_table(names, run_one, jobs):
    """Runs the named cases, `jobs` at a time. run_one(name) gives (passed, detail), the detail
    "skipped" of a passed case marking it skipped. Prints a line per case as it ends and the
    closing count; returns the exit status (1 on any failure)."""
    def timed(name):
        t0 = time.monotonic()
        ok, detail = run_one(name)
        return name, ok, time.monotonic() - t0, detail

    passed = failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for fut in concurrent.futures.as_completed([pool.submit(timed, n) for n in names]):
            name, ok, secs, detail = fut.result()
            skip = ok and detail == "skipped"
            print(f"{'SKIP' if skip else 'PASS' if ok else 'FAIL'} {name} {secs:.1f}", flush=True)
            if not ok:
                print("    " + detail.replace("\n", "\n    "), flush=True)
            passed += ok and not skip
            skipped += skip
            failed += not ok
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""), flush=True)
    return 1 if failed else 0
