// The report page: one self-contained HTML file (styles, the charting library,
// the page script and the data inline) that opens in any browser with no network.
#pragma once

#include <string>

#include "condition.h"
#include "summary.h"
#include "table_data.h"

namespace report {

// The page as text, lines separated by '\n'. days is the chart window as
// asked for (0: the whole table); it only names the window. h: the stations'
// HYDAT history (--hydat), null without.
std::string html_page(const table_data& t, const table_summary& s, const day_coverage& c, int days,
                      const history* h = nullptr);

// Text with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

}  // namespace report
