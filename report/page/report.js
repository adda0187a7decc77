// The report page: hydrographs drawn as they come into view, the coverage map,
// and the way from the station table (and the map) to a station's chart.
// Times are Universal Time throughout.
(function () {
  'use strict';

  var data = JSON.parse(document.getElementById('report-data').textContent);
  var rows = document.querySelectorAll('#stations tbody tr');
  var names = Array.prototype.map.call(rows, function (r) {
    return r.cells[0].textContent;
  });
  var lines = data.series.length ? data.series[0].length : 0;
  var xs = new Array(lines);
  for (var k = 0; k < lines; k++) xs[k] = data.t0 + k * data.dt;

  function utc(ts) {
    return uPlot.tzDate(new Date(ts * 1e3), 'Etc/UTC');
  }
  var fmtTime = uPlot.fmtDate('{YYYY}-{MM}-{DD} {HH}:{mm}');
  var fmtDay = uPlot.fmtDate('{YYYY}-{MM}-{DD}');
  var fmtMonth = uPlot.fmtDate('{MMM}');
  var fmtHour = uPlot.fmtDate('{MM}-{DD} {HH}:{mm}');

  // Axis labels: the date at midnight, date and hour in between.
  function timeTicks(u, splits) {
    return splits.map(function (v) {
      var d = utc(v);
      return d.getHours() === 0 ? fmtDay(d) : fmtHour(d);
    });
  }

  // ---- hydrographs --------------------------------------------------------

  var charts = [];
  var chartHeight = 220;

  function chartWidth(el) {
    return Math.max(320, el.clientWidth - 4);
  }

  // HYDAT's statistics of each hour's UTC day, as series under the hourly
  // line: [max, P90, P75, median, P25, P10, min], null on days without.
  var bandNames = ['max', 'P90', 'P75', 'median', 'P25', 'P10', 'min'];
  function bandSeries(i) {
    var days = data.bands[i];
    var out = bandNames.map(function () { return new Array(lines); });
    for (var k = 0; k < lines; k++) {
      var d = days[Math.floor((xs[k] - data.bandDay0) / 86400)] || null;
      for (var b = 0; b < 7; b++) out[b][k] = d ? d[6 - b] : null;
    }
    return out;
  }

  // A statistic in plain figures, as the station table writes them: three
  // significant digits, whole numbers from 100.
  function plain(v) {
    if (v >= 100 || v <= 0) return v.toFixed(0);
    return v.toFixed(Math.min(6, 2 - Math.floor(Math.log10(v))));
  }

  // The legend reads out nothing until the pointer is on the chart.
  function readout(fmt) {
    return function (u, v, s, idx) {
      if (idx == null) return '';
      return fmt(v);
    };
  }

  // HYDAT's statistics as series and bands of a chart, added to series and
  // columns. A station without statistics in the window has no bands and no
  // statistics in its legend.
  function historySeries(i, series, columns) {
    var out = { bands: [], banded: 0 };
    var hist = data.bands ? bandSeries(i) : null;
    if (hist) for (var j = 0; j < lines; j++) if (hist[0][j] !== null) out.banded++;
    if (!out.banded) return out;
    var fmtStat = readout(function (v) { return v == null ? '-' : plain(v); });
    bandNames.forEach(function (name, b) {
      series.push({
        label: name,
        stroke: name === 'median' ? '#2f7d32' : 'transparent',
        width: name === 'median' ? 1 : 0,
        dash: name === 'median' ? [4, 3] : undefined,
        points: { show: false },
        spanGaps: false,
        value: fmtStat
      });
      columns.push(hist[b]);
    });
    // max-min, P90-P10, P75-P25 (series 1..7 are max .. min).
    out.bands = [
      { series: [1, 7], fill: 'rgba(120, 160, 200, 0.16)' },
      { series: [2, 6], fill: 'rgba(120, 160, 200, 0.24)' },
      { series: [3, 5], fill: 'rgba(90, 170, 110, 0.32)' }
    ];
    return out;
  }

  function makeChart(el) {
    var i = +el.dataset.station;
    var ys = data.series[i];
    var missing = 0;
    for (var k = 0; k < ys.length; k++) if (ys[k] === null) missing++;
    var series = [
      {
        label: 'Time (UTC)',
        value: readout(function (v) { return v == null ? '-' : fmtTime(utc(v)); })
      }
    ];
    var columns = [xs];
    var hist = historySeries(i, series, columns);
    series.push({
      label: names[i] + ' (m\u00b3/s)',
      stroke: '#1d5fa6',
      width: 1.5,
      spanGaps: false,
      value: readout(function (v) { return v == null ? 'missing' : v.toFixed(3); })
    });
    columns.push(ys);
    var u = new uPlot({
      width: chartWidth(el),
      height: chartHeight,
      tzDate: utc,
      cursor: { drag: { x: true, y: false } },
      scales: { x: { time: true } },
      series: series,
      bands: hist.bands,
      axes: [{ space: 90, values: timeTicks }, { size: 64 }]
    }, columns, el.querySelector('.plot'));
    charts.push({ plot: u, el: el });
    // What the chart was given, for anyone checking the page.
    var line = u.series[u.series.length - 1];
    el.dataset.drawn = 'true';
    el.dataset.points = String(ys.length);
    el.dataset.missing = String(missing);
    el.dataset.spanGaps = String(line.spanGaps === true);
    el.dataset.bands = String(hist.bands.length);
    el.dataset.bandedPoints = String(hist.banded);
  }

  var pending = document.querySelectorAll('#charts .chart');
  if (lines === 0) {
    pending.forEach(function (el) {
      el.querySelector('.plot').textContent = 'The table has no lines.';
    });
  } else if ('IntersectionObserver' in window) {
    var margin = 400;
    var watcher = new IntersectionObserver(function (entries) {
      entries.forEach(function (e) {
        if (!e.isIntersecting || e.target.dataset.drawn) return;
        watcher.unobserve(e.target);
        makeChart(e.target);
      });
    }, { rootMargin: margin + 'px 0px' });
    // The charts of the first screen at once; the others as they come into view.
    pending.forEach(function (el) {
      if (el.getBoundingClientRect().top < window.innerHeight + margin) makeChart(el);
      else watcher.observe(el);
    });
  } else {
    pending.forEach(makeChart);
  }

  var resizing = 0;
  window.addEventListener('resize', function () {
    clearTimeout(resizing);
    resizing = setTimeout(function () {
      charts.forEach(function (c) {
        c.plot.setSize({ width: chartWidth(c.el), height: chartHeight });
      });
    }, 150);
  });

  function showStation(i) {
    var el = document.getElementById('chart-' + i);
    if (!el) return;
    el.scrollIntoView({ block: 'center' });
    el.classList.add('selected');
    setTimeout(function () { el.classList.remove('selected'); }, 1500);
    if (location.hash !== '#chart-' + i) history.replaceState(null, '', '#chart-' + i);
  }

  rows.forEach(function (r) {
    r.addEventListener('click', function (ev) {
      ev.preventDefault();
      showStation(+r.dataset.station);
    });
  });

  // ---- coverage map -------------------------------------------------------

  var cover = data.coverage;
  var canvas = document.getElementById('coverage-map');
  var tip = document.getElementById('coverage-tip');
  var days = cover.length ? cover[0].length : 0;
  var map = { label: 0, top: 18, cellW: 1, cellH: 1 };

  // White for no value, dark blue for every hour.
  function shade(level) {
    var f = level / data.levels;
    return [Math.round(255 - 247 * f), Math.round(255 - 207 * f), Math.round(255 - 148 * f)];
  }

  function drawCoverage() {
    if (!cover.length || !days) {
      canvas.hidden = true;
      return;
    }
    var box = canvas.parentNode;
    map.label = cover.length <= 80 ? 96 : 0;
    map.cellH = cover.length <= 80 ? 14 : Math.max(1, Math.floor(900 / cover.length));
    map.cellW = Math.max(1, Math.floor((box.clientWidth - map.label - 4) / days));
    canvas.width = map.label + map.cellW * days;
    canvas.height = map.top + map.cellH * cover.length;
    var ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);

    // One pixel per cell, then scaled up without smoothing.
    var img = ctx.createImageData(days, cover.length);
    var colours = [];
    for (var l = 0; l <= data.levels; l++) colours.push(shade(l));
    for (var s = 0; s < cover.length; s++) {
      var row = cover[s];
      for (var d = 0; d < days; d++) {
        var c = colours[row.charCodeAt(d) - 65];
        var p = (s * days + d) * 4;
        img.data[p] = c[0];
        img.data[p + 1] = c[1];
        img.data[p + 2] = c[2];
        img.data[p + 3] = 255;
      }
    }
    var scratch = document.createElement('canvas');
    scratch.width = days;
    scratch.height = cover.length;
    scratch.getContext('2d').putImageData(img, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(scratch, map.label, map.top, map.cellW * days, map.cellH * cover.length);

    ctx.fillStyle = '#333';
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'middle';
    if (map.label) {
      for (var n = 0; n < cover.length; n++)
        ctx.fillText(names[n], 2, map.top + map.cellH * (n + 0.5));
    }
    for (var m = 0; m < days; m++) {
      var day = utc(data.day0 + m * 86400);
      if (day.getDate() !== 1 && m !== 0) continue;
      var x = map.label + m * map.cellW;
      ctx.fillRect(x, map.top - 4, 1, 4);
      ctx.fillText(fmtMonth(day), x + 2, 8);
    }
  }

  function cellAt(ev) {
    var r = canvas.getBoundingClientRect();
    var x = (ev.clientX - r.left) * canvas.width / r.width - map.label;
    var y = (ev.clientY - r.top) * canvas.height / r.height - map.top;
    var d = Math.floor(x / map.cellW), s = Math.floor(y / map.cellH);
    if (x < 0 || y < 0 || d >= days || s >= cover.length) return null;
    return { station: s, day: d };
  }

  canvas.addEventListener('mousemove', function (ev) {
    var cell = cellAt(ev);
    if (!cell) {
      tip.hidden = true;
      return;
    }
    var level = cover[cell.station].charCodeAt(cell.day) - 65;
    tip.textContent = names[cell.station] + ', ' + fmtDay(utc(data.day0 + cell.day * 86400)) +
      ': ' + Math.round(100 * level / data.levels) + '% of hours with a value';
    tip.style.left = (ev.offsetX + 14) + 'px';
    tip.style.top = (ev.offsetY + 10) + 'px';
    tip.hidden = false;
  });
  canvas.addEventListener('mouseleave', function () { tip.hidden = true; });
  canvas.addEventListener('click', function (ev) {
    var cell = cellAt(ev);
    if (cell) showStation(cell.station);
  });

  // ---- station map --------------------------------------------------------

  // Brown through green to blue, as streamflow-condition maps are coloured.
  var classColours = {
    'record-low': '#7f3b08', 'much-below': '#b35806', 'below': '#e0a040',
    'normal': '#1a9850', 'above': '#5ab4e0', 'much-above': '#2166ac', 'record-high': '#081d58',
    'short-record': '#ffffff', 'not-in-hydat': '#ffffff', 'no-flows': '#ffffff',
    'none': '#ffffff'
  };
  var classWords = {
    'record-low': 'record low', 'much-below': 'much below', 'below': 'below',
    'normal': 'normal', 'above': 'above', 'much-above': 'much above',
    'record-high': 'record high'
  };
  var staleGrey = '#9aa0a6', currentBlue = '#1d5fa6';
  var smap = document.getElementById('station-map');
  var smapTip = document.getElementById('map-tip');
  var spots = [];

  function stationColour(i) {
    if (data.stale[i]) return staleGrey;
    return data.classes ? classColours[data.classes[i]] : currentBlue;
  }
  function stationText(i) {
    var t = names[i].trim();
    if (data.hydatNames && data.hydatNames[i]) t += ' ' + data.hydatNames[i];
    if (data.classes) t += ': ' + data.classText[i];
    if (data.stale[i]) t += data.classes ? ', stale' : ': stale';
    else if (!data.classes) t += ': current';
    return t;
  }

  // A step of 1, 2 or 5 times a power of ten that gives a few lines over span.
  function niceStep(span) {
    var raw = span / 5, p = Math.pow(10, Math.floor(Math.log10(raw)));
    var f = raw / p;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
  }

  // The map's frame: size, scale and the projection of x and y to pixels.
  function mapFrame() {
    var minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
    data.xy.forEach(function (p) {
      minX = Math.min(minX, p[0]); maxX = Math.max(maxX, p[0]);
      minY = Math.min(minY, p[1]); maxY = Math.max(maxY, p[1]);
    });
    // Degrees: a degree of longitude is shorter than one of latitude by the
    // cosine of the latitude, taken at the middle of the map.
    var kx = data.degrees ? Math.cos((minY + maxY) / 2 * Math.PI / 180) : 1;
    var spanX = Math.max((maxX - minX) * kx, 1e-9), spanY = Math.max(maxY - minY, 1e-9);
    if (maxX - minX < 1e-9 && maxY - minY < 1e-9) { spanX = spanY = data.degrees ? 0.1 : 1000; }
    // A margin of a tenth around the stations, the other side widened to the true aspect.
    var width = Math.max(320, Math.min(smap.parentNode.clientWidth - 4, 1100));
    var pad = 40, inner = width - 2 * pad;
    var f = { width: width, kx: kx, cx: (minX + maxX) / 2, cy: (minY + maxY) / 2 };
    f.scale = Math.min(inner / (spanX * 1.2), 360 / (spanY * 1.2));
    f.height = Math.round(spanY * 1.2 * f.scale + 2 * pad);
    f.px = function (x) { return f.width / 2 + (x - f.cx) * f.kx * f.scale; };
    f.py = function (y) { return f.height / 2 - (y - f.cy) * f.scale; };
    return f;
  }

  // The graticule: degrees (or metres) at a round step; returns its lines.
  function drawGraticule(ctx, f) {
    var x0 = f.cx - f.width / 2 / (f.kx * f.scale), x1 = f.cx + f.width / 2 / (f.kx * f.scale);
    var y0 = f.cy - f.height / 2 / f.scale, y1 = f.cy + f.height / 2 / f.scale;
    var step = niceStep(Math.max(x1 - x0, y1 - y0));
    var decimals = Math.max(0, -Math.floor(Math.log10(step)));
    function label(v, axis) {
      if (!data.degrees) return (step >= 1000 ? (v / 1000).toFixed(Math.max(0, decimals - 3)) + ' km' : v.toFixed(decimals) + ' m');
      var a = Math.abs(v).toFixed(decimals) + '\u00b0';
      return v === 0 ? a : a + (axis === 'x' ? (v < 0 ? 'W' : 'E') : (v < 0 ? 'S' : 'N'));
    }
    ctx.strokeStyle = '#dde3e8';
    ctx.fillStyle = '#8a949e';
    ctx.font = '10px sans-serif';
    ctx.lineWidth = 1;
    ctx.beginPath();
    var gridLines = 0;
    for (var gx = Math.ceil(x0 / step) * step; gx <= x1; gx += step) {
      var X = Math.round(f.px(gx)) + 0.5;
      ctx.moveTo(X, 0); ctx.lineTo(X, f.height);
      ctx.fillText(label(+gx.toFixed(10), 'x'), X + 2, f.height - 3);
      gridLines++;
    }
    for (var gy = Math.ceil(y0 / step) * step; gy <= y1; gy += step) {
      var Y = Math.round(f.py(gy)) + 0.5;
      ctx.moveTo(0, Y); ctx.lineTo(f.width, Y);
      ctx.fillText(label(+gy.toFixed(10), 'y'), 2, Y - 2);
      gridLines++;
    }
    ctx.stroke();
    return gridLines;
  }

  // Each station's dot; stations that share a point are set side by side
  // around it, so that every one shows and can be reached.
  function placeSpots(f, r) {
    var shared = {};
    data.xy.forEach(function (p, i) {
      var key = p[0] + ',' + p[1];
      (shared[key] = shared[key] || []).push(i);
    });
    var out = new Array(data.xy.length);
    Object.keys(shared).forEach(function (key) {
      var group = shared[key], p = data.xy[group[0]];
      var sx = f.px(p[0]), sy = f.py(p[1]), k = group.length;
      var ring = k > 1 ? r * 1.1 / Math.sin(Math.PI / k) : 0;
      group.forEach(function (i, j) {
        var a = 2 * Math.PI * j / k - Math.PI / 2;
        out[i] = [sx + ring * Math.cos(a), sy + ring * Math.sin(a)];
      });
    });
    return out;
  }

  function drawStationMap() {
    var n = data.xy.length;
    if (!n) { smap.hidden = true; return; }
    var f = mapFrame();
    smap.width = f.width;
    smap.height = f.height;
    var ctx = smap.getContext('2d');
    ctx.fillStyle = '#fbfcfd';
    ctx.fillRect(0, 0, f.width, f.height);
    var gridLines = drawGraticule(ctx, f);
    var r = n > 400 ? 3 : 5;
    spots = placeSpots(f, r);
    // The stale stations first: a stale dot never covers a current one.
    var order = [];
    for (var i = 0; i < n; i++) if (data.stale[i]) order.push(i);
    for (i = 0; i < n; i++) if (!data.stale[i]) order.push(i);
    order.forEach(function (k) {
      ctx.beginPath();
      ctx.arc(spots[k][0], spots[k][1], r, 0, 2 * Math.PI);
      ctx.fillStyle = stationColour(k);
      ctx.fill();
      ctx.strokeStyle = '#3b434b';
      ctx.lineWidth = 0.7;
      ctx.stroke();
    });
    smap.dataset.drawn = 'true';
    smap.dataset.stations = String(n);
    smap.dataset.graticule = String(gridLines);
    smap.dataset.spots = JSON.stringify(spots.map(function (p) {
      return [Math.round(p[0] * 10) / 10, Math.round(p[1] * 10) / 10];
    }));
    smap.dataset.order = order.join(',');
  }

  // The stations under the pointer, nearest first (current before stale at
  // one distance).
  function spotsAt(ev) {
    var b = smap.getBoundingClientRect();
    var x = (ev.clientX - b.left) * smap.width / b.width;
    var y = (ev.clientY - b.top) * smap.height / b.height;
    var near = [];
    for (var i = 0; i < spots.length; i++) {
      var dx = spots[i][0] - x, dy = spots[i][1] - y, d = dx * dx + dy * dy;
      if (d <= 64) near.push([d + (data.stale[i] ? 0.5 : 0), i]);
    }
    near.sort(function (a, c) { return a[0] - c[0]; });
    return near.map(function (e) { return e[1]; });
  }
  smap.addEventListener('mousemove', function (ev) {
    var near = spotsAt(ev);
    if (!near.length) { smapTip.hidden = true; smap.style.cursor = 'default'; return; }
    smap.style.cursor = 'pointer';
    smapTip.textContent = near.map(stationText).join('\n');
    smapTip.style.left = (ev.offsetX + 14) + 'px';
    smapTip.style.top = (ev.offsetY + 10) + 'px';
    smapTip.hidden = false;
  });
  smap.addEventListener('mouseleave', function () { smapTip.hidden = true; });
  smap.addEventListener('click', function (ev) {
    var near = spotsAt(ev);
    if (near.length) showStation(near[0]);
  });

  function mapLegend() {
    var box = document.getElementById('map-legend');
    var keys = data.classes
      ? ['record-low', 'much-below', 'below', 'normal', 'above', 'much-above', 'record-high',
        'short-record']
      : [];
    var items = keys.map(function (k) {
      return [classColours[k], k === 'short-record'
        ? 'short record, no flows or not in HYDAT, or no value' : classWords[k]];
    });
    if (!data.classes) items.push([currentBlue, 'value in the last 24 hours']);
    items.push([staleGrey, 'stale']);
    items.forEach(function (it) {
      var s = document.createElement('span');
      var dot = document.createElement('i');
      dot.style.background = it[0];
      s.appendChild(dot);
      s.appendChild(document.createTextNode(it[1]));
      box.appendChild(s);
    });
  }

  drawStationMap();
  mapLegend();
  var mapResizing = 0;
  window.addEventListener('resize', function () {
    clearTimeout(mapResizing);
    mapResizing = setTimeout(drawStationMap, 150);
  });

  drawCoverage();
  document.body.dataset.ready = 'true';
  // Milliseconds from the start of the page's load to here, for the benchmark.
  document.body.dataset.readyMs = String(Math.round(performance.now()));
})();
