#!/usr/bin/env python3
"""Datamart announcements for the rillex-listen tests, published with pika to
the topic exchange "xpublic" of a test broker (broker.py).

Addresses and topics:
    daily_path(day, station, prov)  "YYYYMMDD/WXO-DD/hydrometric/csv/PP/daily/PP_SSSSSSS_daily_hydrometric.csv"
    list_path(day)                  "YYYYMMDD/WXO-DD/hydrometric/doc/hydrometric_StationList.csv"
    topic(relpath, "v02"|"v03")     "v02.post.<folder words>" / "v03.<folder words>"
    binding_key(prov, "v02"|"v03")  every date's daily files of a province
    (day: "YYYYMMDD", a date or a datetime; base URLs end with "/")

Messages (a Message is topic, body bytes, headers dict, persistent flag):
    v02(base, relpath, data, method="d")   body "PUBTIME BASE RELPATH", headers sum
        (d md5 hex, s sha512 hex, n md5 of the name, 0 random, R removal) and
        parts "1,SIZE,1,0,0"; the checksum and size come from data's bytes
    v03(base, relpath, data, method="md5") JSON: pubTime, baseUrl, relPath,
        identity {method md5|sha512|cod|random, value base64}, size; options
        file_op, content, retrieve_path, integrity_key="integrity", extra={...}
    refusals(base, relpath, data)  [(name, Message)]: one announcement of each
        kind a careful listener refuses without any request (see REFUSALS)
    raw(topic, body, headers)      anything at all

Publishing:
    with Publisher(b.amqp_url) as pub:   # confirms on: publish() returns once
        pub.publish(msg)                 #  the broker has routed the message
        pub.publish_many(msgs)           # as fast as it goes, one confirm at the end
"""

import base64
import datetime as dt
import hashlib
import json
import random
from collections import namedtuple

EXCHANGE = "xpublic"
LIMIT = 64 * 1024  # announcements larger than this are refused

Message = namedtuple("Message", "topic body headers persistent", defaults=({}, True))


def day_word(day):
    return day if isinstance(day, str) else day.strftime("%Y%m%d")


def daily_name(station, prov):
    return f"{prov}_{station}_daily_hydrometric.csv"


def daily_path(day, station, prov):
    return f"{day_word(day)}/WXO-DD/hydrometric/csv/{prov}/daily/{daily_name(station, prov)}"


def list_path(day):
    return f"{day_word(day)}/WXO-DD/hydrometric/doc/hydrometric_StationList.csv"


def topic(relpath, version="v02"):
    words = relpath.rsplit("/", 1)[0].replace("/", ".")
    return f"v02.post.{words}" if version == "v02" else f"v03.{words}"


def binding_key(prov, version="v02"):
    return topic(f"*/WXO-DD/hydrometric/csv/{prov}/daily/f", version)


def pub_time(when=None, version="v02"):
    """UTC publication time in the format's form (now when not given)."""
    when = when or dt.datetime.now(dt.timezone.utc)
    fmt = "%Y%m%d%H%M%S" if version == "v02" else "%Y%m%dT%H%M%S"
    return when.strftime(fmt) + f".{when.microsecond // 1000:03d}"


# --- v02 -----------------------------------------------------------------

def v02_sum(method, data, relpath):
    """The `sum` header: METHOD,VALUE."""
    name = relpath.rsplit("/", 1)[-1].encode()
    values = {
        "d": lambda: hashlib.md5(data).hexdigest(),
        "s": lambda: hashlib.sha512(data).hexdigest(),
        "n": lambda: hashlib.md5(name).hexdigest(),
        "0": lambda: str(random.randint(0, 999)),
        "R": lambda: hashlib.md5(name).hexdigest(),
    }
    return f"{method},{values[method]()}"


def v02(base, relpath, data=b"", method="d", when=None, size=None, topic_=None, headers=None):
    """A v02 announcement of relpath under base for a file of these bytes."""
    h = {
        "sum": v02_sum(method, data, relpath),
        "parts": f"1,{len(data) if size is None else size},1,0,0",
        "from_cluster": "DDSR.CMC", "source": "WXO-DD", "to_clusters": "DDSR.CMC,DDI.CMC",
        "mtime": pub_time(when), "atime": pub_time(when), "mode": "664",
    }
    h.update(headers or {})
    body = f"{pub_time(when)} {base} {relpath}".encode()
    return Message(topic_ or topic(relpath, "v02"), body, h)


# --- v03 -----------------------------------------------------------------

def identity(method, data):
    if method in ("md5", "sha512"):
        value = base64.b64encode(hashlib.new(method, data).digest()).decode()
    else:  # "cod" (checksum on download: the algorithm's name) or "random"
        value = "sha512" if method == "cod" else base64.b64encode(random.randbytes(16)).decode()
    return {"method": method, "value": value}


def v03_fields(base, relpath, data=b"", method="md5", when=None, size=None, file_op=None,
               content=None, retrieve_path=None, integrity_key="identity", extra=None):
    """The JSON object of a v03 announcement (as a dict, to alter before encoding)."""
    f = {"pubTime": pub_time(when, "v03"), "baseUrl": base, "relPath": relpath,
         "mtime": pub_time(when, "v03")}
    if method is not None:
        f[integrity_key] = identity(method, data)
    if file_op is None:
        f["size"] = len(data) if size is None else size
    else:
        f["fileOp"] = file_op
    if content is not None:
        f["content"] = content
    if retrieve_path is not None:
        f["retrievePath"] = retrieve_path
    f.update(extra or {})
    return f


def v03(base, relpath, data=b"", topic_=None, **options):
    """A v03 announcement; options as v03_fields."""
    body = json.dumps(v03_fields(base, relpath, data, **options)).encode()
    return Message(topic_ or topic(relpath, "v03"), body, {})


def raw(topic_, body, headers=None):
    return Message(topic_, body if isinstance(body, bytes) else body.encode(), headers or {})


# --- what a listener refuses -------------------------------------------------

def _climbing(relpath):
    """The same file by a path that climbs out of its folder and back in."""
    folder, name = relpath.rsplit("/", 1)
    last = folder.rsplit("/", 1)[-1]
    return f"{folder}/../{last}/{name}"


def _other_topic(relpath, version):
    """A topic of another province's folder than the path's."""
    words = topic(relpath, version).split(".")
    words[-2] = "YT" if words[-2] != "YT" else "NU"
    return ".".join(words)


def _v02_bad_time(base, relpath, data):
    """A byte that is not UTF-8 after the publication time's fraction, the address untouched."""
    m = v02(base, relpath, data)
    when, rest = m.body.split(b" ", 1)
    return m._replace(body=when + b"\xff " + rest)


REFUSALS = {
    # name: (builder of the message from base, relpath, data), what is wrong with it
    "elsewhere-v02": lambda b, p, d: v02("https://example.invalid/", p, d),
    "elsewhere-v03": lambda b, p, d: v03("https://example.invalid/", p, d),
    # The source's address with one more digit: another port, not under the source.
    "elsewhere-prefix": lambda b, p, d: v02(b.rstrip("/") + "1/", p, d),
    # Under the file's own topic, so that the listener's bindings take it.
    "climbing-v02": lambda b, p, d: v02(b, _climbing(p), d, topic_=topic(p, "v02")),
    "climbing-v03": lambda b, p, d: v03(b, _climbing(p), d, topic_=topic(p, "v03")),
    "topic-mismatch-v02": lambda b, p, d: v02(b, p, d, topic_=_other_topic(p, "v02")),
    "topic-mismatch-v03": lambda b, p, d: v03(b, p, d, topic_=_other_topic(p, "v03")),
    "bad-json": lambda b, p, d: raw(topic(p, "v03"), v03(b, p, d).body[:-9]),
    "not-an-object": lambda b, p, d: raw(topic(p, "v03"), json.dumps([b, p])),
    "v02-two-fields": lambda b, p, d: raw(topic(p, "v02"), f"{pub_time()} {b}{p}", v02(b, p, d).headers),
    # Valid JSON of a correct announcement, padded past the limit.
    "oversize": lambda b, p, d: v03(b, p, d, extra={"pad": "x" * (LIMIT + 16)}),
    # Not UTF-8 in a field a listener may not even read.
    "non-utf8-v03": lambda b, p, d: raw(topic(p, "v03"), v03(b, p, d, extra={"note": "@@"}).body.replace(
        b"@@", b"\xff\xfe")),
    "non-utf8-v02": lambda b, p, d: _v02_bad_time(b, p, d),
}


def refusals(base, relpath, data=b""):
    """[(name, Message)]: each kind of announcement to refuse, for this file."""
    return [(name, build(base, relpath, data)) for name, build in REFUSALS.items()]


# --- publishing ----------------------------------------------------------

class Publisher:
    """A pika connection publishing to xpublic. With confirm (the default),
    publish() returns once the broker has taken the message, so a queue bound
    to its topic holds it."""

    def __init__(self, url, confirm=True):
        import pika
        self.pika = pika
        self.conn = pika.BlockingConnection(pika.URLParameters(url))
        self.channel = self.conn.channel()
        if confirm:
            self.channel.confirm_delivery()

    def properties(self, msg):
        return self.pika.BasicProperties(headers=msg.headers or None, delivery_mode=2 if msg.persistent else 1,
                                         content_type=None)

    def publish(self, msg):
        self.channel.basic_publish(EXCHANGE, msg.topic, msg.body, self.properties(msg))

    def publish_many(self, msgs):
        """Without waiting for each; returns once the broker has had them all."""
        fast = self.conn.channel()
        for msg in msgs:
            fast.basic_publish(EXCHANGE, msg.topic, msg.body, self.properties(msg))
        # A round trip on the same channel: the broker has handled every publish before it.
        fast.exchange_declare(EXCHANGE, exchange_type="topic", durable=True, passive=True)
        fast.close()

    def close(self):
        if self.conn.is_open:
            self.conn.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
