// The page's data block, the JSON the page script draws from: the chart
// window (first time, step, one array per station with null for missing
// values), the coverage levels (one letter per day), the stations for the map
// and, with HYDAT, their classes and the statistics of each day of the window.
#pragma once

#include <string>

#include "condition.h"
#include "summary.h"
#include "table_data.h"

namespace report {

// Appends the block, <script type="application/json" id="report-data">.
void page_data(std::string& out, const table_data& t, const table_summary& s, const day_coverage& c,
               const history* h);

}  // namespace report
