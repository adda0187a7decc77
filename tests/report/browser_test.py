#!/usr/bin/env python3
"""The report page in a real browser.

Headless Chromium loads a report written by rillex-report, with every request
sent to a local listener that only records it. From the page's DOM after its
scripts ran, the test checks that every station has its table row and a drawn
chart, that missing hours reach the charts as gaps, and that no request left
the page; a page that does make a request first shows the listener catches one.
It checks the station map is drawn with every station, and that the legend
under a chart reads out nothing before the pointer is on it. A page written
with --hydat must also show the class of every station in its row, as the
text table has it, draw the bands of HYDAT's statistics on every chart
whose station has them (and neither bands nor statistics in the legend where
it has none), show the key of the band shades, and set stations that share
a point on the map apart, a stale one never over a current one. On every
chart of such a page: its own key, the 24 hours of the class marked with their
mean, the days of the ice season shaded; the map's ring for a class in the ice
season with its key; the scale switch (the page opened with ?scale=log) sets
every chart to log. A station far from the others (the fixtures end its name
in "far") is drawn at the map's edge, and the map is drawn at the screen's
density (twice the pixels at a scale factor of 2). It saves a screenshot of
each report.

Usage: browser_test.py REPORT.html TEXT_TABLE.txt SCREENSHOT.png \
                       [HYDAT_REPORT.html HYDAT_TEXT_TABLE.txt HYDAT_SCREENSHOT.png]
  TEXT_TABLE.txt: the `rillex-report --text` output of the same table, whose
  station lines name the stations the page must show.
"""
import html.parser
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
# The browser's own services (clock, component updates, sign-in), which it
# calls whatever the page; no page of ours names them.
BROWSER_SERVICES = {"clients2.google.com", "update.googleapis.com", "accounts.google.com",
                    "optimizationguide-pa.googleapis.com", "content-autofill.googleapis.com",
                    "safebrowsingohttpgateway.googleapis.com", "clientservices.googleapis.com",
                    "redirector.gvt1.com", "edgedl.me.gvt1.com"}
results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(("ok    " if ok else "FAIL  ") + name + ("" if ok else ": " + detail))


class Listener:
    """Accepts connections on a loopback port and records their first line."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.requests = []
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(1)
                try:
                    first = conn.recv(4096).split(b"\r\n", 1)[0].decode("latin-1")
                except OSError:
                    first = "(connection without a request line)"
                self.requests.append(first)
                try:
                    conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                except OSError:
                    pass

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def chromium(profile, port, url, *extra):
    args = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
            "--user-data-dir=" + profile, "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-default-apps",
            "--disable-extensions", "--proxy-server=http://127.0.0.1:%d" % port,
            "--proxy-bypass-list=<-loopback>", "--virtual-time-budget=15000", *extra, url]
    run = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit("chromium failed (%d):\n%s" % (run.returncode, run.stderr[-2000:]))
    return run.stdout


class Dom(html.parser.HTMLParser):
    """Rows of the station table, charts and what each chart holds."""

    def __init__(self):
        super().__init__()
        self.rows, self.charts, self.body, self.map = {}, {}, {}, {}
        self.chart = None
        self.depth = 0
        self.row_class = None  # the row whose class cell is being read
        self.legend_values = []
        self.in_value = False
        self.in_label = False
        self.chart_key = None  # the chart whose key is being read
        self.in_empty = None
        self.radios = {}
        self.map_legend = []
        self.in_legend = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self.body = a
        if tag == "canvas" and a.get("id") == "station-map":
            self.map = a
        if tag == "td" and "class" in (a.get("class") or "").split() and self.rows:
            self.row_class = list(self.rows)[-1]
        if self.chart is not None and "u-label" in (a.get("class") or "").split():
            self.in_label = True
            self.charts[self.chart]["labels"].append("")
        if tag == "div" and "chart-key" in (a.get("class") or "").split() and self.chart:
            self.chart_key = self.chart
            self.charts[self.chart]["key"] = []
        elif self.chart_key is not None and tag == "span":
            self.charts[self.chart_key]["key"].append("")
        if tag == "p" and "empty" in (a.get("class") or "").split() and self.chart:
            self.in_empty = self.chart
            self.charts[self.chart]["empty"] = ""
        if tag == "input" and a.get("name") == "scale":
            self.radios[a.get("value")] = "checked" in a
        if tag == "div" and a.get("id") == "map-legend":
            self.in_legend = True
        elif self.in_legend and tag == "span":
            self.map_legend.append("")
        if tag == "td" and "u-value" in (a.get("class") or "").split():
            self.in_value = True
            self.legend_values.append("")
        if tag == "tr" and (a.get("id") or "").startswith("row-"):
            self.rows[a["id"][4:]] = a
        if tag == "div" and "chart" in (a.get("class") or "").split():
            self.chart = a["id"][6:]
            self.charts[self.chart] = dict(a, uplot=False, canvas=False, name="", labels=[], key=[])
            self.depth = 0
        if self.chart is not None and tag == "div":
            self.depth += 1
            if "uplot" in (a.get("class") or "").split():
                self.charts[self.chart]["uplot"] = True
        if self.chart is not None and tag == "canvas":
            self.charts[self.chart]["canvas"] = True

    def handle_endtag(self, tag):
        if tag == "th":
            self.in_label = False
        if tag == "div" and self.chart_key is not None and self.depth == 2:
            self.chart_key = None
        if tag == "p":
            self.in_empty = None
        if tag == "div" and self.in_legend:
            self.in_legend = False
        if tag == "td":
            self.row_class = None
            self.in_value = False
        if self.chart is not None and tag == "div":
            self.depth -= 1
            if self.depth == 0:
                self.chart = None

    def handle_data(self, data):
        if self.in_label:
            self.charts[self.chart]["labels"][-1] += data.strip()
        if self.chart_key is not None and self.charts[self.chart_key]["key"]:
            self.charts[self.chart_key]["key"][-1] += data.strip()
        if self.in_empty is not None:
            self.charts[self.in_empty]["empty"] += data
        if self.in_legend and self.map_legend:
            self.map_legend[-1] += data.strip()
        if self.row_class is not None:
            self.rows[self.row_class]["class-text"] = (
                self.rows[self.row_class].get("class-text", "") + data).strip()
        if self.in_value:
            self.legend_values[-1] += data.strip()
        if self.chart is not None and self.depth == 1 and not self.charts[self.chart]["name"]:
            self.charts[self.chart]["name"] = data.strip()


def host_of(request_line):
    """The host of a proxy request line: 'GET http://host/...' or 'CONNECT host:443'."""
    parts = request_line.split()
    target = parts[1] if len(parts) > 1 else ""
    target = re.sub(r"^[a-z]+://", "", target)
    return re.split(r"[/:]", target, 1)[0]


def text_rows(text_table):
    """(station, class or None) of each station line of a --text table, its
    cells apart by two blanks or more."""
    lines = open(text_table, encoding="utf-8").read().splitlines()
    head = next(i for i, l in enumerate(lines) if l.startswith("station"))
    heads = re.split(r" {2,}", lines[head].strip())
    rows = []
    for l in lines[head + 1:]:
        if not l.strip() or l.startswith("ice season:"):
            continue
        cells = dict(zip(heads, re.split(r" {2,}", l.strip())))
        rows.append((l.split()[0], cells.get("class")))
    return rows


def page_data(report):
    page = open(report, encoding="utf-8").read()
    block = re.search(r'<script type="application/json" id="report-data">(.*?)</script>',
                      page, re.S).group(1)
    return json.loads(block)


def check_shared_points(name, station_map, data):
    """Stations at one point of the table are drawn apart, each reachable, and
    a stale one is drawn under the others."""
    spots = json.loads(station_map.get("data-spots", "[]"))
    order = [int(i) for i in station_map.get("data-order", "").split(",") if i]
    groups = {}
    for i, p in enumerate(data["xy"]):
        groups.setdefault(tuple(p), []).append(i)
    shared = [g for g in groups.values() if len(g) > 1]
    apart = all(
        (spots[a][0] - spots[b][0]) ** 2 + (spots[a][1] - spots[b][1]) ** 2 >= 16
        for g in shared for a in g for b in g if a < b)
    stale_under = all(order.index(a) < order.index(b) for g in shared for a in g for b in g
                      if data["stale"][a] and not data["stale"][b])
    check(name + ": stations that share a point are drawn apart, stale ones under the others",
          len(spots) == len(data["xy"]) and shared and apart and stale_under,
          "shared %s, spots %s, order %s" % (shared, spots, order))


def check_history_marks(name, dom, data):
    """The 24 hours of the class with their mean on every chart that has one,
    the ice season shaded on the days of it, the map's ice marker and key."""
    charts = list(dom.charts.values())
    means = data["means"]
    marked = [c.get("data-mark-mean") for c in charts]
    check(name + ": the 24 hours of the class are marked with their mean on every chart",
          all((m is None) == (want is None) and (m is None or abs(float(m) - want) < 1e-3)
              for m, want in zip(marked, means))
          and all(("the 24 hours of the class, their mean as a point" in c["key"]) == (w is not None)
                  for c, w in zip(charts, means)), "%s, means %s" % (marked, means))
    ice_days = [int(float(c.get("data-ice-days", -1))) for c in charts]
    want = [d.count("1") for d in data["ice"]]
    check(name + ": the ice season's days are shaded, with their key",
          ice_days == want and all(("ice season" in c["key"]) == bool(w)
                                   for c, w in zip(charts, want)),
          "shaded %s, ice days %s" % (ice_days, want))
    ice = sum(data["iceClass"])
    check(name + ": the map marks the stations whose class is in the ice season, with a key",
          dom.map.get("data-ice") == str(ice)
          and (("ice season (ring)" in dom.map_legend) == (ice > 0)),
          "%s, %s, %d" % (dom.map.get("data-ice"), dom.map_legend, ice))
    check(name + ": the charts open on a linear scale",
          all(c.get("data-scale") == "linear" for c in charts) and dom.radios.get("linear"),
          str([c.get("data-scale") for c in charts]))
    empty = [c["name"] for c in charts if c.get("empty")]
    silent = [c["name"] for c, s in zip(charts, data["series"]) if all(v is None for v in s)]
    check(name + ": a chart without a value in its window says so", empty == silent,
          "%s, %s" % (empty, silent))


def check_log_scale(chromium_run, report):
    """The scale switch set to log (as ?scale=log opens the page) draws every
    chart on a log scale, no zero on it."""
    name = os.path.basename(report)
    dom = Dom()
    dom.feed(chromium_run("file://" + os.path.abspath(report) + "?scale=log",
                          "--window-size=1280,6000", "--dump-dom"))
    charts = list(dom.charts.values())
    scales = [c.get("data-scale") for c in charts]
    ranges = [[float(v) for v in c.get("data-y-range", "0,0").split(",")] for c in charts]
    check(name + ": the log switch sets every chart's scale, none reaching zero",
          charts and all(s == "log" for s in scales) and all(r[0] > 0 for r in ranges)
          and dom.radios.get("log") and not dom.radios.get("linear"),
          "%s %s %s" % (scales, ranges, dom.radios))


def check_sharp_map(chromium_run, report):
    """On a screen of twice the density the map's canvas has twice the pixels."""
    name = os.path.basename(report)
    dom = Dom()
    dom.feed(chromium_run("file://" + os.path.abspath(report), "--window-size=1280,2000",
                          "--force-device-scale-factor=2", "--dump-dom"))
    style = dom.map.get("style", "")
    css = re.search(r"width:\s*([0-9.]+)px", style)
    check(name + ": the map is drawn at the screen's density",
          dom.map.get("data-pixel-ratio") == "2" and css
          and int(dom.map.get("width", 0)) == round(2 * float(css.group(1))),
          "%s, %s" % (dom.map.get("data-pixel-ratio"), style))


def check_page(chromium_run, report, text_table, screenshot):
    """The page of one table, loaded by chromium_run(url, *args)."""
    name = os.path.basename(report)
    url = "file://" + os.path.abspath(report)
    rows = text_rows(text_table)
    stations = [r[0] for r in rows]
    data = page_data(report)
    nulls = [sum(v is None for v in s) for s in data["series"]]
    # A window tall enough that every chart comes into view.
    dom_text = chromium_run(url, "--window-size=1280,6000", "--dump-dom")
    chromium_run(url, "--window-size=1280,1400", "--hide-scrollbars",
                 "--screenshot=" + os.path.abspath(screenshot))

    dom = Dom()
    dom.feed(dom_text)
    check(name + ": the page's script ran to its end", dom.body.get("data-ready") == "true")
    names = [c["name"] for c in dom.charts.values()]
    check(name + ": one chart per station, in table order", names == stations,
          "%s != %s" % (names, stations))
    check(name + ": one table row per station", len(dom.rows) == len(stations),
          str(sorted(dom.rows)))
    undrawn = [c["name"] for c in dom.charts.values()
               if not (c.get("data-drawn") == "true" and c["uplot"] and c["canvas"])]
    check(name + ": every chart is drawn", not undrawn, "not drawn: %s" % undrawn)
    got = [int(c.get("data-missing", -1)) for c in dom.charts.values()]
    check(name + ": missing hours reach the charts as gaps (null, lines not carried across)",
          got == nulls and any(n > 0 for n in nulls)
          and all(c.get("data-span-gaps") == "false" for c in dom.charts.values()),
          "missing %s, data %s" % (got, nulls))
    check(name + ": the station map is drawn with every station and a graticule",
          dom.map.get("data-drawn") == "true"
          and dom.map.get("data-stations") == str(len(stations))
          and int(dom.map.get("data-graticule", 0)) > 0, str(dom.map))
    shown = [v for v in dom.legend_values if v]
    check(name + ": the legends read out nothing before the pointer is on a chart",
          dom.legend_values and not shown, str(shown[:5]))
    if rows[0][1] is not None:
        page_classes = [dom.rows[str(i)].get("class-text") for i in range(len(rows))]
        check(name + ": every station row shows its class as the text table does",
              page_classes == [r[1] for r in rows]
              and all(dom.rows[str(i)].get("data-class") for i in range(len(rows))),
              "%s != %s" % (page_classes, [r[1] for r in rows]))
        # Points of each chart under a band: the hours of days with statistics.
        x0, dt, day0 = data["t0"], data["dt"], data["bandDay0"]
        want = [sum(1 for k in range(len(data["series"][i]))
                    if data["bands"][i][(x0 + k * dt - day0) // 86400] is not None)
                for i in range(len(stations))]
        banded = [int(c.get("data-banded-points", -1)) for c in dom.charts.values()]
        check(name + ": the bands are drawn on the days with statistics, and only there",
              banded == want and any(want) and not all(want)
              and all(c.get("data-bands") == ("3" if w else "0")
                      for c, w in zip(dom.charts.values(), want)),
              "banded %s, statistics %s" % (banded, want))
        stats = {"max", "P90", "P75", "median", "P25", "P10", "min"}
        legends = [stats & set(c["labels"]) for c in dom.charts.values()]
        check(name + ": a legend lists the statistics only where the chart has them",
              all(bool(l) == bool(w) and (not l or l == stats) for l, w in zip(legends, want)),
              "%s, statistics %s" % (legends, want))
        band_key = ["range of record", "P10 to P90", "P25 to P75, the normal range", "median"]
        check(name + ": every chart has its key, with the band shades where it has bands",
              all("flow" in c["key"] and (set(band_key) <= set(c["key"])) == bool(w)
                  for c, w in zip(dom.charts.values(), want)),
              str([c["key"] for c in dom.charts.values()]))
        check_history_marks(name, dom, data)
        check_shared_points(name, dom.map, data)
    # The fixtures name a station placed far from the others "...far".
    far = [int(i) for i in dom.map.get("data-far", "").split(",") if i]
    spots = json.loads(dom.map.get("data-spots", "[]"))
    style = dom.map.get("style", "")
    width, height = (float(re.search(r"%s:\s*([0-9.]+)px" % k, style).group(1))
                     for k in ("width", "height"))
    near_x = [spots[i][0] for i in range(len(spots)) if i not in far]
    near_y = [spots[i][1] for i in range(len(spots)) if i not in far]
    check(name + ": a station far from the others is drawn at the map's edge, the others not squeezed",
          far == [i for i, st in enumerate(stations) if st.endswith("far")]
          and all(0 <= spots[i][0] <= width for i in far)
          and (max(near_x) - min(near_x) > width / 2 or max(near_y) - min(near_y) > height / 2),
          "far %s, spots %s" % (far, spots))
    check(name + ": screenshot written", os.path.getsize(screenshot) > 10000)


def main():
    pages = [sys.argv[i:i + 3] for i in range(1, len(sys.argv) - 2, 3)]
    if not CHROMIUM:
        sys.exit("chromium is not installed (scripts/test_report.sh installs it)")
    listener = Listener()
    with tempfile.TemporaryDirectory() as tmp:
        # The listener sees what a page asks for from outside.
        probe = os.path.join(tmp, "probe.html")
        with open(probe, "w") as f:
            f.write('<img src="http://outside.invalid/probe.png">')
        chromium(os.path.join(tmp, "p0"), listener.port, "file://" + probe, "--dump-dom")
        check("the listener records a page's request",
              any("outside.invalid" in r for r in listener.requests), str(listener.requests))
        # What the browser asks for by itself, with an empty page.
        listener.requests.clear()
        blank = os.path.join(tmp, "blank.html")
        open(blank, "w").close()
        chromium(os.path.join(tmp, "p00"), listener.port, "file://" + blank, "--dump-dom")
        own = BROWSER_SERVICES | {host_of(r) for r in listener.requests}
        listener.requests.clear()

        profiles = iter(range(1000))
        def run(url, *args):
            return chromium(os.path.join(tmp, "p%d" % next(profiles)), listener.port, url, *args)
        for report, text_table, screenshot in pages:
            check_page(run, report, text_table, screenshot)
            if "bands" in page_data(report):
                check_log_scale(run, report)
        check_sharp_map(run, pages[-1][0])
    listener.stop()
    from_page = [r for r in listener.requests if host_of(r) not in own]
    check("no request left the pages", not from_page, str(from_page))

    passed = sum(results)
    print("browser: %d passed, %d failed" % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
