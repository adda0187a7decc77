// The report page: heading, station table, coverage map and one chart per
// station. The tables are written here; the charts and the map are drawn by
// the page script from the data block at the end.
#include "html_report.h"

#include <charconv>

#include "assets.h"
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

void heading(std::string& out, const table_data& t, const table_summary& s, int days) {
  out += "<header>\n<h1>" + html_escape(table_title(t)) + "</h1>\n<dl class=\"facts\">\n";
  fact(out, "Table", t.file);
  fact(out, "Start", start_text(t));
  fact(out, "Time step", std::to_string(t.delta_t) + " h, " + std::to_string(t.lines) + " lines");
  fact(out, "Stations",
       std::to_string(t.stations.size()) + " (" + std::to_string(s.stale_count) + " stale)");
  fact(out, "Last value", last_filled_text(t, s));
  fact(out, "Charts", window_text(t, s, days));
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

void station_row(std::string& out, const table_data& t, const table_summary& s, std::size_t i) {
  const station& st = t.stations[i];
  const station_summary& ss = s.stations[i];
  const std::string id = std::to_string(i);
  out += "<tr id=\"row-" + id + "\" data-station=\"" + id + "\"" +
         (ss.stale ? " class=\"is-stale\"" : "") + ">";
  cell(out, "<a href=\"#chart-" + id + "\">" + html_escape(st.name) + "</a>");
  cell(out, format_location(t, st.x) + ", " + format_location(t, st.y));
  cell(out, std::to_string(ss.hours_total), "num");
  cell(out, std::to_string(ss.hours_week), "num");
  cell(out, std::to_string(ss.hours_day), "num");
  const bool seen = ss.last_line > 0;
  cell(out, seen ? format_hour(t.hour_of(ss.last_line)) : "-");
  cell(out, seen ? format_value(ss.last_value) : "-", "num");
  cell(out, flag_badges(t, ss));
  out += "</tr>\n";
}

void station_table(std::string& out, const table_data& t, const table_summary& s) {
  out +=
      "<section id=\"stations\">\n<h2>Stations</h2>\n"
      "<p class=\"note\">Hours with a value over the whole table and over the last 7 days "
      "and 24 hours up to the last value. Click a station for its hydrograph.</p>\n"
      "<table class=\"stations\">\n<thead><tr><th>Station</th><th>Location (x, y)</th>"
      "<th>Hours</th><th>7 days</th><th>24 h</th><th>Last observation (UTC)</th>"
      "<th>Value (m&#179;/s)</th><th>Flags</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < t.stations.size(); ++i) station_row(out, t, s, i);
  out += "</tbody>\n</table>\n</section>\n";
}

void coverage_section(std::string& out) {
  out +=
      "<section id=\"coverage\">\n<h2>Coverage</h2>\n"
      "<p class=\"note\">Stations by days (UTC): each cell is shaded by the fraction of the "
      "day's hours that hold a value, white for none, dark for all.</p>\n"
      "<div class=\"coverage\"><canvas id=\"coverage-map\"></canvas>"
      "<div id=\"coverage-tip\" hidden></div></div>\n</section>\n";
}

void chart_section(std::string& out, const table_data& t, const table_summary& s) {
  out +=
      "<section id=\"charts\">\n<h2>Hydrographs</h2>\n"
      "<p class=\"note\">Drag across a chart to zoom, double-click to zoom out; the line "
      "under a chart reads out the time and value under the pointer. Missing hours are "
      "gaps.</p>\n";
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    const std::string id = std::to_string(i);
    out += "<div class=\"chart\" id=\"chart-" + id + "\" data-station=\"" + id + "\"><h3>" +
           html_escape(t.stations[i].name) + " " + flag_badges(t, s.stations[i]) +
           "</h3><div class=\"plot\"></div></div>\n";
  }
  out += "</section>\n";
}

// The data block: chart window (first time, step, one array per station with
// null for missing values) and the coverage levels, one letter per day.
void data_block(std::string& out, const table_data& t, const table_summary& s,
                const day_coverage& c) {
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
  out += "]}\n</script>\n";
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

std::string html_page(const table_data& t, const table_summary& s, const day_coverage& c,
                      int days) {
  std::string out;
  out.reserve(std::size_t(t.stations.size()) * std::size_t(s.window_lines) * 8 + (1 << 17));
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      html_escape(table_title(t)) + ": streamflow report</title>\n<style>\n";
  out += assets::uplot_css;
  out += "\n</style>\n<style>\n";
  out += assets::page_css;
  out += "\n</style>\n</head>\n<body>\n";
  heading(out, t, s, days);
  out += "<main>\n";
  station_table(out, t, s);
  coverage_section(out);
  chart_section(out, t, s);
  out += "</main>\n";
  data_block(out, t, s, c);
  out += "<script>\n";
  out += assets::uplot_js;
  out += "\n</script>\n<script>\n";
  out += assets::page_js;
  out += "\n</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace report
