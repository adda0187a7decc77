// What the page says of a station's history in HYDAT: its class as a badge
// with the day it is set against, its HYDAT name with the years of its record
// and its regulation, how far from normal its 24-hour mean stands, and the
// short list that explains the classes.
#pragma once

#include <string>

#include "condition.h"
#include "summary.h"
#include "table_data.h"

namespace report {

// The class as a badge, the ice mark after it (with its meaning in words).
std::string class_badge(const station_condition& c, int min_years, bool ice_words);
// "for 20 June": the day a class is set against; empty without one.
std::string class_day_text(const station_condition& c);
// The HYDAT name, with the years of its daily flows and its regulation.
std::string hydat_name(const hydat_station& hs);
// "2.0 times the record high of 47.9 (1995)", "45% of the record low of
// 1.20 (2003)"; empty within the record.
std::string beyond_record_text(const station_condition& c);
// Under a chart: the 24 h mean, percentile, % median and what lies beyond
// the record, the floods of record and the years before regulation.
std::string standing_line(const hydat_station& hs, const station_condition& c);
// "38 of the 89 years of 20 June lie before its regulation began (1952)"
// when the day's years straddle that start; empty otherwise.
std::string regulation_note(const hydat_station& hs, const station_condition& c);
// The explanation of the station table's HYDAT columns, as a short list.
void explanation(std::string& out, const table_data& t, const table_summary& s, const history& h);

}  // namespace report
