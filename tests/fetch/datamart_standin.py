#!/usr/bin/env python3
"""A local stand-in for the MSC Datamart, for the rillex-fetch tests.

Serves a directory tree over HTTP/1.1 (or HTTPS) on 127.0.0.1 only, with
faults on request per URL path, and logs every request. It prints
"PORT <n>" once listening and stops by itself when its standard input closes
or after --max-seconds, so it can never outlive the test that started it.

Faults file (--faults): a JSON object mapping a URL path (or an fnmatch
pattern such as "*/BC_08MF005_daily_hydrometric.csv") to one behaviour or a
list of behaviours, used one per request to that path in order, the last one
repeating. Behaviours:
  "serve"                      the file under --root (404 when missing)
  "404"                        404 Not Found
  {"status": 503, "retry_after": "1", "headers": {...}, "body": "..."}
  "html"                       200 with a CDN-style HTML error page
  {"cut": N}                   announce the full length, send N bytes, close
  {"stall": S, "after": N}     send N bytes, then nothing for S seconds, close
  {"redirect": "URL", "status": 302}   "{port}" in URL becomes this server's port
  "close"                      close the connection without any answer
  "silent"                     take the request and answer nothing (until the stop)
  {"endless": STATUS, "length": N, "head": "...", "line": "..."}
                               head, then line again and again until the client
                               gives up (at most 60 s); Content-Length N when
                               given, else none and the connection closes
  {"nolength": true, "cut": N} the file without a Content-Length, its first N
                               bytes (all without "cut"), then close
  {"big_headers": N, "size": S}  200 with N headers of S bytes each, then the file
Log file (--log): one line per request, "METHOD PATH STATUS" (STATUS is "-"
for "close"), written when the answer starts so it is there even if the
client gives up on the body.
"""

import argparse
import fnmatch
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

HTML_PAGE = (b"<!DOCTYPE html><html><head><title>503 Service Unavailable</title></head>"
             b"<body><h1>Service Unavailable</h1><p>The server is temporarily unable to "
             b"service your request. Please try again later.</p></body></html>\n")

stop_event = threading.Event()


class Faults:
    """The behaviour sequences, with one position per actual path."""

    def __init__(self, table):
        self.table = table
        self.used = {}
        self.lock = threading.Lock()

    def next_for(self, path):
        seq = self.table.get(path)
        if seq is None:
            # Patterns in file order; an exact key always wins over them.
            for key, value in self.table.items():
                if fnmatch.fnmatchcase(path, key):
                    seq = value
                    break
        if seq is None:
            return "serve"
        if not isinstance(seq, list):
            seq = [seq]
        if not seq:
            return "serve"
        with self.lock:
            n = self.used.get(path, 0)
            self.used[path] = n + 1
        return seq[min(n, len(seq) - 1)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The headers and the body go out as written, as a real server's do: not
    # held back until the client acknowledges the headers (40 ms on loopback).
    disable_nagle_algorithm = True
    server_version = "DatamartStandin/1.0"
    # An idle keep-alive connection is dropped after this, so no thread waits forever.
    timeout = 60

    def log_message(self, fmt, *args):
        pass

    def log_request_line(self, status):
        srv = self.server
        if srv.log_path is None:
            return
        with srv.log_lock:
            with open(srv.log_path, "a", encoding="utf-8") as f:
                f.write(f"{self.command} {self.path_only} {status}\n")

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def file_for(self, path):
        # URL path /a/b -> ROOT/a/b, never outside ROOT.
        rel = urllib.parse.unquote(path).lstrip("/")
        root = os.path.realpath(self.server.root)
        full = os.path.realpath(os.path.join(root, rel))
        if full != root and not full.startswith(root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def send_simple(self, status, body=b"", headers=None, content_type="text/plain", head=False):
        self.log_request_line(status)
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if body or status not in (204, 304):
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head and body:
            self.wfile.write(body)
        self.wfile.flush()

    def answer(self, head):
        self.path_only = urllib.parse.urlsplit(self.path).path
        behaviour = self.server.faults.next_for(self.path_only)
        try:
            self.act(behaviour, head)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            # The client gave up (a stall it abandoned, a refused certificate): nothing to do.
            self.close_connection = True

    def act(self, b, head):
        if b == "close":
            self.log_request_line("-")
            self.close_connection = True
            return
        if b == "404":
            self.send_simple(404, b"Not Found\n", head=head)
            return
        if b == "silent":
            self.log_request_line("-")
            stop_event.wait(120)
            self.close_connection = True
            return
        if isinstance(b, dict) and "endless" in b:
            self.endless(b)
            return
        if b == "html":
            self.send_simple(200, HTML_PAGE, content_type="text/html; charset=utf-8", head=head)
            return
        if isinstance(b, dict) and "redirect" in b:
            status = int(b.get("status", 302))
            location = b["redirect"].replace("{port}", str(self.server.server_address[1]))
            self.send_simple(status, b"", headers={"Location": location}, head=head)
            return
        if isinstance(b, dict) and "status" in b and "cut" not in b and "stall" not in b:
            headers = dict(b.get("headers", {}))
            if "retry_after" in b:
                headers["Retry-After"] = str(b["retry_after"])
            body = b.get("body", "").encode("utf-8")
            self.send_simple(int(b["status"]), body, headers=headers, head=head)
            return

        # Everything else sends the file: whole, cut or stalled.
        full = self.file_for(self.path_only)
        if full is None:
            self.send_simple(404, b"Not Found\n", head=head)
            return
        with open(full, "rb") as f:
            data = f.read()
        self.log_request_line(200)
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        if isinstance(b, dict) and "big_headers" in b:
            for i in range(int(b["big_headers"])):
                self.send_header(f"X-Filler-{i}", "x" * int(b.get("size", 10)))
            b = "serve"
        if isinstance(b, dict) and b.get("nolength"):
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data[: int(b.get("cut", len(data)))])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if head:
            self.wfile.flush()
            return
        if b == "serve":
            self.wfile.write(data)
            self.wfile.flush()
        elif isinstance(b, dict) and "cut" in b:
            self.wfile.write(data[: int(b["cut"])])
            self.wfile.flush()
            self.close_connection = True
        elif isinstance(b, dict) and "stall" in b:
            self.wfile.write(data[: int(b.get("after", 0))])
            self.wfile.flush()
            stop_event.wait(float(b["stall"]))
            self.close_connection = True
        else:
            raise ValueError(f"unknown behaviour {b!r}")


def _endless(self, b):
    self.log_request_line(int(b["endless"]))
    self.send_response(int(b["endless"]))
    self.send_header("Content-Type", "text/csv")
    if b.get("length") is not None:
        self.send_header("Content-Length", str(int(b["length"])))
    else:
        self.send_header("Connection", "close")
    self.end_headers()
    self.wfile.write(b.get("head", "").encode())
    block = b.get("line", "x\n").encode() * 512
    end = time.monotonic() + 60
    while not stop_event.is_set() and time.monotonic() < end:
        self.wfile.write(block)
    self.close_connection = True


Handler.endless = _endless


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False
    request_queue_size = 64

    def __init__(self, args, tls_context):
        self.root = args.root
        self.log_path = args.log
        self.log_lock = threading.Lock()
        table = {}
        if args.faults:
            with open(args.faults, encoding="utf-8") as f:
                table = json.load(f)
        self.faults = Faults(table)
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", args.port), Handler)

    def get_request(self):
        sock, addr = super().get_request()
        if self.tls_context is not None:
            # The handshake happens in the handler's thread, on first read, so a
            # client that never completes it cannot hold up the others.
            sock = self.tls_context.wrap_socket(sock, server_side=True,
                                                do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        # Refused certificates and abandoned transfers end connections roughly; not news.
        pass


def main():
    p = argparse.ArgumentParser(description="Local stand-in for the MSC Datamart (127.0.0.1 only).")
    p.add_argument("--root", required=True, help="directory served as the Datamart")
    p.add_argument("--port", type=int, default=0, help="port (0: chosen by the OS)")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve HTTPS with this certificate")
    p.add_argument("--faults", help="JSON file of behaviours per URL path")
    p.add_argument("--log", help="request log file")
    p.add_argument("--max-seconds", type=float, default=300.0, help="stop after this long")
    args = p.parse_args()

    ctx = None
    if args.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls[0], args.tls[1])
    server = Server(args, ctx)

    def stop_when_stdin_closes():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        stop_event.set()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    stop_event.wait(args.max_seconds)
    stop_event.set()
    server.shutdown()
    server.server_close()


if __name__ == "__main__":
    main()
