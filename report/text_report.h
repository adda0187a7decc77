// The station table as plain text: a heading line, a column line and one line
// per station in fixed columns, for terminals and the mail of scheduled runs.
#pragma once

#include <iosfwd>
#include <string>

#include "hydat.h"
#include "summary.h"
#include "table_data.h"

namespace report {

// h: the stations' HYDAT history (--hydat), which adds the class column; null without.
void write_text(std::ostream& out, const table_data& t, const table_summary& s,
                const history* h = nullptr);

// Shared with the page: a coordinate as the table's projection is written
// (4 decimals in degrees, 2 otherwise), a value with the table's 3 decimals,
// and the heading facts.
std::string format_location(const table_data& t, float v);
std::string format_value(float v);
std::string table_title(const table_data& t);
std::string start_text(const table_data& t);
std::string last_filled_text(const table_data& t, const table_summary& s);
// "HYDAT FILE, version 1.0 of 2022-07-21 ..."
std::string hydat_text(const history& h);

}  // namespace report
