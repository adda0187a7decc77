#!/usr/bin/env python3
"""A real RabbitMQ node (Debian's rabbitmq-server) for the rillex-listen tests.

The node listens on 127.0.0.1 only, under a node name, ports, data, logs,
configuration and Erlang cookie of its own, so it can run beside a system
broker and beside other test runs. It knows the user "anonymous" (password
"anonymous", every right on vhost "/"), and the topic exchange "xpublic" is
declared, as on the Datamart's brokers.

    import broker
    b = broker.start()            # a fresh node, ready (or BrokerError)
    b.amqps_url                   # amqps://anonymous:anonymous@127.0.0.1:PORT/%2F
    b.amqp_url                    # the same on plain AMQP (for test publishers)
    b.ca_file                     # the test CA: trusts the node's certificate
    b.cert_file, b.key_file       # the server's certificate (CN localhost,
                                  #  names localhost and 127.0.0.1)
    b.restart()                   # stopped cleanly and started again: same ports,
                                  #  same data (durable queues and their messages)
    b.stop_node(); b.start_node() # the same in two steps (publish nothing between)
    b.freeze(); b.thaw()          # SIGSTOP / SIGCONT the node: a dead peer
    b.connect(tls=False)          # a pika BlockingConnection as anonymous
    b.queue_counts(name)          # (messages ready, consumers), or None if no queue
    b.wait_for_consumers(name, n) # until the queue has n consumers (bounded)
    b.ctl("list_queues")          # rabbitmqctl against this node; its output
    b.stop()                      # the node and epmd gone, the folder removed

Everything the module starts is killed, and the node's folder removed, at the
interpreter's exit (Ctrl-C included), on SIGTERM and SIGHUP, and, through a
guard process that watches a pipe, even when the test process itself is
killed: no beam or epmd outlives a test run.
The scripts under /usr/sbin switch to the rabbitmq user when run as root; this
module runs /usr/lib/rabbitmq/bin/rabbitmq-server directly, as the calling user.

Run alone (`broker.py`) it starts a node, prints its URLs and CA file, and
keeps it until standard input closes (Ctrl-D) or Ctrl-C.
"""

import atexit
import logging
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RABBIT_BIN = Path("/usr/lib/rabbitmq/bin")
EPMD = shutil.which("epmd") or "/usr/bin/epmd"
READY_SECONDS = 60
USER = PASSWORD = "anonymous"


class BrokerError(Exception):
    pass


def free_ports(n):
    """n distinct ports free at this moment, below the range the system hands
    out to outgoing connections, so that no client's socket takes one between
    a stop and a start of the node."""
    low, _ = (int(w) for w in Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split())
    ports = []
    while len(ports) < n:
        port = random.randrange(10000, max(low, 10001))
        if port not in ports and _free(port):
            ports.append(port)
    return ports


def _free(port):
    for host in ("127.0.0.1", ""):  # Erlang's distribution checks every address
        with socket.socket() as s:
            try:
                s.bind((host, port))
            except OSError:
                return False
    return True


def make_certificates(folder, ca_name="Rillex listen test CA"):
    """A test CA (ca.pem, ca.key) and a server certificate signed by it
    (server.pem, server.key: CN localhost, names localhost and 127.0.0.1) in
    folder. Returns the folder. A second call on another folder makes a CA
    that does not trust the first one's server (a refused certificate)."""
    d = Path(folder)
    d.mkdir(parents=True, exist_ok=True)
    (d / "server.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    steps = [
        ["openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", f"/CN={ca_name}", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"],
        ["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"],
    ]
    for step in steps:
        r = subprocess.run(step, cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=60)
        if r.returncode != 0:
            raise BrokerError(f"openssl failed ({' '.join(step[:2])}): {r.stderr.decode(errors='replace')}")
    return d


# The guard: a separate process that kills the node's processes and removes
# its folder once its standard input closes without a word, which happens when
# the test process ends in any way, a SIGKILL included. "q" disarms it.
GUARD = r"""
import os, shutil, signal, sys
folder, pids = sys.argv[1], [int(a) for a in sys.argv[2:]]
said = b""
try:
    while True:
        chunk = sys.stdin.buffer.read(1)
        if not chunk:
            break
        said += chunk
except OSError:
    pass
if said != b"q":
    for pid in pids:
        for kill in (os.killpg, os.kill):
            try:
                kill(pid, signal.SIGKILL)
            except OSError:
                pass
    shutil.rmtree(folder, ignore_errors=True)
"""


class Broker:
    """One node: its folder, ports and processes. See the module's text."""

    def __init__(self, base=None):
        self.dir = Path(base or tempfile.mkdtemp(prefix="rillex-broker-"))
        self.node = f"rillex-test-{os.getpid()}-{self.dir.name[-6:].replace('_', 'x')}@localhost"
        self.amqp_port, self.amqps_port, self.dist_port, self.epmd_port = free_ports(4)
        self.host = "127.0.0.1"
        self.tls_dir = make_certificates(self.dir / "tls")
        self.ca_file = str(self.tls_dir / "ca.pem")
        self.cert_file = str(self.tls_dir / "server.pem")
        self.key_file = str(self.tls_dir / "server.key")
        self.amqp_url = f"amqp://{USER}:{PASSWORD}@{self.host}:{self.amqp_port}/%2F"
        self.amqps_url = f"amqps://{USER}:{PASSWORD}@{self.host}:{self.amqps_port}/%2F"
        self.server = self.epmd = self.guard = None
        self.start_seconds = None
        self._write_configuration()

    # --- configuration ----------------------------------------------------
    def _write_configuration(self):
        for sub in ("mnesia", "log", "home"):
            (self.dir / sub).mkdir(exist_ok=True)
        (self.dir / "enabled_plugins").write_text("[].\n")
        (self.dir / "rabbitmq-env.conf").write_text("")
        conf = [
            f"listeners.tcp.1 = 127.0.0.1:{self.amqp_port}",
            f"listeners.ssl.1 = 127.0.0.1:{self.amqps_port}",
            f"ssl_options.cacertfile = {self.ca_file}",
            f"ssl_options.certfile = {self.cert_file}",
            f"ssl_options.keyfile = {self.key_file}",
            "ssl_options.verify = verify_none",
            "ssl_options.fail_if_no_peer_cert = false",
            "loopback_users = none",
            f"default_user = {USER}",
            f"default_pass = {PASSWORD}",
            "default_vhost = /",
            "default_permissions.configure = .*",
            "default_permissions.read = .*",
            "default_permissions.write = .*",
            "log.file.level = info",
            "log.console = false",
            # A test machine's disk may be nearly full; the node must not block publishers.
            "disk_free_limit.absolute = 1MB",
            "vm_memory_high_watermark.relative = 0.8",
        ]
        (self.dir / "rabbitmq.conf").write_text("\n".join(conf) + "\n")

    def env(self):
        e = dict(os.environ)
        e.update({
            "HOME": str(self.dir / "home"),
            "RABBITMQ_NODENAME": self.node,
            "RABBITMQ_USE_LONGNAME": "false",
            "RABBITMQ_CONF_ENV_FILE": str(self.dir / "rabbitmq-env.conf"),
            "RABBITMQ_CONFIG_FILE": str(self.dir / "rabbitmq.conf"),
            "RABBITMQ_ADVANCED_CONFIG_FILE": str(self.dir / "advanced.config"),
            "RABBITMQ_ENABLED_PLUGINS_FILE": str(self.dir / "enabled_plugins"),
            "RABBITMQ_MNESIA_BASE": str(self.dir / "mnesia"),
            "RABBITMQ_LOG_BASE": str(self.dir / "log"),
            "RABBITMQ_PID_FILE": str(self.dir / "node.pid"),
            "RABBITMQ_DIST_PORT": str(self.dist_port),
            "ERL_EPMD_PORT": str(self.epmd_port),
            "ERL_EPMD_ADDRESS": "127.0.0.1",
            # The distribution listens on loopback only; epmd is ours (below).
            "RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS":
                "-start_epmd false -kernel inet_dist_use_interface {127,0,0,1}",
            "RABBITMQ_CTL_ERL_ARGS": "-start_epmd false",
        })
        for name in ("RABBITMQ_NODE_IP_ADDRESS", "RABBITMQ_NODE_PORT", "RABBITMQ_LOGS"):
            e.pop(name, None)
        return e

    # --- processes -----------------------------------------------------
    def start_node(self):
        """Starts epmd and the node, and waits until AMQP answers (bounded)."""
        if self.server is not None:
            raise BrokerError("the node is already running")
        t0 = time.monotonic()
        env = self.env()
        self.epmd = subprocess.Popen([EPMD, "-port", str(self.epmd_port), "-address", "127.0.0.1"],
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        with open(self.dir / "log" / "console.txt", "ab") as console:
            self.server = subprocess.Popen([str(RABBIT_BIN / "rabbitmq-server")], cwd=self.dir, env=env,
                                           stdin=subprocess.DEVNULL, stdout=console, stderr=console,
                                           start_new_session=True)
        self.guard = subprocess.Popen([sys.executable, "-c", GUARD, str(self.dir), str(self.server.pid),
                                       str(self.epmd.pid)],
                                      stdin=subprocess.PIPE, start_new_session=True)
        _running.add(self)
        try:
            self._wait_ready(t0 + READY_SECONDS)
            self._declare_exchange()
        except BaseException:
            self._kill()
            raise
        self.start_seconds = time.monotonic() - t0
        return self

    def _wait_ready(self, deadline):
        """Until an AMQP connection as anonymous opens; BrokerError with the log's end if not."""
        import pika
        params = pika.URLParameters(self.amqp_url + "?connection_attempts=1&socket_timeout=2")
        quiet = logging.getLogger("pika")
        level = quiet.level
        quiet.setLevel(logging.CRITICAL)  # each refused attempt would be logged as an error
        try:
            self._poll_amqp(pika, params, deadline)
        finally:
            quiet.setLevel(level)

    def _poll_amqp(self, pika, params, deadline):
        while True:
            if self.server.poll() is not None:
                raise BrokerError(f"the node ended with status {self.server.returncode}\n{self.log_tail()}")
            try:
                pika.BlockingConnection(params).close()
                return
            except pika.exceptions.AMQPError:
                pass
            if time.monotonic() > deadline:
                raise BrokerError(f"the node did not accept AMQP within {READY_SECONDS} s\n{self.log_tail()}")
            time.sleep(0.1)

    def _declare_exchange(self):
        with self.connect() as conn:
            conn.channel().exchange_declare("xpublic", exchange_type="topic", durable=True)

    def log_tail(self, lines=40):
        out = []
        for f in sorted((self.dir / "log").glob("*")):
            if f.is_file():
                text = f.read_text(errors="replace").splitlines()[-lines:]
                out.append(f"--- {f.name} ---\n" + "\n".join(text))
        return "\n".join(out)

    def stop_node(self, timeout=30):
        """Stops the node cleanly (SIGTERM: queues and messages written out), then epmd."""
        if self.server is None:
            return
        try:
            os.kill(self.server.pid, signal.SIGCONT)  # a frozen node cannot stop
            self.server.terminate()
            self.server.wait(timeout=timeout)
        except (OSError, subprocess.TimeoutExpired):
            pass
        self._kill()

    def _kill(self):
        """Everything this node started, killed and reaped."""
        for p in (self.server, self.epmd):
            if p is None:
                continue
            for kill in (os.killpg, os.kill):
                try:
                    kill(p.pid, signal.SIGKILL)
                except OSError:
                    pass
            p.wait()
        if self.guard is not None:
            self.guard.stdin.write(b"q")
            self.guard.stdin.close()
            self.guard.wait()
        self.server = self.epmd = self.guard = None
        _running.discard(self)

    def restart(self):
        self.stop_node()
        return self.start_node()

    def freeze(self):
        os.killpg(self.server.pid, signal.SIGSTOP)

    def thaw(self):
        os.killpg(self.server.pid, signal.SIGCONT)

    def stop(self):
        """The node gone and its folder removed."""
        self.stop_node(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # --- for the tests -----------------------------------------------------
    def connect(self, tls=False, **params):
        """A pika BlockingConnection as anonymous (AMQPS checked against ca_file when tls)."""
        import pika
        import ssl
        creds = pika.PlainCredentials(USER, PASSWORD)
        if not tls:
            return pika.BlockingConnection(pika.ConnectionParameters(
                self.host, self.amqp_port, "/", creds, **params))
        ctx = ssl.create_default_context(cafile=self.ca_file)
        return pika.BlockingConnection(pika.ConnectionParameters(
            self.host, self.amqps_port, "/", creds,
            ssl_options=pika.SSLOptions(ctx, "localhost"), **params))

    def queue_counts(self, name):
        """(messages ready, consumers) of a queue, or None when there is no such queue."""
        import pika
        with self.connect() as conn:
            try:
                ok = conn.channel().queue_declare(name, passive=True)
            except pika.exceptions.ChannelClosedByBroker:
                return None
        return ok.method.message_count, ok.method.consumer_count

    def wait_for_consumers(self, name, n=1, timeout=30):
        """Until queue name has n consumers; the last counts seen (None if no queue) after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            counts = self.queue_counts(name)
            if (counts and counts[1] == n) or time.monotonic() > deadline:
                return counts
            time.sleep(0.1)

    def ctl(self, *args, timeout=60):
        """rabbitmqctl ARGS against this node; returns its standard output."""
        r = subprocess.run([str(RABBIT_BIN / "rabbitmqctl"), "-n", self.node, "-q", *args], env=self.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if r.returncode != 0:
            raise BrokerError(f"rabbitmqctl {' '.join(args)}: {r.stderr.decode(errors='replace')}")
        return r.stdout.decode(errors="replace")


_running = set()


def _stop_all():
    for b in list(_running):
        b._kill()
        shutil.rmtree(b.dir, ignore_errors=True)


def _on_signal(signum, frame):
    _stop_all()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


def _install_handlers():
    atexit.register(_stop_all)
    # Ctrl-C stays a KeyboardInterrupt, which reaches the atexit handler.
    for s in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(s) == signal.SIG_DFL:
            signal.signal(s, _on_signal)


_install_handlers()


def start(base=None, attempts=2):
    """A fresh node, ready to use, in a new temporary folder (or base). A start
    that fails (a port taken meanwhile) is tried again on other ports."""
    for attempt in range(attempts):
        b = Broker(base)
        try:
            return b.start_node()
        except BrokerError:
            shutil.rmtree(b.dir, ignore_errors=True)
            if attempt == attempts - 1:
                raise
        except BaseException:
            shutil.rmtree(b.dir, ignore_errors=True)
            raise


def main():
    b = start()
    print(f"AMQPS {b.amqps_url}\nAMQP  {b.amqp_url}\nCA    {b.ca_file}\n"
          f"node  {b.node} (started in {b.start_seconds:.1f} s; folder {b.dir})", flush=True)
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except KeyboardInterrupt:
        pass
    b.stop()


if __name__ == "__main__":
    main()
