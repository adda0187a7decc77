#!/usr/bin/env python3
"""The test broker itself, before any listener runs against it: a node of its
own starts, takes v02 and v03 announcements on xpublic into a durable queue
bound as a listener binds it, hands them out over AMQPS to a client that
trusts only the test CA (which trusts the HTTPS stand-in too), keeps an unconsumed message across a restart, and
leaves no process behind. Prints "PASS|FAIL name" per check, then
"N passed, M failed"; exits 1 on any failure.

    broker_smoke.py        (python3 with pika: Debian's python3-pika)
"""

import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import announce  # noqa: E402
import broker  # noqa: E402
import standin  # noqa: E402

import pika  # noqa: E402

BASE = "https://127.0.0.1:4443/"
QUEUE = "q_anonymous.rillex.smoke"
results = []


def check(name, cond, detail=""):
    results.append(bool(cond))
    print(f"{'PASS' if cond else 'FAIL'} {name}" + ("" if cond else f": {detail}"), flush=True)


def bind_queue(b):
    """The durable queue, bound to Ontario's daily files in both formats only."""
    with b.connect() as conn:
        ch = conn.channel()
        ch.queue_declare(QUEUE, durable=True)
        for version in ("v02", "v03"):
            ch.queue_bind(QUEUE, "xpublic", announce.binding_key("ON", version))


def consume_tls(b, n, timeout=20):
    """Up to n messages taken over AMQPS (then acknowledged): [(topic, body, headers)]."""
    got = []
    with b.connect(tls=True, heartbeat=30) as conn:
        ch = conn.channel()
        ch.basic_qos(prefetch_count=4)
        for method, props, body in ch.consume(QUEUE, inactivity_timeout=timeout):
            if method is None:
                break
            got.append((method.routing_key, body, props.headers or {}))
            ch.basic_ack(method.delivery_tag)
            if len(got) == n:
                break
        ch.cancel()
    return got


def tls_refused_without_ca(b):
    """A client with the system's trust store only must refuse the test node."""
    params = pika.ConnectionParameters(b.host, b.amqps_port, "/", pika.PlainCredentials("anonymous", "anonymous"),
                                       ssl_options=pika.SSLOptions(ssl.create_default_context(), "localhost"),
                                       connection_attempts=1)
    try:
        pika.BlockingConnection(params).close()
        return False
    except (pika.exceptions.AMQPConnectionError, ssl.SSLError):
        return True


def node_processes(b):
    """Processes whose command line names this node (beam) or its epmd port."""
    out = subprocess.run(["ps", "-eo", "pid=,args="], capture_output=True, text=True).stdout
    marks = (b.node.split("@")[0], f"-port {b.epmd_port}")
    return [line for line in out.splitlines() if any(m in line for m in marks) and "ps -eo" not in line]


def deliveries(b):
    """Both formats in, both out over AMQPS; an unbound province's file never arrives."""
    on = announce.daily_path("20261217", "02HA003", "ON")
    bc = announce.daily_path("20261217", "08MF005", "BC")
    data = b"ID,Date\n02HA003,2026-12-17T00:00:00-05:00\n"
    sent = [announce.v02(BASE, on, data), announce.v03(BASE, on, data, method="sha512"), announce.v02(BASE, bc, data)]
    with announce.Publisher(b.amqp_url) as pub:
        for m in sent:
            pub.publish(m)
    got = consume_tls(b, 3, timeout=3)
    check("v02 and v03 delivered over AMQPS, the other province not",
          [(t, body) for t, body, _ in got] == [(m.topic, m.body) for m in sent[:2]], got)
    check("v02 headers carried", got and got[0][2].get("sum") == sent[0].headers["sum"], got[:1])
    check("the system's trust store refuses the test node's certificate", tls_refused_without_ca(b))


def source_trusted(b):
    """The stand-in serves with the node's certificate: the one CA trusts both;
    a 404 then the file, each request counted."""
    path = announce.daily_path("20261217", "02HA003", "ON")
    with standin.start(b.tls_dir, faults={"/" + path: ["404", "serve"]}) as s:
        s.put(path, b"file\n")
        ctx = ssl.create_default_context(cafile=b.ca_file)
        answers = []
        for _ in range(2):
            try:
                with urllib.request.urlopen(s.base + path, context=ctx, timeout=10) as r:
                    answers.append((r.status, r.read()))
            except urllib.error.HTTPError as e:
                answers.append((e.code, b""))
        check("the source answers 404, then the file, under the node's CA",
              answers == [(404, b""), (200, b"file\n")] and s.asked(path) == ["404", "200"], (answers, s.requests()))


def survives_restart(b):
    """A message published and not consumed is there after the node's restart."""
    m = announce.v03(BASE, announce.daily_path("20261218", "02HA003", "ON"), b"kept\n")
    with announce.Publisher(b.amqp_url) as pub:
        pub.publish(m)
    t0 = time.monotonic()
    b.restart()
    print(f"restart took {time.monotonic() - t0:.1f} s", flush=True)
    got = consume_tls(b, 1)
    check("an unconsumed message survives a restart", [body for _, body, _ in got] == [m.body], got)


def main():
    t0 = time.monotonic()
    b = broker.start()
    print(f"node {b.node} ready in {time.monotonic() - t0:.1f} s", flush=True)
    try:
        bind_queue(b)
        deliveries(b)
        source_trusted(b)
        survives_restart(b)
        check("the queue is durable and now empty", b.queue_counts(QUEUE) == (0, 0), b.queue_counts(QUEUE))
    except Exception as e:  # a failing check must still stop the node
        check("no error", False, repr(e))
    finally:
        b.stop()
    left = node_processes(b)
    check("no process of the node left after stop", not left, left)
    check("the node's folder removed", not b.dir.exists(), b.dir)
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
