// The page's data block (see page_data.h).
#include "page_data.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "calendar_days.h"
#include "text_report.h"

namespace report {

namespace {

// Builds one JSON object by appending text to out, with no JSON library, so each helper has to
// leave the commas and brackets right. page_data writes the opening entries, the coverage and the
// series, then map_and_history_data adds the map's arrays and, when there is a history, calls
// class_data and band_data. Times leave as seconds, converted from the table's hours or days.
// Arrays by station follow the order of the vector they are built from, so an entry must be
// written even where there is no value, as null or 0.
void append_float(std::string& out, float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_int(std::string& out, std::int64_t v) {
  out += std::to_string(v);
}

void append_double(std::string& out, double v) {
  // Narrowed to float because to_chars writes the shortest text that reads back as the same type.
  // A double computed from float data would otherwise carry a long tail of digits.
  append_float(out, static_cast<float>(v));
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '<') {
      // The escape is plain JSON, so the parsed text gets its < back.
      out += "\\u003c";  // no "</script>" inside the block
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      // JSON forbids raw control characters in a string; a line break or tab becomes a blank here.
      // Bytes from 0x80 up pass unchanged, so UTF-8 text stays whole.
      out += ' ';
    } else {
      out += ch;
    }
  }
  out += '"';
}

// `,\n"name":[...]`: item(i) for each of n entries, separated by commas.
template <class Item>
void append_array(std::string& out, const char* name, std::size_t n, Item item) {
  // The comma comes first, so the object must already hold an entry when this is called.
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
  // Lines count from 1 and the window's last line is included, hence the -1. The window must have
  // at least one line; the caller checks this.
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
      // Overwrites the comma left after the seventh value with the closing bracket.
      out.back() = ']';
    }
    out += ']';
  });
  // Per station, per UTC day of the window: 1 in the ice season, else 0.
  append_array(out, "ice", h.record.stations.size(), [&](std::size_t i) {
    // One string per station with a character for each day, such as "0011", in the same day order
    // as the bands.
    out += '"';
    for (int c : calendar)
      out += h.record.stations[i].ice_season[static_cast<std::size_t>(c)] ? '1' : '0';
    out += '"';
  });
}

// The class's 24 hours (their first and last times) and each station's
// mean of them; the floods of record, [median peak, highest peak, its year];
// whether its class is marked for the ice season.
void class_data(std::string& out, const table_data& t, const table_summary& s, const history& h) {
  if (s.last_filled_line > 0) {
    const int first = std::max(1, s.last_filled_line - lines_in(day_hours, t.delta_t) + 1);
    out += ",\n\"mark\":[";
    append_int(out, t.hour_of(first) * 3600);
    out += ',';
    append_int(out, t.hour_of(s.last_filled_line) * 3600);
    out += ']';
  }
  append_array(out, "means", h.conditions.size(), [&](std::size_t i) {
    if (h.conditions[i].has_mean)
      append_double(out, h.conditions[i].mean);
    else
      out += "null";
  });
  append_array(out, "peaks", h.record.stations.size(), [&](std::size_t i) {
    const auto& f = h.record.stations[i].floods;
    if (!f) {
      out += "null";
      return;
    }
    out += '[';
    // A station can have peaks but too few years for a median, so null may stand inside the triple
    // while the highest peak and its year are still given.
    if (f->median)
      append_double(out, *f->median);
    else
      out += "null";
    out += ',';
    append_double(out, f->highest);
    out += ',';
    append_int(out, f->highest_year);
    out += ']';
  });
  append_array(out, "iceClass", h.conditions.size(),
               [&](std::size_t i) { out += h.conditions[i].ice ? '1' : '0'; });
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
  // Without a history the entries below are left out altogether, not written as empty arrays, so a
  // reader of the block must test for them.
  if (!h) return;
  append_array(out, "classes", h->conditions.size(),
               [&](std::size_t i) { append_json_string(out, class_key(h->conditions[i].cls)); });
  append_array(out, "classText", h->conditions.size(),
               [&](std::size_t i) { append_json_string(out, class_text(h->conditions[i])); });
  append_array(out, "hydatNames", h->record.stations.size(),
               [&](std::size_t i) { append_json_string(out, h->record.stations[i].name); });
  class_data(out, t, s, *h);
  // An empty window has no first and last day to build the bands from, so bandDay0, bands and ice
  // are then missing too.
  if (s.window_lines > 0) band_data(out, t, s, *h);
}

}  // namespace

void page_data(std::string& out, const table_data& t, const table_summary& s, const day_coverage& c,
               const history* h) {
  out += "<script type=\"application/json\" id=\"report-data\">\n{\"t0\":";
  append_int(out, t.hour_of(s.window_first) * 3600);
  out += ",\"dt\":";
  // Widened before the multiplication, so the product is computed in 64 bits.
  append_int(out, std::int64_t(t.delta_t) * 3600);
  out += ",\"day0\":";
  append_int(out, c.first_day * 86400);
  out += ",\"levels\":" + std::to_string(coverage_levels) + ",\n\"coverage\":[\n";
  for (std::size_t i = 0; i < c.levels.size(); ++i) {
    out += '"';
    // Level 0 becomes A and level 2 becomes C, which keeps each day to one character.
    for (std::uint8_t l : c.levels[i]) out += static_cast<char>('A' + l);
    // JSON allows no comma after the last entry, so the final row ends differently.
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
  // No comma is written before this call, because each entry it adds brings its own.
  map_and_history_data(out, t, s, h);
  out += "}\n</script>\n";
}

}  // namespace report
