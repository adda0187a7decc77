// The shared state's tables made at the size of the station list, and the
// download file names.
#include "area_tarnbeck.h"

#include "runtime/context.h"

namespace tarnbeck {

// Names lie set after set. With 3 stations, set 2 and unit 102 give (2 - 1) * 3 + (2 - 1) = 4.
// Both indexes are checked on their own, since a station too high would otherwise land in the next
// set.
std::string& area_tarnbeck::fln12(long set, long unit) {
  long station = unit - 100;
  if (set < 1 || set > max_sets) rt::index_out_of_range("fln12 set", set, max_sets);
  if (station < 1 || station > fln12_stations_)
    rt::index_out_of_range("fln12 unit", unit, 100 + fln12_stations_);
  return fln12_[static_cast<std::size_t>((set - 1) * fln12_stations_ + (station - 1))];
}

void area_tarnbeck::create_fln12(int stations) {
  fln12_stations_ = stations;
  fln12_.assign(static_cast<std::size_t>(max_sets) * static_cast<std::size_t>(stations),
                std::string());
}

// Calling it again clears what these tables held. nsta is not set here, and xsta1 and ysta1 are
// not created.
void area_tarnbeck::create_tables(int stations) {
  auto n = static_cast<std::size_t>(stations);
  xsta.create(n);
  ysta.create(n);
  gname.create(n);
  idsta.create(n);
  data_flag.create(flag_rows, n, 0);
  gage.create(n);
  xstr.create(n);
  ystr.create(n);
  create_fln12(stations);
  coeff1.create(n);
  coeff2.create(n);
  coeff3.create(n);
  coeff4.create(n);
  coeff5.create(n);
  inarray.create(value_rows, n, 0.0f);
  outarray.create(value_rows, n, 0.0f);
  outarray_temp.create(value_rows, n, 0.0f);
  column_units.create(n);
  column_type.create(n);
}

}  // namespace tarnbeck
