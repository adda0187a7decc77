// The streamflow table as the report sees it: header values, one series of
// values per station (one value per data line) and the time of every line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report {

struct station {
  std::string name;  // the column name as the table reader keeps it (12 characters)
  float x = 0.0f, y = 0.0f;
  std::vector<float> values;  // one per data line; a negative value is missing
};

struct table_data {
  std::string file;             // the path as given
  std::string name;             // :Name (first word), empty when the header has none
  std::string projection;       // :Projection
  bool has_start = false;       // false: no :StartDate line; line 1 is then 1970-01-01 00:00
  std::int64_t start_hour = 0;  // hours from 1970-01-01 00:00 UTC to data line 1
  int delta_t = 1;              // hours between data lines
  int lines = 0;                // data lines
  std::vector<station> stations;

  // Hours from 1970-01-01 00:00 UTC to data line k (1-based).
  std::int64_t hour_of(int k) const { return start_hour + std::int64_t(k - 1) * delta_t; }
};

// A value the converter would keep: missing values (-999 and every other
// negative number, or not a number) are not observations.
inline bool has_value(float v) {
  return v >= 0.0f;
}

// Loading failed: what to tell the user, and the exit status.
struct load_error {
  std::string message;
};

// Reads the table through the system's table reader and header parsers. Throws
// load_error naming the file and the cause when the table cannot be read or is
// refused.
table_data load_table(const std::string& path);

// "YYYY-MM-DD HH:00" of an hour counted from 1970-01-01 00:00 UTC.
std::string format_hour(std::int64_t hour);

}  // namespace report
