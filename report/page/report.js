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

  function makeChart(el) {
    var i = +el.dataset.station;
    var ys = data.series[i];
    var missing = 0;
    for (var k = 0; k < ys.length; k++) if (ys[k] === null) missing++;
    var u = new uPlot({
      width: chartWidth(el),
      height: chartHeight,
      tzDate: utc,
      cursor: { drag: { x: true, y: false } },
      scales: { x: { time: true } },
      series: [
        {
          label: 'Time (UTC)',
          value: function (u, v) { return v == null ? '-' : fmtTime(utc(v)); }
        },
        {
          label: names[i] + ' (m\u00b3/s)',
          stroke: '#1d5fa6',
          width: 1.5,
          spanGaps: false,
          value: function (u, v) { return v == null ? 'missing' : v.toFixed(3); }
        }
      ],
      axes: [{ space: 90, values: timeTicks }, { size: 64 }]
    }, [xs, ys], el.querySelector('.plot'));
    charts.push({ plot: u, el: el });
    // What the chart was given, for anyone checking the page.
    el.dataset.drawn = 'true';
    el.dataset.points = String(ys.length);
    el.dataset.missing = String(missing);
    el.dataset.spanGaps = String(u.series[1].spanGaps === true);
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

  drawCoverage();
  document.body.dataset.ready = 'true';
  // Milliseconds from the start of the page's load to here, for the benchmark.
  document.body.dataset.readyMs = String(Math.round(performance.now()));
})();
