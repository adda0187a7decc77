// The report page: heading, station table, coverage map and one chart per
// station. The tables are written here; the charts and the map are drawn by
// the page script from the data block at the end.
#include "html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "assets.h"
#include "calendar.h"
#include "text_report.h"

namespace report {

namespace {

void append_float(std::string& out, float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_int(std::string& out, std::int64_t v) {
  out += std::to_string(v);
}

std::string window_text(const table_data& t, const table_summary& s, int days) {
  if (s.window_lines == 0) return "no lines";
  const std::string span = format_hour(t.hour_of(s.window_first)) + " to " +
                           format_hour(t.hour_of(s.window_first + s.window_lines - 1)) + " UTC";
  if (days == 0) return "the whole table, " + span;
  return "the last " + std::to_string(days) + " days up to the last value, " + span;
}

void fact(std::string& out, const char* label, const std::string& value) {
  out += "<div><dt>";
  out += label;
  out += "</dt><dd>" + html_escape(value) + "</dd></div>\n";
}

void heading(std::string& out, const table_data& t, const table_summary& s, int days,
             const history* h) {
  out += "<header>\n<h1>" + html_escape(table_title(t)) + "</h1>\n<dl class=\"facts\">\n";
  fact(out, "Table", t.file);
  fact(out, "Start", start_text(t));
  fact(out, "Time step", std::to_string(t.delta_t) + " h, " + std::to_string(t.lines) + " lines");
  fact(out, "Stations",
       std::to_string(t.stations.size()) + " (" + std::to_string(s.stale_count) + " stale)");
  fact(out, "Last value", last_filled_text(t, s));
  fact(out, "Charts", window_text(t, s, days));
  if (h) {
    fact(out, "HYDAT",
         h->record.file + ", version " +
             (h->record.version.empty() ? std::string("not given") : h->record.version));
    fact(out, "Classes", class_basis_text(t, s, *h));
  }
  out += "</dl>\n</header>\n";
}

std::string flag_badges(const table_data& t, const station_summary& ss) {
  std::string b;
  if (ss.stale)
    b += "<span class=\"flag stale\" title=\"no value in the 24 hours up to the last value of "
         "the table\">stale</span> ";
  if (ss.flat)
    b += "<span class=\"flag flat\" title=\"the same value for " +
         std::to_string(ss.longest_flat_hours) + " hours in a row\">flat</span> ";
  if (ss.jump)
    b += "<span class=\"flag jump\" title=\"" + std::to_string(ss.jumps) +
         " jump(s), the last at " + format_hour(t.hour_of(ss.last_jump_line)) +
         " UTC\">jump</span> ";
  if (!b.empty()) b.pop_back();
  return b;
}

void cell(std::string& out, const std::string& text, const char* cls = nullptr) {
  out += cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
  out += text + "</td>";
}

std::string class_title(const station_condition& c, int min_years) {
  const std::string day = c.calendar >= 0 ? calendar_text(c.calendar) : std::string("the day");
  const std::string years = std::to_string(c.years) + (c.years == 1 ? " year" : " years");
  switch (c.cls) {
    case flow_class::not_in_hydat:
      return "HYDAT has no station of this number";
    case flow_class::no_flows:
      return "HYDAT lists this station but holds no daily flows for it";
    case flow_class::no_value:
      return "no value in the 24 hours up to the last value of the table";
    case flow_class::short_record:
      return years + " of values for " + day + " in HYDAT, fewer than the " +
             std::to_string(min_years) + " a class needs";
    default:
      return "mean of the last 24 hours " + format_value(static_cast<float>(c.mean)) +
             " m3/s against " + years + " of " + day;
  }
}

// The class as a badge, and the ice mark after it.
std::string class_badge(const station_condition& c, int min_years, bool ice_words) {
  std::string words = class_text(c);
  if (c.ice) words.resize(words.size() - std::string_view(ice_mark).size());
  std::string b = std::string("<span class=\"cls cls-") + class_key(c.cls) + "\" title=\"" +
                  html_escape(class_title(c, min_years)) + "\">" + html_escape(words) + "</span>";
  if (c.ice)
    b += std::string("<span class=\"ice\" title=\"") + html_escape(ice_note + 1) + "\">" +
         html_escape(ice_mark) +
         (ice_words ? ": the real-time flow may be affected by ice and is less comparable "
                      "with the record"
                    : "") +
         "</span>";
  return b;
}

// A statistic in plain figures: 3 significant digits, whole numbers from 100.
std::string format_number(double v) {
  int decimals = 0;
  if (v > 0 && v < 100) decimals = std::min(6, 2 - static_cast<int>(std::floor(std::log10(v))));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(decimals, 0), v);
  return buf;
}

// The HYDAT name, with the years of its daily flows and its regulation
// beside it where HYDAT has them.
std::string hydat_name(const hydat_station& hs) {
  std::string about;
  if (hs.has_flows) about = "daily flows <span class=\"years\">" + record_text(hs) + "</span>";
  if (hs.regulated)
    about += (about.empty() ? "" : ", ") + html_escape(regulation_text(*hs.regulated, true));
  std::string n = html_escape(hs.name);
  if (!about.empty()) n += " <span class=\"about\">" + about + "</span>";
  return n;
}

void station_row(std::string& out, const table_data& t, const table_summary& s, std::size_t i,
                 const history* h) {
  const station& st = t.stations[i];
  const station_summary& ss = s.stations[i];
  const std::string id = std::to_string(i);
  out += "<tr id=\"row-" + id + "\" data-station=\"" + id + "\"" +
         (ss.stale ? " class=\"is-stale\"" : "") +
         (h ? std::string(" data-class=\"") + class_key(h->conditions[i].cls) + "\"" : "") + ">";
  cell(out, "<a href=\"#chart-" + id + "\">" + html_escape(st.name) + "</a>");
  if (h) {
    const hydat_station& hs = h->record.stations[i];
    cell(out, hydat_name(hs), "hydat-name");
    cell(out, hs.area ? format_number(*hs.area) : "-", "num");
  }
  cell(out, format_location(t, st.x) + ", " + format_location(t, st.y));
  cell(out, std::to_string(ss.hours_total), "num");
  cell(out, std::to_string(ss.hours_week), "num");
  cell(out, std::to_string(ss.hours_day), "num");
  const bool seen = ss.last_line > 0;
  cell(out, seen ? format_hour(t.hour_of(ss.last_line)) : "-");
  cell(out, seen ? format_value(ss.last_value) : "-", "num");
  if (h) {
    const station_condition& c = h->conditions[i];
    cell(out, c.has_mean ? format_value(static_cast<float>(c.mean)) : "-", "num");
    cell(out, class_badge(c, h->record.min_years, false), "class");
    cell(out, h->record.stations[i].has_flows && c.calendar >= 0 ? std::to_string(c.years) : "-",
         "num years");
    cell(out, c.day ? format_number(c.day->p25) + " &#8211; " + format_number(c.day->p75) : "-",
         "num range");
  }
  cell(out, flag_badges(t, ss));
  out += "</tr>\n";
}

void station_table_note(std::string& out, const table_data& t, const table_summary& s,
                        const history& h) {
  out +=
      "The class sets the mean of the last 24 hours against HYDAT's daily flows of the "
      "calendar day (UTC) that holds most of those hours, the day of the hour 12 hours "
      "before the last value (" +
      html_escape(s.last_filled_line > 0 ? calendar_text(calendar_index_of_day(class_day(t, s)))
                                         : std::string("none")) +
      "; 29 February takes the flows of 28 and 29 February together), in every year with a "
      "value that day: normal between P25 and P75 (the normal range), below and above out "
      "to P10 and P90, much below and much above out to the lowest and highest of record; "
      "a day with fewer than " +
      std::to_string(h.record.min_years) +
      " years of values (the Years column) is a short record. Beside the HYDAT name, the "
      "first and last year of the station's daily flows in HYDAT and whether its flow is "
      "regulated. ";
  bool ice = false;
  for (const station_condition& c : h.conditions) ice = ice || c.ice;
  if (ice) out += "<strong>Ice season</strong>:" + html_escape(ice_note) + ". ";
}

void station_table(std::string& out, const table_data& t, const table_summary& s,
                   const history* h) {
  out +=
      "<section id=\"stations\">\n<h2>Stations</h2>\n"
      "<p class=\"note\">Hours with a value over the whole table and over the last 7 days "
      "and 24 hours up to the last value. ";
  if (h) station_table_note(out, t, s, *h);
  out +=
      "Click a station for its hydrograph.</p>\n"
      "<table class=\"stations\">\n<thead><tr><th>Station</th>";
  if (h) out += "<th>HYDAT name</th><th>Drainage area (km&#178;)</th>";
  out +=
      "<th>Location (x, y)</th>"
      "<th>Hours</th><th>7 days</th><th>24 h</th><th>Last observation (UTC)</th>"
      "<th>Value (m&#179;/s)</th>";
  if (h)
    out +=
        "<th>24 h mean (m&#179;/s)</th><th>Class</th><th>Years</th>"
        "<th>Normal range (m&#179;/s)</th>";
  out += "<th>Flags</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < t.stations.size(); ++i) station_row(out, t, s, i, h);
  out += "</tbody>\n</table>\n</section>\n";
}

void map_section(std::string& out, const table_data& t, const history* h) {
  out +=
      "<section id=\"map\">\n<h2>Station map</h2>\n<p class=\"note\">Each station at its "
      "location in the table (" +
      html_escape(t.projection.empty() ? std::string("no projection given") : t.projection) + "), ";
  out += h ? "coloured by its class, grey when stale. "
           : "blue when it has a value in the last 24 hours, grey when stale. ";
  out +=
      "Hover over a station for its name, click it for its hydrograph.</p>\n"
      "<div class=\"station-map\"><canvas id=\"station-map\"></canvas>"
      "<div id=\"map-tip\" hidden></div></div>\n<div id=\"map-legend\"></div>\n"
      "</section>\n";
}

void coverage_section(std::string& out) {
  out +=
      "<section id=\"coverage\">\n<h2>Coverage</h2>\n"
      "<p class=\"note\">Stations by days (UTC): each cell is shaded by the fraction of the "
      "day's hours that hold a value, white for none, dark for all.</p>\n"
      "<div class=\"coverage\"><canvas id=\"coverage-map\"></canvas>"
      "<div id=\"coverage-tip\" hidden></div></div>\n</section>\n";
}

// The key of the bands under the hydrographs, in their own shades.
void band_key(std::string& out) {
  out +=
      "<div class=\"band-key\" id=\"band-key\">"
      "<span><i class=\"key-range\"></i>range of record</span>"
      "<span><i class=\"key-p10\"></i>P10 to P90</span>"
      "<span><i class=\"key-p25\"></i>P25 to P75, the normal range</span>"
      "<span><i class=\"key-median\"></i>median</span></div>\n";
}

std::string chart_title(const table_data& t, const table_summary& s, std::size_t i,
                        const history* h) {
  std::string title = html_escape(t.stations[i].name);
  if (h && !h->record.stations[i].name.empty())
    title += " <span class=\"hydat-name\">" + hydat_name(h->record.stations[i]) + "</span>";
  if (h) title += ' ' + class_badge(h->conditions[i], h->record.min_years, true);
  return title + " " + flag_badges(t, s.stations[i]);
}

void chart_section(std::string& out, const table_data& t, const table_summary& s,
                   const history* h) {
  out +=
      "<section id=\"charts\">\n<h2>Hydrographs</h2>\n"
      "<p class=\"note\">Drag across a chart to zoom, double-click to zoom out; the line "
      "under a chart reads out the time and value under the pointer. Missing hours are "
      "gaps.";
  if (h)
    out +=
        " Under the line, HYDAT's daily flows of each calendar day (UTC): the range of "
        "record, P10 to P90, P25 to P75 and the median (dashed); no band on days with "
        "fewer than " +
        std::to_string(h->record.min_years) + " years of values.";
  out += "</p>\n";
  if (h) band_key(out);
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    const std::string id = std::to_string(i);
    out += "<div class=\"chart\" id=\"chart-" + id + "\" data-station=\"" + id + "\"><h3>" +
           chart_title(t, s, i, h) + "</h3><div class=\"plot\"></div></div>\n";
  }
  out += "</section>\n";
}

// The data block: chart window (first time, step, one array per station with
// null for missing values) and the coverage levels, one letter per day.
void append_double(std::string& out, double v) {
  append_float(out, static_cast<float>(v));
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '<') {
      out += "\\u003c";  // no "</script>" inside the block
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      out += ' ';
    } else {
      out += ch;
    }
  }
  out += '"';
}

using tarnbeck::day_of_hour;

// `,\n"name":[...]`: item(i) for each of n entries, separated by commas.
template <class Item>
void append_array(std::string& out, const char* name, std::size_t n, Item item) {
  out += ",\n\"";
  out += name;
  out += "\":[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    item(i);
  }
  out += ']';
}

// Per station, per UTC day of the chart window: [min, P10, P25, median, P75,
// P90, max] or null.
void band_data(std::string& out, const table_data& t, const table_summary& s, const history& h) {
  const std::int64_t first = day_of_hour(t.hour_of(s.window_first));
  const std::int64_t last = day_of_hour(t.hour_of(s.window_first + s.window_lines - 1));
  std::vector<int> calendar;
  for (std::int64_t d = first; d <= last; ++d) calendar.push_back(calendar_index_of_day(d));
  out += ",\n\"bandDay0\":";
  append_int(out, first * 86400);
  append_array(out, "bands", h.record.stations.size(), [&](std::size_t i) {
    out += "\n[";
    for (std::size_t k = 0; k < calendar.size(); ++k) {
      if (k) out += ',';
      const day_statistics* d = h.record.stations[i].day(calendar[k]);
      if (!d) {
        out += "null";
        continue;
      }
      out += '[';
      for (double v : {d->min, d->p10, d->p25, d->median, d->p75, d->p90, d->max}) {
        append_double(out, v);
        out += ',';
      }
      out.back() = ']';
    }
    out += ']';
  });
}

// The stations for the map (location, stale, class) and, with HYDAT, the
// statistics of each UTC day of the chart window.
void map_and_history_data(std::string& out, const table_data& t, const table_summary& s,
                          const history* h) {
  const bool degrees = t.projection.starts_with("LATLONG") || t.projection.starts_with("LatLong");
  out += ",\n\"degrees\":";
  out += degrees ? "true" : "false";
  append_array(out, "xy", t.stations.size(), [&](std::size_t i) {
    out += '[';
    append_float(out, t.stations[i].x);
    out += ',';
    append_float(out, t.stations[i].y);
    out += ']';
  });
  append_array(out, "stale", s.stations.size(),
               [&](std::size_t i) { out += s.stations[i].stale ? '1' : '0'; });
  if (!h) return;
  append_array(out, "classes", h->conditions.size(),
               [&](std::size_t i) { append_json_string(out, class_key(h->conditions[i].cls)); });
  append_array(out, "classText", h->conditions.size(),
               [&](std::size_t i) { append_json_string(out, class_text(h->conditions[i])); });
  append_array(out, "hydatNames", h->record.stations.size(),
               [&](std::size_t i) { append_json_string(out, h->record.stations[i].name); });
  if (s.window_lines > 0) band_data(out, t, s, *h);
}

void data_block(std::string& out, const table_data& t, const table_summary& s,
                const day_coverage& c, const history* h) {
  out += "<script type=\"application/json\" id=\"report-data\">\n{\"t0\":";
  append_int(out, t.hour_of(s.window_first) * 3600);
  out += ",\"dt\":";
  append_int(out, std::int64_t(t.delta_t) * 3600);
  out += ",\"day0\":";
  append_int(out, c.first_day * 86400);
  out += ",\"levels\":" + std::to_string(coverage_levels) + ",\n\"coverage\":[\n";
  for (std::size_t i = 0; i < c.levels.size(); ++i) {
    out += '"';
    for (std::uint8_t l : c.levels[i]) out += static_cast<char>('A' + l);
    out += i + 1 < c.levels.size() ? "\",\n" : "\"\n";
  }
  out += "],\n\"series\":[\n";
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    out += '[';
    const auto& v = t.stations[i].values;
    for (int k = s.window_first; k < s.window_first + s.window_lines; ++k) {
      if (k > s.window_first) out += ',';
      const float x = v[static_cast<std::size_t>(k - 1)];
      if (has_value(x))
        append_float(out, x);
      else
        out += "null";
    }
    out += i + 1 < t.stations.size() ? "],\n" : "]\n";
  }
  out += "]";
  map_and_history_data(out, t, s, h);
  out += "}\n</script>\n";
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string html_page(const table_data& t, const table_summary& s, const day_coverage& c, int days,
                      const history* h) {
  std::string out;
  // About 8 characters a value, and with HYDAT about 64 a day of statistics:
  // a page that outgrows its reservation is copied whole, twice its size.
  std::size_t room = std::size_t(t.stations.size()) * std::size_t(s.window_lines) * 8 + (1 << 17);
  if (h)
    room += std::size_t(t.stations.size()) *
            (std::size_t(s.window_lines) * std::size_t(t.delta_t) / 24 + 2) * 64;
  out.reserve(room);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      html_escape(table_title(t)) + ": streamflow report</title>\n<style>\n";
  out += assets::uplot_css;
  out += "\n</style>\n<style>\n";
  out += assets::page_css;
  out += "\n</style>\n</head>\n<body>\n";
  heading(out, t, s, days, h);
  out += "<main>\n";
  station_table(out, t, s, h);
  map_section(out, t, h);
  coverage_section(out);
  chart_section(out, t, s, h);
  out += "</main>\n";
  data_block(out, t, s, c, h);
  out += "<script>\n";
  out += assets::uplot_js;
  out += "\n</script>\n<script>\n";
  out += assets::page_js;
  out += "\n</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace report
