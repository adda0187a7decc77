// The class of each station's last day against its HYDAT statistics, and the
// calendar days the report asks HYDAT for.
#include "condition.h"

#include <algorithm>

namespace report {

namespace {

// Each class's words (in the station table and --text) and its key (the
// page's styles and script), in the order of flow_class.
struct class_names {
  flow_class cls;
  const char* words;
  const char* key;
};
constexpr class_names names[] = {
    {flow_class::no_value, "-", "none"},
    {flow_class::not_in_hydat, "not in HYDAT", "not-in-hydat"},
    {flow_class::no_flows, "no flows in HYDAT", "no-flows"},
    {flow_class::levels_only, "levels only in HYDAT", "levels-only"},
    {flow_class::no_flows_on_day, "no flows on this day", "no-flows-day"},
    {flow_class::short_record, "short record", "short-record"},
    {flow_class::record_low, "record low", "record-low"},
    {flow_class::much_below, "much below", "much-below"},
    {flow_class::below, "below", "below"},
    {flow_class::normal, "normal", "normal"},
    {flow_class::above, "above", "above"},
    {flow_class::much_above, "much above", "much-above"},
    {flow_class::record_high, "record high", "record-high"},
};

const class_names& names_of(flow_class c) {
  // Looked up by the class itself, not by position, so a row out of order still gives the right
  // names.
  for (const auto& n : names)
    if (n.cls == c) return n;
  // A class without a row gets the names of no_value, so the result always refers to the static
  // table.
  return names[0];
}

}  // namespace

const char* class_words(flow_class c) {
  return names_of(c).words;
}

const char* class_key(flow_class c) {
  return names_of(c).key;
}

bool is_graded(flow_class c) {
  // Rests on the order of flow_class: the graded classes must stay together at its end, as
  // anything declared after record_low counts as graded.
  return c >= flow_class::record_low;
}

// The tests run upwards and the first that holds decides. The lower limits are strict and the
// upper ones inclusive, so a value equal to the minimum is not a record low, nor one equal to the
// maximum a record high. Where min, p10 and p25 are all 0, a flow of 0 passes the first three
// tests and is normal.
flow_class classify(double value, const day_statistics& d) {
  const float v = static_cast<float>(value);
  auto f = [](double x) { return static_cast<float>(x); };
  if (v < f(d.min)) return flow_class::record_low;
  if (v < f(d.p10)) return flow_class::much_below;
  if (v < f(d.p25)) return flow_class::below;
  if (v <= f(d.p75)) return flow_class::normal;
  if (v <= f(d.p90)) return flow_class::above;
  if (v <= f(d.max)) return flow_class::much_above;
  return flow_class::record_high;
}

std::int64_t class_day(const table_data& t, const table_summary& s) {
  // Needs a filled line: both callers test last_filled_line > 0 first.
  return day_of_hour(t.hour_of(s.last_filled_line) - day_hours / 2);
}

std::array<bool, calendar_days> days_wanted(const table_data& t, const table_summary& s) {
  std::array<bool, calendar_days> wanted{};
  if (s.window_lines > 0) {
    const std::int64_t first = day_of_hour(t.hour_of(s.window_first));
    const std::int64_t last = day_of_hour(t.hour_of(s.window_first + s.window_lines - 1));
    // A window of a year or more holds every calendar day.
    for (std::int64_t d = first; d <= std::min(last, first + calendar_days); ++d)
      wanted[static_cast<std::size_t>(calendar_index_of_day(d))] = true;
  }
  // Marked apart from the window, since the half day taken off can lead to the day before;
  // conditions() looks up this same day.
  if (s.last_filled_line > 0)
    wanted[static_cast<std::size_t>(calendar_index_of_day(class_day(t, s)))] = true;
  return wanted;
}

namespace {

// The mean of a station's values in the 24 hours up to the last filled line.
void window_mean(const table_data& t, const table_summary& s, std::size_t i, station_condition& c) {
  const int last = s.last_filled_line;
  const int first = last - lines_in(day_hours, t.delta_t) + 1;
  double sum = 0;
  int n = 0;
  for (int k = std::max(first, 1); k <= last; ++k) {
    const float v = t.stations[i].values[static_cast<std::size_t>(k - 1)];
    if (has_value(v)) {
      sum += v;
      ++n;
    }
  }
  // Gaps are left out of the divisor too, so a single value is enough for a mean. With no filled
  // line the loop does not run and there is no mean.
  c.has_mean = n > 0;
  c.mean = n > 0 ? sum / n : 0;
}

flow_class class_of(const hydat_station& hs, const station_condition& c) {
  // A station HYDAT does not know can never be classed, whatever the table holds.
  if (!hs.has_flows)
    return !hs.listed      ? flow_class::not_in_hydat
           : hs.has_levels ? flow_class::levels_only
                           : flow_class::no_flows;
  if (!c.has_mean) return flow_class::no_value;
  // Tested before the statistics: years is also 0 when the day has no record at all, while years
  // without statistics mean a short record.
  if (c.years == 0) return flow_class::no_flows_on_day;
  if (!c.day) return flow_class::short_record;
  return classify(c.mean, *c.day);
}

}  // namespace

std::vector<station_condition> conditions(const table_data& t, const table_summary& s,
                                          const hydat_record& h) {
  // h.stations is read by the same index, so it must hold the table's stations in the same order.
  std::vector<station_condition> out(t.stations.size());
  const int calendar = s.last_filled_line > 0 ? calendar_index_of_day(class_day(t, s)) : -1;
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    station_condition& c = out[i];
    const hydat_station& hs = h.stations[i];
    window_mean(t, s, i, c);
    c.calendar = calendar;
    if (const calendar_day* d = calendar >= 0 ? hs.on(calendar) : nullptr) {
      c.years = d->years;
      c.years_before_regulation = d->years_before_regulation;
      c.day = d->stats;
      c.min_year = d->min_year;
      c.max_year = d->max_year;
      // The sorted flows are kept only for the class's day, the one day looked up here.
      if (c.day && c.has_mean) c.from_normal = standing_of(c.mean, d->sorted, *c.day);
    }
    // Comes after the fields above are filled, as class_of reads has_mean, years and day; the ice
    // flag in turn needs the class.
    c.cls = class_of(hs, c);
    c.ice = calendar >= 0 && hs.ice_season[static_cast<std::size_t>(calendar)] && is_graded(c.cls);
  }
  return out;
}

}  // namespace report
