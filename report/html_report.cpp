// The report page: heading, station table, coverage map and one chart per
// station. The tables are written here; the charts and the map are drawn by
// the page script from the data block at the end.
#include "html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "assets.h"
#include "history_html.h"
#include "numbers.h"
#include "page_data.h"
#include "text_report.h"

namespace report {

namespace {

// Builds the whole page in one string: each section function appends to the same out, so the order
// of calls in html_page is the order on the page. A station is known by its index i throughout,
// which picks its entry in the table, the summary, the HYDAT record and the conditions, and also
// forms the row and chart ids that link to each other. Those lists must therefore run in the same
// order and length. A null history drops the HYDAT columns, badges and notes. Text from outside
// goes through html_escape once, on its way into the markup.
std::string window_text(const table_data& t, const table_summary& s, int days) {
  // Returns before the span is worked out: with no lines, the last line below would come out as
  // the one before the first.
  if (s.window_lines == 0) return "no lines";
  const std::string span = format_hour(t.hour_of(s.window_first)) + " to " +
                           format_hour(t.hour_of(s.window_first + s.window_lines - 1)) + " UTC";
  if (days == 0) return "the whole table, " + span;
  return "the last " + std::to_string(days) + " days up to the last value, " + span;
}

// value is plain text and is escaped here, so a caller that passes markup would see its tags
// printed. label is written as it stands.
void fact(std::string& out, const char* label, const std::string& value) {
  out += "<div><dt>";
  out += label;
  out += "</dt><dd>" + html_escape(value) + "</dd></div>\n";
}

// days only words the window; the lines it covers were already settled in the summary. The two
// HYDAT facts appear only with a history.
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
    fact(out, "HYDAT", h->record.file + ", " + hydat_edition(h->record));
    fact(out, "Classes", class_basis_text(t, s, *h));
  }
  out +=
      "</dl>\n<p class=\"provisional\">Real-time data are provisional and may be revised.</p>\n"
      "</header>\n";
}

// Returns markup, empty for a station without flags. The flags are independent, so a station can
// carry all three.
std::string flag_badges(const table_data& t, const station_summary& ss) {
  std::string b;
  if (ss.stale)
    b += "<span class=\"flag stale\" title=\"no value in the 24 hours up to the last value of "
         "the table\">stale</span> ";
  if (ss.flat)
    b += "<span class=\"flag flat\" title=\"the same value for " +
         std::to_string(ss.longest_flat_hours) + " hours in a row\">flat</span> ";
  // last_jump_line is read only under the jump flag, which is what says that there is a line to
  // name.
  if (ss.jump)
    b += "<span class=\"flag jump\" title=\"" + std::to_string(ss.jumps) +
         " jump(s), the last at " + format_hour(t.hour_of(ss.last_jump_line)) +
         " UTC\">jump</span> ";
  // Each badge ends in a space to part it from the next; the last one is taken off here. The check
  // matters because pop_back on an empty string is undefined.
  if (!b.empty()) b.pop_back();
  return b;
}

// text and title are treated differently: text is written as markup, so callers escape names
// themselves, while title is plain text escaped here. An empty cls or title leaves its attribute
// out.
void cell(std::string& out, const std::string& text, const std::string& cls = {},
          const std::string& title = {}) {
  out += "<td";
  if (!cls.empty()) out += " class=\"" + cls + "\"";
  if (!title.empty()) out += " title=\"" + html_escape(title) + "\"";
  out += ">" + text + "</td>";
}

// How far from normal, the class and the floods of record of a station's row.
void history_cells(std::string& out, const hydat_station& hs, const station_condition& c,
                   int min_years) {
  // These eight cells must keep the order of the last eight headings in station_table. Each is
  // written even without a value, as a dash, since a skipped cell would shift the rest of the row
  // to the left.
  cell(out, c.has_mean ? three_figures(c.mean) : "-", "num mean");
  cell(out, class_badge(c, min_years, false), "class");
  // The tooltip is empty within the record, so only a mean beyond it gets a title.
  cell(out, percentile_text(c), "num percentile", beyond_record_text(c));
  cell(out,
       c.from_normal && c.from_normal->percent_of_median
           ? std::to_string(*c.from_normal->percent_of_median)
           : "-",
       "num median");
  // 0 and a dash differ: 0 is a station with flows but none on this calendar day, a dash one
  // without flows or without a day.
  cell(out, hs.has_flows && c.calendar >= 0 ? std::to_string(c.years) : "-", "num years");
  cell(out, c.day ? three_figures(c.day->p25) + " &#8211; " + three_figures(c.day->p75) : "-",
       "num range");
  cell(out, hs.floods && hs.floods->median ? three_figures(*hs.floods->median) : "-", "num");
  cell(out, hs.floods ? highest_peak_text(*hs.floods) : "-", "num");
}

// A row has 8 cells without a history and 18 with one, in the order of the headings in
// station_table; a column added here needs its heading there, under the same condition.
void station_row(std::string& out, const table_data& t, const table_summary& s, std::size_t i,
                 const history* h) {
  const station& st = t.stations[i];
  const station_summary& ss = s.stations[i];
  const std::string id = std::to_string(i);
  // The row's id matches the chart's by number: row-3 holds a link to chart-3, which chart_section
  // writes.
  out += "<tr id=\"row-" + id + "\" data-station=\"" + id + "\"" +
         (ss.stale ? " class=\"is-stale\"" : "") +
         (h ? std::string(" data-class=\"") + class_key(h->conditions[i].cls) + "\"" : "") + ">";
  cell(out, "<a href=\"#chart-" + id + "\">" + html_escape(st.name) + "</a>");
  // The flags beside the name, where a wide table does not push them out of sight.
  cell(out, flag_badges(t, ss));
  if (h) {
    const hydat_station& hs = h->record.stations[i];
    cell(out, hydat_name(hs), "hydat-name");
    cell(out, hs.area ? three_figures(*hs.area) : "-", "num");
  }
  cell(out, format_location(t, st.x) + ", " + format_location(t, st.y));
  cell(out, std::to_string(ss.hours_total), "num");
  cell(out, std::to_string(ss.hours_week), "num");
  cell(out, std::to_string(ss.hours_day), "num");
  // A last_line of 0 means the station has no value at all, so neither the hour nor last_value is
  // used and both cells show a dash.
  const bool seen = ss.last_line > 0;
  cell(out, seen ? format_hour(t.hour_of(ss.last_line)) : "-");
  cell(out, seen ? format_value(ss.last_value) : "-", "num");
  if (h) {
    history_cells(out, h->record.stations[i], h->conditions[i], h->record.min_years);
  }
  out += "</tr>\n";
}

void station_table(std::string& out, const table_data& t, const table_summary& s,
                   const history* h) {
  out +=
      "<section id=\"stations\">\n<h2>Stations</h2>\n"
      "<p class=\"note\">Hours with a value over the whole table and over the last 7 days "
      "and 24 hours up to the last value; flows in m&#179;/s. Click a station for its "
      "hydrograph.</p>\n";
  if (h) explanation(out, t, s, *h);
  out += "<table class=\"stations\">\n<thead><tr><th>station</th><th>flags</th>";
  if (h) out += "<th>HYDAT name</th><th>drainage area (km&#178;)</th>";
  out +=
      "<th>location (x, y)</th>"
      "<th>hours</th><th>7 days</th><th>24 h</th><th>last value (UTC)</th>"
      "<th>value</th>";
  // Second group of HYDAT headings, filled by history_cells; the first group, name and drainage
  // area, stands before the location.
  if (h)
    out +=
        "<th>24 h mean</th><th>class</th><th>percentile</th><th>% median</th><th>years</th>"
        "<th>normal range</th><th>median peak</th><th>highest peak</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < t.stations.size(); ++i) station_row(out, t, s, i, h);
  out += "</tbody>\n</table>\n</section>\n";
}

// Writes only the empty canvas, the hidden tip and the legend's container, which the page script
// finds by their ids; renaming an id here means changing the script too.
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

// Returns markup for the chart's heading: the name, then with a history the HYDAT name, the badge
// with its ice words and the day, and the flags last. A station that HYDAT gives no name gets its
// badge but not the HYDAT name part.
std::string chart_title(const table_data& t, const table_summary& s, std::size_t i,
                        const history* h) {
  std::string title = html_escape(t.stations[i].name);
  if (h && !h->record.stations[i].name.empty())
    title += " <span class=\"hydat-name\">" + hydat_name(h->record.stations[i]) + "</span>";
  if (h) {
    title += ' ' + class_badge(h->conditions[i], h->record.min_years, true);
    if (const std::string day = class_day_text(h->conditions[i]); !day.empty())
      title += " <span class=\"class-day\">" + day + "</span>";
  }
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
        "record, P10 to P90, P25 to P75 and the median; no band on days with fewer than " +
        std::to_string(h->record.min_years) +
        " years of flows. The y-axis spans the flow and P10 to P90; the record range may run "
        "off the chart.";
  out +=
      "</p>\n<div class=\"scale-switch\" id=\"scale-switch\">Scale of every chart: "
      "<label><input type=\"radio\" name=\"scale\" value=\"linear\" checked> linear</label>"
      "<label><input type=\"radio\" name=\"scale\" value=\"log\"> log</label></div>\n";
  // One block per station, even for one without values, so that each link from the station table
  // has a target. The plot element is left empty for the page script.
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    const std::string id = std::to_string(i);
    out += "<div class=\"chart\" id=\"chart-" + id + "\" data-station=\"" + id + "\"><h3>" +
           chart_title(t, s, i, h) + "</h3>";
    // standing_line returns ready markup, so it is not escaped again; when it is empty the
    // paragraph is left out.
    if (h)
      if (const std::string line = standing_line(h->record.stations[i], h->conditions[i]);
          !line.empty())
        out += "<p class=\"standing\">" + line + "</p>";
    out += "<div class=\"plot\"></div></div>\n";
  }
  out += "</section>\n";
}

}  // namespace

// Goes through the text once, character by character, so the ampersands it writes are not escaped
// in turn. Calling it twice does change the text: < becomes &lt; and then &amp;lt;. Other bytes
// pass unchanged, which keeps UTF-8 names whole.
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
      // Quotes are replaced too because the result also goes into quoted attributes such as title,
      // where a bare quote would end the value early.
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
  // Division drops the part days and the 2 makes up for them: 26 hourly lines give 1 + 2 = 3, the
  // most calendar days that 26 hours can touch. The factors are widened to size_t before they are
  // multiplied, so a large table does not overflow int.
  if (h)
    room += std::size_t(t.stations.size()) *
            (std::size_t(s.window_lines) * std::size_t(t.delta_t) / 24 + 2) * 64;
  // The reservation is only an estimate: a longer page still comes out whole, at the cost of the
  // copy.
  out.reserve(room);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      html_escape(table_title(t)) + ": streamflow report</title>\n<style>\n";
  // The styles and scripts are written unescaped, as HTML reads no character references inside
  // these elements. An asset must not contain the closing tag of its own element, which would end
  // it early.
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
  // The data block comes after the sections and before the scripts because inline scripts run as
  // soon as the browser reaches them: the page script needs the elements, the data and the
  // charting library, so it goes last.
  page_data(out, t, s, c, h);
  out += "<script>\n";
  out += assets::uplot_js;
  out += "\n</script>\n<script>\n";
  out += assets::page_js;
  out += "\n</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace report
