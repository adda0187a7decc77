// The text station table.
#include "text_report.h"

#include <cstdio>
#include <ostream>

#include "numbers.h"

namespace report {

namespace {

// Turns a table, its summary and, when given, the HYDAT history into aligned plain text.
// write_text drives it: cells are made strings first, and row places them with the two layouts
// here, so the column heads and the station lines share the same widths. The inputs are only read
// and are joined by position, so index i must mean the same station in each. The widths are
// minimums: a longer cell pushes the later ones to the right.
constexpr const char* row_layout = "%-12s %11s %11s %7s %7s %5s  %-16s %11s  ";
// With --hydat, how far from normal and the record go before the flags
// (whose width varies), every cell two blanks or more from the next.
constexpr const char* history_layout = "%10s  %-24s  %16s  %8s  %5s  %-9s  %-10s  %11s  %-14s  ";

// The HYDAT columns of a row: the 24-hour mean, its class, percentile and
// percent of median, years on the class day, years of the record,
// regulation, and the floods of record.
struct history_cells {
  std::string mean, cls, percentile, median, years, record, regulation, median_peak, highest_peak;
};

// A null h leaves the history columns out, so the flags follow the value directly. Each layout's
// part is held to 255 characters by the buffer; the flags are appended outside it and have no such
// limit.
std::string row(const char* name, const std::string& x, const std::string& y,
                const std::string& hours, const std::string& week, const std::string& day,
                const std::string& last, const std::string& value, const history_cells* h,
                const std::string& flags) {
  char buf[256];
  std::snprintf(buf, sizeof buf, row_layout, name, x.c_str(), y.c_str(), hours.c_str(),
                week.c_str(), day.c_str(), last.c_str(), value.c_str());
  std::string line = buf;
  if (h) {
    std::snprintf(buf, sizeof buf, history_layout, h->mean.c_str(), h->cls.c_str(),
                  h->percentile.c_str(), h->median.c_str(), h->years.c_str(), h->record.c_str(),
                  h->regulation.c_str(), h->median_peak.c_str(), h->highest_peak.c_str());
    line += buf;
  }
  // Without flags the line would end in the layout's padding, hence the trimming.
  line += flags;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

history_cells cells_of(const history& h, std::size_t i) {
  const hydat_station& hs = h.record.stations[i];
  const station_condition& c = h.conditions[i];
  history_cells out;
  out.mean = c.has_mean ? three_figures(c.mean) : "-";
  out.cls = class_text(c);
  out.percentile = percentile_text(c);
  // A station can have a place in the normal and still no percent of median, so both are tested
  // before the value is read.
  out.median = c.from_normal && c.from_normal->percent_of_median
                   ? std::to_string(*c.from_normal->percent_of_median)
                   : "-";
  // A "0" is a count for a known calendar day, while "-" means that there are no flows or no day
  // to count on.
  out.years = hs.has_flows && c.calendar >= 0 ? std::to_string(c.years) : "-";
  out.record = record_text(hs);
  out.regulation = hs.regulated ? regulation_text(*hs.regulated, false) : "-";
  out.median_peak = hs.floods && hs.floods->median ? three_figures(*hs.floods->median) : "-";
  out.highest_peak = hs.floods ? highest_peak_text(*hs.floods) : "-";
  return out;
}

}  // namespace

std::string class_text(const station_condition& c) {
  std::string t = class_words(c.cls);
  if (c.cls == flow_class::short_record)
    t += " (" + std::to_string(c.years) + (c.years == 1 ? " year)" : " years)");
  if (c.ice) t += ice_mark;
  return t;
}

std::string percentile_text(const station_condition& c) {
  if (!c.from_normal) return "-";
  switch (c.from_normal->side) {
    case record_side::below:
      return "below the record";
    case record_side::above:
      return "above the record";
    default:
      return std::to_string(c.from_normal->percentile);
  }
}

std::string highest_peak_text(const flood_record& f) {
  return three_figures(f.highest) + " (" + std::to_string(f.highest_year) + ")";
}

std::string hydat_edition(const hydat_record& r) {
  // In "N of 2022-07-21 09:00" the text after "of " starts at the date, and the cut at the next
  // blank leaves 2022-07-21. With no later blank, find gives npos and the whole rest is kept.
  const std::size_t of = r.version.find("of ");
  if (of == std::string::npos)
    return r.version.empty() ? "version not given" : "version " + r.version;
  const std::string date = r.version.substr(of + 3);
  return "version of " + date.substr(0, date.find(' '));
}

std::string record_text(const hydat_station& hs) {
  if (!hs.has_flows) return "-";
  return std::to_string(hs.first_year) + "-" + std::to_string(hs.last_year);
}

// An end year shows only together with a start year; alone it adds nothing. The blank before the
// years is added only after a leading word, so without words the result is "1952-1990" with no
// blank in front. With neither word nor years the text would be empty, and "regulated" takes its
// place.
std::string regulation_text(const regulation& r, bool words) {
  if (!r.regulated) return words ? "natural flow" : "natural";
  std::string t = words ? "regulated" : "";
  auto sep = [&] { return t.empty() ? std::string() : std::string(" "); };
  if (r.from && r.to)
    t += sep() + std::to_string(*r.from) + "-" + std::to_string(*r.to);
  else if (r.from)
    t += sep() + "since " + std::to_string(*r.from);
  return t.empty() ? "regulated" : t;
}

std::string class_basis_text(const table_data& t, const table_summary& s, const history& h) {
  // This return comes before the class day is asked for, since without a last value there is no
  // 24-hour span to name.
  if (s.last_filled_line == 0) return "none (no line holds a value)";
  const int c = calendar_index_of_day(class_day(t, s));
  return "the mean of the 24 hours up to the last value against HYDAT's " + calendar_text(c) +
         " (the day of most of those hours" + (c == feb29 ? ", 28 and 29 February pooled" : "") +
         "), from " + std::to_string(h.record.min_years) + " years of values or more" +
         (h.record.since_regulation
              ? "; regulated stations from the first year of their regulation on"
              : "");
}

std::string format_location(const table_data& t, float v) {
  const bool degrees = t.projection.starts_with("LATLONG") || t.projection.starts_with("LatLong");
  // The largest float takes 45 characters with four decimals and a sign, so 48 hold it and the
  // terminator.
  char buf[48];
  std::snprintf(buf, sizeof buf, degrees ? "%.4f" : "%.2f", static_cast<double>(v));
  return buf;
}

std::string format_value(float v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  return grouped(buf);
}

std::string table_title(const table_data& t) {
  return t.name.empty() ? t.file : t.name;
}

std::string start_text(const table_data& t) {
  if (!t.has_start) return "not given (line 1 taken as 1970-01-01 00:00 UTC)";
  return format_hour(t.start_hour) + " UTC";
}

std::string last_filled_text(const table_data& t, const table_summary& s) {
  // Data lines count from 1, so 0 is free to mean none; hour_of would turn it into the hour one
  // step before the start.
  if (s.last_filled_line == 0) return "none (no line holds a value)";
  return format_hour(t.hour_of(s.last_filled_line)) + " UTC";
}

std::string hydat_text(const history& h) {
  return "HYDAT " + h.record.file + ", " + hydat_edition(h.record);
}

void write_text(std::ostream& out, const table_data& t, const table_summary& s, const history* h) {
  out << "Table " << table_title(t) << ": start " << start_text(t) << ", step " << t.delta_t
      << " h, " << t.lines << " lines, " << t.stations.size() << " stations, " << s.stale_count
      << " stale; last value " << last_filled_text(t, s) << "\n";
  if (h) out << hydat_text(*h) << "; classes: " << class_basis_text(t, s, *h) << "\n";
  const history_cells head{"24 h mean", "class",      "percentile",  "% median",    "years",
                           "record",    "regulation", "median peak", "highest peak"};
  out << row("station", "x", "y", "hours", "7 days", "24 h", "last value UTC", "value",
             h ? &head : nullptr, "flags")
      << "\n";
  // Set by any station in its ice season, so the note explaining the mark is printed once, below
  // the table, and only when a row carries the mark.
  bool ice = false;
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    const station& st = t.stations[i];
    const station_summary& ss = s.stations[i];
    // The test is on the line number, so a station whose last value is 0 still counts as seen.
    const bool seen = ss.last_line > 0;
    const history_cells hc = h ? cells_of(*h, i) : history_cells{};
    ice = ice || (h && h->conditions[i].ice);
    out << row(st.name.c_str(), format_location(t, st.x), format_location(t, st.y),
               std::to_string(ss.hours_total), std::to_string(ss.hours_week),
               std::to_string(ss.hours_day), seen ? format_hour(t.hour_of(ss.last_line)) : "-",
               seen ? format_value(ss.last_value) : "-", h ? &hc : nullptr, flag_words(ss))
        << "\n";
  }
  if (ice) out << "ice season:" << ice_note << "\n";
}

}  // namespace report
