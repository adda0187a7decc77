// The text station table.
#include "text_report.h"

#include <cstdio>
#include <ostream>

namespace report {

namespace {

constexpr const char* row_layout = "%-12s %11s %11s %7s %7s %5s  %-16s %11s  %s";
// With --hydat, the class goes before the flags (whose width varies).
constexpr const char* row_layout_class = "%-12s %11s %11s %7s %7s %5s  %-16s %11s  %-12s  %s";

std::string row(const char* name, const std::string& x, const std::string& y,
                const std::string& hours, const std::string& week, const std::string& day,
                const std::string& last, const std::string& value, const char* cls,
                const std::string& flags) {
  char buf[256];
  if (cls)
    std::snprintf(buf, sizeof buf, row_layout_class, name, x.c_str(), y.c_str(), hours.c_str(),
                  week.c_str(), day.c_str(), last.c_str(), value.c_str(), cls, flags.c_str());
  else
    std::snprintf(buf, sizeof buf, row_layout, name, x.c_str(), y.c_str(), hours.c_str(),
                  week.c_str(), day.c_str(), last.c_str(), value.c_str(), flags.c_str());
  std::string line = buf;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

std::string format_location(const table_data& t, float v) {
  const bool degrees = t.projection.starts_with("LATLONG") || t.projection.starts_with("LatLong");
  char buf[48];
  std::snprintf(buf, sizeof buf, degrees ? "%.4f" : "%.2f", static_cast<double>(v));
  return buf;
}

std::string format_value(float v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  return buf;
}

std::string table_title(const table_data& t) {
  return t.name.empty() ? t.file : t.name;
}

std::string start_text(const table_data& t) {
  if (!t.has_start) return "not given (line 1 taken as 1970-01-01 00:00 UTC)";
  return format_hour(t.start_hour) + " UTC";
}

std::string last_filled_text(const table_data& t, const table_summary& s) {
  if (s.last_filled_line == 0) return "none (no line holds a value)";
  return format_hour(t.hour_of(s.last_filled_line)) + " UTC";
}

std::string hydat_text(const history& h) {
  return "HYDAT " + h.record.file + ", version " +
         (h.record.version.empty() ? std::string("not given") : h.record.version);
}

void write_text(std::ostream& out, const table_data& t, const table_summary& s, const history* h) {
  out << "Table " << table_title(t) << ": start " << start_text(t) << ", step " << t.delta_t
      << " h, " << t.lines << " lines, " << t.stations.size() << " stations, " << s.stale_count
      << " stale; last value " << last_filled_text(t, s) << "\n";
  if (h) out << hydat_text(*h) << "\n";
  out << row("station", "x", "y", "hours", "7 days", "24 h", "last value UTC", "value",
             h ? "class" : nullptr, "flags")
      << "\n";
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    const station& st = t.stations[i];
    const station_summary& ss = s.stations[i];
    const bool seen = ss.last_line > 0;
    out << row(st.name.c_str(), format_location(t, st.x), format_location(t, st.y),
               std::to_string(ss.hours_total), std::to_string(ss.hours_week),
               std::to_string(ss.hours_day), seen ? format_hour(t.hour_of(ss.last_line)) : "-",
               seen ? format_value(ss.last_value) : "-",
               h ? class_words(h->conditions[i].cls) : nullptr, flag_words(ss))
        << "\n";
  }
}

}  // namespace report
