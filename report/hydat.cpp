// Reading HYDAT: the file is opened read-only, its layout checked before
// anything is read, the stations looked up in STATIONS (and STN_REGULATION)
// and every daily flow the table's stations need gathered in one pass over
// DLY_FLOWS, in parts side by side (HYDAT files may come without indexes, so
// one query per station would scan the table once per station; a file whose
// rows are not grouped by station takes one more pass, for all the stations
// concerned at once).
#include "hydat.h"

#include <algorithm>

#include "flow_pass.h"
#include "hydat_file.h"
#include "hydat_stations.h"
#include "peaks.h"

namespace report {

const calendar_day* hydat_station::on(int calendar) const {
  const auto it = std::lower_bound(days.begin(), days.end(), calendar,
                                   [](const calendar_day& e, int c) { return e.calendar < c; });
  return it != days.end() && it->calendar == calendar ? &*it : nullptr;
}

const day_statistics* hydat_station::day(int calendar) const {
  const calendar_day* d = on(calendar);
  return d && d->stats ? &*d->stats : nullptr;
}

std::string hydat_key(std::string_view column_name) {
  return trimmed(column_name.substr(0, std::min<std::size_t>(7, column_name.size())));
}

hydat_record load_hydat(const std::string& path, const std::vector<std::string>& column_names,
                        const std::array<bool, calendar_days>& wanted, int class_day, int min_years,
                        bool since_regulation, int parts) {
  hydat_file f(path);
  check_flow_layout(f);
  f.require("STATIONS", {"STATION_NUMBER", "STATION_NAME", "DRAINAGE_AREA_GROSS"});
  hydat_record h;
  h.file = path;
  h.version = version_of(f);
  h.min_years = min_years;
  h.since_regulation = since_regulation;
  station_index ix = index_stations(column_names);
  std::vector<hydat_station> st(ix.numbers.size());
  for (std::size_t i = 0; i < st.size(); ++i) st[i].number = ix.numbers[i];
  read_stations(f, ix, st);
  read_regulation(f, ix, st);
  if (since_regulation)
    for (hydat_station& s : st)
      if (s.regulated && s.regulated->regulated && s.regulated->from && !s.regulated->to)
        s.counted_from = *s.regulated->from;
  read_peaks(f, ix, st, min_years);
  read_flows(f, ix, slots_for(wanted, class_day), min_years, st, parts);
  read_levels(f, ix, st);
  h.stations = by_column(st, ix);
  return h;
}

}  // namespace report
