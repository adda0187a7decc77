// rillex_new_year.txt: what the turn of the year has done, one line per
// record, appended and never rewritten. A line is tab-separated:
//   stamp  old configuration  "closed"  download set line  stations (blank-separated)
//   stamp  old configuration  "left"    -                  stations never had
// This file holds its one writer and its one reader.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace daily {

// What the turn of the year has done, appended: the closes of the old year.
inline constexpr const char* new_year_log = "rillex_new_year.txt";

struct new_year_record {
  enum class kind { closed, left };
  std::string stamp;          // yyyy-mm-dd hh:mm:ss, local
  std::string configuration;  // the old year's (2026_flows.cfg)
  kind what = kind::closed;
  std::string entry;                  // the download set line closed; "-" for left
  std::vector<std::string> stations;  // closed: whose download the close held; left: never had
};

// The record's line, without its line end.
std::string line_of(const new_year_record& r);
// The record a line holds (a CR before its end passed over); nothing for a
// line cut short or of another kind.
std::optional<new_year_record> record_of(std::string_view line);

// Appends the records to rillex_new_year.txt; false when it cannot be written.
bool append_records(const std::vector<new_year_record>& records);

// What rillex_new_year.txt says of one old configuration.
struct closes_record {
  std::set<std::string> entries;   // download set lines closed
  std::set<std::string> stations;  // stations whose download a close held
  bool left = false;               // the job said the old year can no longer be completed
};
closes_record closes_of(const std::string& configuration);

}  // namespace daily
