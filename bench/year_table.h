// A year of hourly rows in the shared state, as the benchmarks of the table
// writer and reader use it: every fifth value missing, the rest distinct.
#pragma once

#include "area_tarnbeck.h"

namespace bench {

inline void fill_year_table(tarnbeck::area_tarnbeck& a, int stations) {
  a.create_tables(stations);
  for (int r = 1; r <= tarnbeck::hour_rows; ++r)
    for (int k = 1; k <= stations; ++k)
      a.outarray(r, k) = r % 5 == 0 ? tarnbeck::missing : 0.37f * static_cast<float>(r) + k;
  a.coordsys_temp = "UTM";
}

}  // namespace bench
