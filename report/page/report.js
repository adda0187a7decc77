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
  var chartHeight = 240;
  // Linear or log scale for every chart at once; ?scale=log opens the page in log.
  var logScale = /(^|[?&])scale=log(&|$)/.test(location.search.slice(1));

  function chartWidth(el) {
    return Math.max(320, el.clientWidth - 4);
  }

  // Thousands grouped, as the tables write them.
  function group(text) {
    var parts = text.split('.');
    parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ',');
    return parts.join('.');
  }
  // A derived flow as the tables write it: three significant figures.
  function plain(v) {
    if (v === 0) return '0';
    var unit = Math.pow(10, Math.floor(Math.log10(Math.abs(v))) - 2);
    var r = Math.round(v / unit) * unit;
    var decimals = Math.max(0, 2 - Math.floor(Math.log10(Math.abs(r))));
    return group(r.toFixed(decimals));
  }

  // HYDAT's statistics of each hour's UTC day, as series under the hourly
  // line: [max, P90, P75, median, P25, P10, min], null on days without.
  var bandNames = ['max', 'P90', 'P75', 'median', 'P25', 'P10', 'min'];
  function dayOf(k) {
    return Math.floor((xs[k] - data.bandDay0) / 86400);
  }
  function bandSeries(i) {
    var days = data.bands[i];
    var out = bandNames.map(function () { return new Array(lines); });
    for (var k = 0; k < lines; k++) {
      var d = days[dayOf(k)] || null;
      for (var b = 0; b < 7; b++) out[b][k] = d ? d[6 - b] : null;
    }
    return out;
  }

  // The legend reads out nothing until the pointer is on the chart.
  function readout(fmt) {
    return function (u, v, s, idx) {
      if (idx == null) return '';
      return fmt(v);
    };
  }

  // A log scale draws no zero: values of 0 (and below) are left out.
  function forScale(values) {
    if (!logScale) return values;
    return values.map(function (v) { return v !== null && v > 0 ? v : null; });
  }

  // Shades that tell the record range, P10-P90 and P25-P75 apart at a glance.
  var shades = { range: 'rgba(150, 150, 150, 0.22)', p10: 'rgba(110, 160, 215, 0.40)',
    p25: 'rgba(60, 150, 80, 0.45)', median: '#0d4a24', flow: '#1d5fa6',
    ice: 'rgba(120, 200, 235, 0.28)', mark: 'rgba(255, 190, 30, 0.20)', mean: '#b35806',
    medianPeak: '#c2410c', highestPeak: '#9f1239' };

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
      var median = name === 'median';
      series.push({
        label: name,
        stroke: median ? shades.median : 'transparent',
        width: median ? 2 : 0,
        points: { show: false },
        spanGaps: false,
        value: fmtStat
      });
      columns.push(forScale(hist[b]));
    });
    // max-min, P90-P10, P75-P25 (series 1..7 are max .. min); the median is
    // drawn over them and the flow, last, over the median.
    out.bands = [
      { series: [1, 7], fill: shades.range },
      { series: [2, 6], fill: shades.p10 },
      { series: [3, 5], fill: shades.p25 }
    ];
    out.hist = hist;
    return out;
  }

  // The y-range: the flow and the band from P10 to P90 of the window (the
  // record range may run off the chart).
  function yRange(ys, hist) {
    var lo = Infinity, hi = -Infinity;
    function take(v) {
      if (v === null || (logScale && v <= 0)) return;
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    ys.forEach(take);
    if (hist) { hist[1].forEach(take); hist[5].forEach(take); }
    if (lo === Infinity) return logScale ? [0.1, 10] : [0, 1];
    if (logScale) return [lo / 1.3, hi * 1.3];
    var pad = (hi - lo) * 0.08 || Math.abs(hi) * 0.1 || 1;
    return [Math.max(0, lo - pad), hi + pad];
  }

  // Ticks of a log axis: 1..9 times the powers of ten in range, thinned to
  // 1, 2, 5 (or 1) when the range spans decades; labelled as the tables write.
  function logSplits(u, axis, min, max) {
    var decades = Math.log10(max / min);
    var steps = decades > 4 ? [1] : decades > 1.2 ? [1, 2, 5] : [1, 2, 3, 4, 5, 6, 7, 8, 9];
    var out = [];
    for (var k = Math.floor(Math.log10(min)); k <= Math.ceil(Math.log10(max)); k++) {
      steps.forEach(function (m) {
        var v = +(m * Math.pow(10, k)).toPrecision(6);
        if (v >= min && v <= max) out.push(v);
      });
    }
    return out;
  }
  function axisValues(u, splits) {
    return splits.map(function (v) { return v == null ? '' : group(String(+v.toPrecision(3))); });
  }

  // The ice-season days of a station in the window, as [from, to) times.
  function iceSpans(i) {
    var spans = [];
    var days = data.ice ? data.ice[i] : '';
    for (var d = 0; d < days.length; d++) {
      if (days.charAt(d) !== '1') continue;
      var from = data.bandDay0 + d * 86400;
      if (spans.length && spans[spans.length - 1][1] === from) spans[spans.length - 1][1] += 86400;
      else spans.push([from, from + 86400]);
    }
    return spans;
  }

  // Drawn under the series: the ice season's days.
  function drawIce(u, spans) {
    var ctx = u.ctx, top = u.bbox.top, height = u.bbox.height;
    ctx.save();
    ctx.fillStyle = shades.ice;
    spans.forEach(function (s) {
      var a = Math.max(u.valToPos(s[0], 'x', true), u.bbox.left);
      var b = Math.min(u.valToPos(s[1], 'x', true), u.bbox.left + u.bbox.width);
      if (b > a) ctx.fillRect(a, top, b - a, height);
    });
    ctx.restore();
  }

  function hline(u, y, colour, dash, text) {
    var ctx = u.ctx, left = u.bbox.left, right = left + u.bbox.width;
    var min = u.scales.y.min, max = u.scales.y.max;
    if (y === null || y < min || y > max) return false;
    var py = Math.round(u.valToPos(y, 'y', true)) + 0.5;
    ctx.save();
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = 1.5 * devicePixelRatio;
    ctx.setLineDash(dash.map(function (d) { return d * devicePixelRatio; }));
    ctx.beginPath();
    ctx.moveTo(left, py);
    ctx.lineTo(right, py);
    ctx.stroke();
    ctx.font = Math.round(11 * devicePixelRatio) + 'px sans-serif';
    ctx.textAlign = 'right';
    ctx.fillText(text, right - 4, py - 4 * devicePixelRatio);
    ctx.restore();
    return true;
  }

  // Drawn over the series: the 24 hours the class is set on with their mean
  // as a point, and the floods of record where they fall in the chart's range.
  function drawMarks(u, i, el) {
    var ctx = u.ctx, dpr = devicePixelRatio;
    var mean = data.means ? data.means[i] : null;
    if (data.mark && mean !== null && !(logScale && mean <= 0)) {
      var a = u.valToPos(data.mark[0], 'x', true), b = u.valToPos(data.mark[1], 'x', true);
      var y = u.valToPos(mean, 'y', true);
      ctx.save();
      ctx.fillStyle = shades.mark;
      ctx.fillRect(a, u.bbox.top, Math.max(b - a, 2), u.bbox.height);
      ctx.strokeStyle = shades.mean;
      ctx.lineWidth = 2 * dpr;
      ctx.beginPath();
      ctx.moveTo(a, y);
      ctx.lineTo(b, y);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc((a + b) / 2, y, 4.5 * dpr, 0, 2 * Math.PI);
      ctx.fillStyle = shades.mean;
      ctx.fill();
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = 1.5 * dpr;
      ctx.stroke();
      ctx.restore();
      el.dataset.markMean = String(mean);
      el.dataset.markX = String(Math.round(((a + b) / 2) / dpr));
    }
    var p = data.peaks ? data.peaks[i] : null;
    var drawn = [];
    if (p && p[0] !== null && hline(u, p[0], shades.medianPeak, [6, 4], 'median peak ' + plain(p[0])))
      drawn.push('median');
    if (p && p[1] !== null &&
        hline(u, p[1], shades.highestPeak, [2, 3], 'highest peak ' + plain(p[1]) + ' (' + p[2] + ')'))
      drawn.push('highest');
    el.dataset.peakLines = drawn.join(',');
  }

  // The key under a chart: what each shade, line and mark stands for.
  function chartKey(el, i, hist, ice, range) {
    var old = el.querySelector('.chart-key');
    if (old) old.remove();
    var items = [['key-flow', 'flow']];
    if (hist.bands.length) {
      items.push(['key-range', 'range of record'], ['key-p10', 'P10 to P90'],
        ['key-p25', 'P25 to P75, the normal range'], ['key-median', 'median']);
    }
    if (ice) items.push(['key-ice', 'ice season']);
    if (data.means && data.means[i] !== null)
      items.push(['key-mark', 'the 24 hours of the class, their mean as a point']);
    // The floods of record where they fall in the chart's range.
    var p = data.peaks ? data.peaks[i] : null;
    function shown(v) { return v !== null && v >= range[0] && v <= range[1]; }
    if (p && shown(p[0])) items.push(['key-median-peak', 'median annual peak']);
    if (p && shown(p[1])) items.push(['key-highest-peak', 'highest peak of record']);
    var key = document.createElement('div');
    key.className = 'chart-key';
    items.forEach(function (it) {
      var s = document.createElement('span');
      var swatch = document.createElement('i');
      swatch.className = it[0];
      s.appendChild(swatch);
      s.appendChild(document.createTextNode(it[1]));
      key.appendChild(s);
    });
    el.appendChild(key);
  }

  // A chart without a value in its window says so above its plot.
  function sayEmpty(el, plot) {
    if (el.querySelector('.empty')) return;
    var empty = document.createElement('p');
    empty.className = 'empty';
    empty.textContent = 'No value in this chart\u2019s window: the station has reported ' +
      'nothing from ' + fmtTime(utc(xs[0])) + ' to ' + fmtTime(utc(xs[lines - 1])) + ' UTC.';
    el.insertBefore(empty, plot);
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
      stroke: shades.flow,
      width: 2,
      spanGaps: false,
      value: readout(function (v) { return v == null ? 'missing' : group(v.toFixed(3)); })
    });
    columns.push(forScale(ys));
    var ice = iceSpans(i);
    var range = yRange(ys, hist.hist);
    var plot = el.querySelector('.plot');
    var u = new uPlot({
      width: chartWidth(el),
      height: chartHeight,
      tzDate: utc,
      cursor: { drag: { x: true, y: false } },
      scales: {
        x: { time: true },
        y: logScale ? { distr: 3, log: 10, range: function () { return range; } }
          : { range: function () { return range; } }
      },
      series: series,
      bands: hist.bands,
      axes: [{ space: 90, values: timeTicks },
        logScale ? { size: 64, splits: logSplits, values: axisValues,
          filter: function (u, splits) { return splits; } } : { size: 64 }],
      hooks: {
        drawClear: [function (u) { drawIce(u, ice); }],
        draw: [function (u) { drawMarks(u, i, el); }]
      }
    }, columns, plot);
    charts.push({ plot: u, el: el });
    chartKey(el, i, hist, ice.length > 0, range);
    if (missing === ys.length) sayEmpty(el, plot);
    // What the chart was given, for anyone checking the page.
    var line = u.series[u.series.length - 1];
    el.dataset.drawn = 'true';
    el.dataset.points = String(ys.length);
    el.dataset.missing = String(missing);
    el.dataset.spanGaps = String(line.spanGaps === true);
    el.dataset.bands = String(hist.bands.length);
    el.dataset.bandedPoints = String(hist.banded);
    el.dataset.scale = u.scales.y.distr === 3 ? 'log' : 'linear';
    el.dataset.yRange = range.map(function (v) { return +v.toPrecision(4); }).join(',');
    el.dataset.iceDays = String(ice.reduce(function (n, s) { return n + (s[1] - s[0]) / 86400; }, 0));
  }

  // The switch of the charts' scale: every chart drawn anew.
  function setScale(log) {
    logScale = log;
    var drawn = charts;
    charts = [];
    drawn.forEach(function (c) {
      c.plot.destroy();
      makeChart(c.el);
    });
    document.getElementById('charts').dataset.scale = log ? 'log' : 'linear';
  }
  var scaleSwitch = document.querySelectorAll('#scale-switch input');
  // The checked state is kept in the attribute too, so that it shows in the page's markup.
  function showScale() {
    scaleSwitch.forEach(function (input) {
      input.checked = input.defaultChecked = (input.value === 'log') === logScale;
    });
  }
  scaleSwitch.forEach(function (input) {
    input.addEventListener('change', function () {
      if (input.checked) setScale(input.value === 'log');
      showScale();
    });
  });
  showScale();
  document.getElementById('charts').dataset.scale = logScale ? 'log' : 'linear';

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
    'short-record': '#ffffff', 'no-flows-day': '#ffffff', 'not-in-hydat': '#ffffff',
    'no-flows': '#ffffff', 'levels-only': '#ffffff', 'none': '#ffffff'
  };
  var classWords = {
    'record-low': 'record low', 'much-below': 'much below', 'below': 'below',
    'normal': 'normal', 'above': 'above', 'much-above': 'much above',
    'record-high': 'record high'
  };
  var staleGrey = '#9aa0a6', currentBlue = '#1d5fa6', iceRing = '#36a3d9';
  var smap = document.getElementById('station-map');
  var smapTip = document.getElementById('map-tip');
  var spots = [], offMap = [];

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
    if (offMap[i]) t += ' (far off, drawn at the edge of the map)';
    return t;
  }

  // A step of 1, 2 or 5 times a power of ten that gives a few lines over span.
  function niceStep(span) {
    var raw = span / 5, p = Math.pow(10, Math.floor(Math.log10(raw)));
    var f = raw / p;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * p;
  }

  // The stations far from the rest: along x or y, one at an end of the row
  // whose gap to its neighbour is more than twice the size of all the others
  // (their wider extent; a tenth of the stations at most, one at least when
  // there are four or more). They do not set the frame.
  function farOff(kx) {
    var n = data.xy.length, far = new Array(n).fill(false), most = Math.max(1, Math.floor(n / 10));
    function sorted(axis, without) {
      var v = [];
      for (var i = 0; i < n; i++)
        if (!far[i] && i !== without) v.push([data.xy[i][axis] * (axis ? 1 : kx), i]);
      return v.sort(function (a, b) { return a[0] - b[0]; });
    }
    function size(without) {
      var sx = sorted(0, without), sy = sorted(1, without);
      return Math.max(sx[sx.length - 1][0] - sx[0][0], sy[sy.length - 1][0] - sy[0][0]);
    }
    for (var found = 0; found < most && n - found >= 4; found++) {
      var candidate = -1;
      [0, 1].forEach(function (axis) {
        var v = sorted(axis, -1), m = v.length;
        [[v[0], v[1]], [v[m - 1], v[m - 2]]].forEach(function (end) {
          var gap = Math.abs(end[0][0] - end[1][0]);
          if (candidate < 0 && gap > 2 * size(end[0][1]) && gap > 0) candidate = end[0][1];
        });
      });
      if (candidate < 0) break;
      far[candidate] = true;
    }
    return far;
  }

  // The map's frame: size, scale and the projection of x and y to pixels,
  // set by the stations that are not far off.
  function mapFrame() {
    var minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
    var midY = data.xy.reduce(function (a, p) { return a + p[1]; }, 0) / data.xy.length;
    var kx0 = data.degrees ? Math.cos(midY * Math.PI / 180) : 1;
    var far = farOff(kx0);
    data.xy.forEach(function (p, i) {
      if (far[i]) return;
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
    var f = { width: width, kx: kx, cx: (minX + maxX) / 2, cy: (minY + maxY) / 2, far: far };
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

  // A station far off, at the frame's edge on the way from the middle to it;
  // returns the direction it lies in (radians).
  function toEdge(f, spot, r) {
    var cx = f.width / 2, cy = f.height / 2, dx = spot[0] - cx, dy = spot[1] - cy;
    var m = r + 9;
    var s = Math.min(dx ? (cx - m) / Math.abs(dx) : Infinity, dy ? (cy - m) / Math.abs(dy) : Infinity);
    if (s < 1) { spot[0] = cx + dx * s; spot[1] = cy + dy * s; }
    return Math.atan2(dy, dx);
  }

  function drawArrow(ctx, spot, angle, r) {
    ctx.save();
    ctx.translate(spot[0], spot[1]);
    ctx.rotate(angle);
    ctx.beginPath();
    ctx.moveTo(r + 8, 0);
    ctx.lineTo(r + 2, -4);
    ctx.lineTo(r + 2, 4);
    ctx.closePath();
    ctx.fillStyle = '#3b434b';
    ctx.fill();
    ctx.restore();
  }

  function drawSpot(ctx, k, r) {
    var p = spots[k];
    if (data.iceClass && data.iceClass[k]) {
      ctx.beginPath();
      ctx.arc(p[0], p[1], r + 3, 0, 2 * Math.PI);
      ctx.strokeStyle = iceRing;
      ctx.lineWidth = 2.5;
      ctx.stroke();
    }
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, 2 * Math.PI);
    ctx.fillStyle = stationColour(k);
    ctx.fill();
    ctx.strokeStyle = '#3b434b';
    ctx.lineWidth = 0.7;
    ctx.stroke();
  }

  // The map at the screen's own density: the canvas holds devicePixelRatio
  // pixels for each pixel of the page.
  function mapContext(f) {
    var dpr = window.devicePixelRatio || 1;
    smap.width = Math.round(f.width * dpr);
    smap.height = Math.round(f.height * dpr);
    smap.style.width = f.width + 'px';
    smap.style.height = f.height + 'px';
    var ctx = smap.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    smap.dataset.pixelRatio = String(dpr);
    return ctx;
  }

  function drawStationMap() {
    var n = data.xy.length;
    if (!n) { smap.hidden = true; return; }
    var f = mapFrame();
    var ctx = mapContext(f);
    ctx.fillStyle = '#fbfcfd';
    ctx.fillRect(0, 0, f.width, f.height);
    var gridLines = drawGraticule(ctx, f);
    var r = n > 400 ? 3 : 5;
    spots = placeSpots(f, r);
    offMap = f.far;
    var arrows = [];
    for (var i = 0; i < n; i++) if (f.far[i]) arrows.push([i, toEdge(f, spots[i], r)]);
    // The stale stations first: a stale dot never covers a current one.
    var order = [];
    for (i = 0; i < n; i++) if (data.stale[i]) order.push(i);
    for (i = 0; i < n; i++) if (!data.stale[i]) order.push(i);
    order.forEach(function (k) { drawSpot(ctx, k, r); });
    arrows.forEach(function (a) { drawArrow(ctx, spots[a[0]], a[1], r); });
    smap.frameWidth = f.width;
    smap.frameHeight = f.height;
    smap.dataset.drawn = 'true';
    smap.dataset.stations = String(n);
    smap.dataset.graticule = String(gridLines);
    smap.dataset.spots = JSON.stringify(spots.map(function (p) {
      return [Math.round(p[0] * 10) / 10, Math.round(p[1] * 10) / 10];
    }));
    smap.dataset.order = order.join(',');
    smap.dataset.far = arrows.map(function (a) { return a[0]; }).join(',');
    smap.dataset.ice = String(data.iceClass ? data.iceClass.filter(Boolean).length : 0);
  }

  // The stations under the pointer, nearest first (current before stale at
  // one distance).
  function spotsAt(ev) {
    var b = smap.getBoundingClientRect();
    var x = (ev.clientX - b.left) * smap.frameWidth / b.width;
    var y = (ev.clientY - b.top) * smap.frameHeight / b.height;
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
        ? 'no class (short record, no flows, not in HYDAT, or no value)' : classWords[k]];
    });
    if (!data.classes) items.push([currentBlue, 'value in the last 24 hours']);
    items.push([staleGrey, 'stale']);
    if (data.iceClass && data.iceClass.some(Boolean)) items.push(['ice', 'ice season (ring)']);
    if (offMap.some(Boolean)) items.push(['far', 'far off: at the edge, pointing its way']);
    items.forEach(function (it) {
      var s = document.createElement('span');
      var dot = document.createElement('i');
      if (it[0] === 'ice') dot.className = 'ice-ring';
      else if (it[0] === 'far') dot.className = 'far-arrow';
      else dot.style.background = it[0];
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
