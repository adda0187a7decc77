// One record of a WSC download read into its values. A record is read as the
// free-format value list of its cleaned first 72 characters; the common record
// shape is read by a scanner of its own that gives exactly the values the
// free-format reader gives, and every other record goes to that reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "area_tarnbeck.h"
#include "runtime/list_read.h"
#include "runtime/text.h"

namespace rillex {

inline constexpr std::size_t record_read = 120;   // characters of a record that are read
inline constexpr std::size_t record_parsed = 72;  // characters of a record that are parsed
inline constexpr std::size_t parse_line = 80;     // the work line the record is parsed from

// The values a record is read into. They keep their contents from one record
// to the next: a read changes only the values it gets to.
struct record_values {
  rt::text<7> sta_key;
  std::int32_t rec_year = 0, rec_month = 0, rec_day = 0, hour = 0;
  rt::text<4> minutes;
  float prvl_level = tarnbeck::missing, prvl_flow = tarnbeck::missing;
};

// Reads one record (as read from the file, at most record_read characters) into
// v; the ignored values go to junk. On a failure the values read so far are
// kept and line holds the cleaned record that was parsed, for the report.
rt::read_result read_download_record(std::string_view rec, record_values& v, rt::text<20>& junk,
                                     char (&line)[parse_line]);

// The two ways read_download_record reads, for tests that prove them equal.
// The scanner of the common shape: true when it read the record; false, with
// nothing changed, for a record of any other shape.
bool scan_common_record(std::string_view rec, record_values& v, rt::text<20>& junk);
// The free-format read of the cleaned record: "-" and ":" become blanks, and so
// does a "T" from position 8 on.
rt::read_result read_cleaned_record(std::string_view rec, record_values& v, rt::text<20>& junk,
                                    char (&line)[parse_line]);

// The log line of a placed record in "wsc_info.txt": nhr (I5), the station
// number right-aligned in 15 characters, year, month, day and hour (I5 each)
// and the discharge (F12.3), replacing the contents of log.
void put_placed_record(std::string& log, std::int32_t nhr, const rt::text<7>& sta_key,
                       std::int32_t rec_year, std::int32_t rec_month, std::int32_t rec_day,
                       std::int32_t hour, float prvl_flow);

}  // namespace rillex
