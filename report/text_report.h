// The station table as plain text: a heading line, a column line and one line
// per station in fixed columns, for terminals and the mail of scheduled runs.
#pragma once

#include <iosfwd>
#include <string>

#include "condition.h"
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
// "HYDAT FILE, version of 2022-07-21"
std::string hydat_text(const history& h);
// Against which calendar day the classes are set, and from how many years.
std::string class_basis_text(const table_data& t, const table_summary& s, const history& h);

// A class as the text table and the page's station table write it: its
// words, the years of a short record, the ice mark.
inline constexpr const char* ice_mark = ", ice season";
inline constexpr const char* ice_note =
    " at least half of HYDAT's flows of the 7 calendar days centred on this one were under ice "
    "(symbol B); the real-time flow may be affected by ice and is less comparable with the "
    "record";
std::string class_text(const station_condition& c);
// The percentile of the 24-hour mean: "42", "below the record", "above the record", "-".
std::string percentile_text(const station_condition& c);
// "13,000 (1972)": the highest peak and its year.
std::string highest_peak_text(const flood_record& f);
// HYDAT's version as a date: "version of 2022-07-21".
std::string hydat_edition(const hydat_record& r);
// "1912-2000": the first and last year of the station's daily flows, "-" without.
std::string record_text(const hydat_station& hs);
// "regulated since 1952", "regulated 1952-1990", "natural flow"; without words
// "since 1952", "natural".
std::string regulation_text(const regulation& r, bool words);

}  // namespace report
