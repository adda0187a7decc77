#!/usr/bin/env python3
"""The HTTPS Datamart stand-in (tests/fetch/datamart_standin.py) for the
rillex-listen tests, with the broker's test certificate, so one --ca-file
trusts both the broker and the source.

    s = standin.start(b.tls_dir, faults={...})  # a tree of its own, HTTPS on 127.0.0.1
    s.url                      # "https://127.0.0.1:PORT" (the --source), s.base = s.url + "/"
    s.put(relpath, data)       # a file served at /relpath (read on each request:
                               #  put() again changes what is served)
    s.requests()               # [(method, path, status)] in the order answered
    s.asked(relpath)           # the statuses answered for /relpath, in order
    s.stop()

faults map a URL path ("/" + relpath, or an fnmatch pattern) to behaviours
used one per request, the last repeating (see datamart_standin.py): e.g.
["404", "serve"] (404, then the file), [{"stall": 30, "after": 100}, "serve"]
(a download that hangs after 100 bytes, then the file), {"status": 503}.
"""

import json
import select
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

STANDIN = Path(__file__).resolve().parents[1] / "fetch" / "datamart_standin.py"


class Standin:
    def __init__(self, tls_dir, faults=None, max_seconds=600):
        self.dir = Path(tempfile.mkdtemp(prefix="rillex-standin-"))
        self.tree = self.dir / "tree"
        self.tree.mkdir()
        self.log = self.dir / "requests.log"
        self.log.touch()
        cmd = [sys.executable, str(STANDIN), "--root", str(self.tree), "--log", str(self.log),
               "--max-seconds", str(max_seconds),
               "--tls", str(Path(tls_dir) / "server.pem"), str(Path(tls_dir) / "server.key")]
        if faults:
            (self.dir / "faults.json").write_text(json.dumps(faults))
            cmd += ["--faults", str(self.dir / "faults.json")]
        # Its standard input is its life line: closed by stop() or by this process's end.
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError(f"the stand-in did not start: {line!r}")
        self.url = f"https://127.0.0.1:{int(line.split()[1])}"
        self.base = self.url + "/"

    def put(self, relpath, data):
        f = self.tree / relpath.lstrip("/")
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_bytes(data)
        return data

    def requests(self):
        return [tuple(line.split(" ", 2)) for line in self.log.read_text().splitlines() if line]

    def asked(self, relpath):
        path = "/" + relpath.lstrip("/")
        return [status for _, p, status in self.requests() if p == path]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start(tls_dir, faults=None, max_seconds=600):
    return Standin(tls_dir, faults, max_seconds)
