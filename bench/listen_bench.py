#!/usr/bin/env python3
"""rillex-listen's figures against a RabbitMQ node of its own and the HTTPS
Datamart stand-in, both on 127.0.0.1 (the test suite's tests/listen/broker.py
and standin.py):

  - throughput: ANNOUNCEMENTS (default 1000) announcements of stations of no
    watershed, published while the listener is stopped, then handled from its
    queue: announcements a second from its connection to the last log line
    (goal: 2,000 or more);
  - latency: LATENCY_FILES (default 40) files of watershed stations announced
    one at a time: publication to landed file (the file's modification time),
    against the download's own time over loopback (a GET of the same file on
    a kept connection); medians (goal: within 20 ms of it);
  - peak memory of the listener (VmHWM; goal: under 30 MB);
  - idle CPU: user and system time over IDLE_SECONDS (default 20) with nothing
    announced, scaled to a minute (goal: under 0.1 s a minute).

  listen_bench.py --listen PATH   (a Python 3 with pika: Debian's python3-pika)
"""

import argparse
import http.client
import os
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "listen"))
import announce  # noqa: E402
import broker  # noqa: E402
import standin  # noqa: E402


def today():
    return time.strftime("%Y%m%d", time.gmtime())


def body(sid, n):
    rows = "".join(f"{sid},2026-12-18T{h:02d}:{m:02d}:00-05:00,{1 + n / 1000:.3f},{n}\n"
                   for h in range(24) for m in range(0, 60, 5))
    return ("ID,Date,Water Level / Niveau d'eau (m),Discharge / Debit (cms)\n" + rows).encode()


def wait_for(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.001)
    return False


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_kb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


class Bench:
    def __init__(self, listen, work):
        self.listen = listen
        self.work = work
        self.b = broker.start()
        self.s = standin.start(self.b.tls_dir, max_seconds=1800)
        self.queue = "q_anonymous.rillex.bench"
        basin = work / "ws" / "basins" / "b"
        (basin / "strfw" / "wsc_data").mkdir(parents=True)
        self.stations = [f"02HA{n:03d}" for n in range(1, 21)]
        (basin / "flow_station_list.xyz").write_text("".join(f"-79 43 {s}\n" for s in self.stations))
        (basin / "strfw" / "wsc_data" / "rating_curve_coefficients.txt").write_text("station c5\n")
        year = today()[:4]
        self.cfg = basin / f"{year}_flows.cfg"
        self.cfg.write_text(f"Projection LATLONG\nEllipsoid WGS84\nDeltaT 1\n:outputFile strfw\\{year}0101_str.tb0\n"
                            f"..\\..\\wsc\\{year}{today()[4:6]}01\\ON_\n")
        self.log = work / "ws" / "wsc" / "wsc_listen.txt"
        self.proc = None

    def start(self):
        self.err = open(self.work / "listen.err", "ab")
        env = dict(os.environ, TZ="UTC")
        self.proc = subprocess.Popen(
            [self.listen, str(self.cfg), "--broker",
             f"amqps://anonymous:anonymous@localhost:{self.b.amqps_port}/%2F", "--source", self.s.url,
             "--ca-file", self.b.ca_file, "--queue", self.queue],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.err)
        t0 = time.monotonic()
        if not wait_for(lambda: "connected to" in (self.work / "listen.err").read_text(), 30):
            raise SystemExit("the listener did not connect:\n" + (self.work / "listen.err").read_text())
        return t0

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)

    def lines(self):
        return self.log.read_text().count("\n") if self.log.exists() else 0

    def throughput(self, n):
        self.start()
        self.stop()  # the queue declared and bound; the announcements wait in it
        msgs = [announce.v02(self.s.base, announce.daily_path(today(), f"02HB{k % 1000:03d}", "ON"), b"x")
                for k in range(n)]
        with announce.Publisher(self.b.amqp_url) as pub:
            pub.publish_many(msgs)
        before = self.lines()
        self.start()
        t0 = time.monotonic()
        c0 = cpu_seconds(self.proc.pid)
        if not wait_for(lambda: self.lines() >= before + n, 60):
            raise SystemExit(f"only {self.lines() - before} of {n} handled")
        took = time.monotonic() - t0
        return n / took, took, cpu_seconds(self.proc.pid) - c0

    def latency(self, files):
        own, landed = [], []
        # The download's own time: a GET of the same file on a kept connection,
        # as the listener keeps its own.
        port = int(self.s.url.rsplit(":", 1)[1])
        client = http.client.HTTPSConnection("127.0.0.1", port,
                                             context=ssl.create_default_context(cafile=self.b.ca_file))
        with announce.Publisher(self.b.amqp_url) as pub:
            for k in range(files):
                sid = self.stations[k % len(self.stations)]
                rel = announce.daily_path(today(), sid, "ON")
                data = self.s.put(rel, body(sid, k))
                t = time.perf_counter()
                client.request("GET", "/" + rel)
                answer = client.getresponse()
                answer.read()
                own.append(time.perf_counter() - t)
                target = self.work / "ws" / "wsc" / today() / f"ON_{sid}_daily_hydrometric.csv"
                before = self.lines()
                t0 = time.time()
                pub.publish(announce.v02(self.s.base, rel, data))
                if not wait_for(lambda: self.lines() > before, 10):
                    raise SystemExit(f"file {k} not landed")
                landed.append(target.stat().st_mtime_ns / 1e9 - t0)
        return statistics.median(landed), statistics.median(own)

    def idle(self, seconds):
        c0 = cpu_seconds(self.proc.pid)
        time.sleep(seconds)
        return (cpu_seconds(self.proc.pid) - c0) * 60 / seconds

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
        self.s.stop()
        self.b.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", required=True)
    a = ap.parse_args()
    n = int(os.environ.get("ANNOUNCEMENTS", "1000"))
    files = int(os.environ.get("LATENCY_FILES", "40"))
    idle = float(os.environ.get("IDLE_SECONDS", "20"))
    work = Path(tempfile.mkdtemp(prefix="rillex-listen-bench-"))
    bench = Bench(str(Path(a.listen).resolve()), work)
    try:
        rate, took, cpu = bench.throughput(n)
        print(f"throughput: {n} announcements of other stations in {took:.3f} s: {rate:.0f} a second "
              f"(goal 2000 or more); the listener's CPU for them {cpu:.2f} s")
        landed, own = bench.latency(files)
        print(f"latency: publication to landed file {landed * 1000:.1f} ms, the download alone "
              f"{own * 1000:.1f} ms, difference {(landed - own) * 1000:.1f} ms (medians of {files}; "
              f"goal within 20 ms)")
        cpu = bench.idle(idle)
        print(f"idle CPU: {cpu:.4f} s a minute (over {idle:.0f} s; goal under 0.1)")
        print(f"peak memory: {peak_kb(bench.proc.pid) / 1024:.1f} MB (goal under 30 MB)")
    finally:
        bench.close()
        subprocess.run(["rm", "-rf", str(work)])


if __name__ == "__main__":
    main()
