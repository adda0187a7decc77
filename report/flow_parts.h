// Where DLY_FLOWS is cut to be read in parts side by side: rowid ranges of
// about the same size, each beginning with a station's first row where the
// table holds its rows station after station.
#pragma once

#include <cstdint>
#include <vector>

#include "hydat_file.h"

namespace report {

// Rows of DLY_FLOWS by rowid, first and last included.
struct rowid_range {
  std::int64_t first = 0, last = 0;
};

// At most `parts` ranges covering DLY_FLOWS. A cut goes at the first change of
// station at or after each equal share of the rowids, or 5,000 rows further
// when the station has not changed by then; no cut is made in the last
// station's rows. A cut within a station's rows (or a table in another order)
// costs one more pass for the stations on both sides, never a wrong value.
// Empty: read it in one pass (a table without rowids, such as a view, or,
// unless any_size, one of fewer than 50,000 rows a part).
std::vector<rowid_range> parts_of(hydat_file& f, int parts, bool any_size);

}  // namespace report
