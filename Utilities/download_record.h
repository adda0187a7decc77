// One record of a WSC download read into its values, and the log line of a
// placed record. A record is read as the free-format value list of its cleaned
// first 72 characters; records of the common shape are read by a scanner of
// their own that gives exactly the values the free-format read gives, and
// leaves every other record to it; records of an hour filled already that read
// as the record before are passed over by a comparison of their characters, and
// a record that differs from the record before in its hour too is read by the
// same comparison and its numbers alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "area_tarnbeck.h"
#include "runtime/channels.h"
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

// A level and a discharge as the scanner of the common shape found them, for
// a caller that needs them only for some records: the significant digits as
// an integer (at most 7) and the number of digits after the point (at most 10).
struct record_numbers {
  std::uint32_t level_digits = 0, flow_digits = 0;
  std::uint8_t level_places = 0, flow_places = 0;
  bool has_level = false, has_flow = false;  // false: a null value
  // Stores the values into v, as the free-format read does (a null value
  // leaves its variable unchanged).
  void store(record_values& v) const;
};

// The scanner of the common shape over one record (as read, at most
// record_read characters): true when it read the record; false, with nothing
// changed, for a record of any other shape.
bool scan_common_record(std::string_view rec, record_values& v, rt::text<20>& junk);
// The scanner over a record that lies in a buffer of lines: the record begins
// at p, avail characters follow in the buffer (all the rest of the file when
// at_eof), and the record ends at LF, or at a CR just before LF or before the
// end of the file. Returns the number of characters of the record and its
// line end, with the values read; 0, with nothing changed, for a record of
// any other shape or one whose end does not lie in the buffer.
std::size_t scan_common_line(const char* p, std::size_t avail, bool at_eof, record_values& v,
                             rt::text<20>& junk);
// The same, but the level and the discharge are left in numbers instead of v.
std::size_t scan_common_line(const char* p, std::size_t avail, bool at_eof, record_values& v,
                             rt::text<20>& junk, record_numbers& numbers);
// The pass-over of records in an hour already filled.
//
// Downloads hold readings every few minutes, and the walk keeps the first
// positive discharge of each hour: most records fall in an hour that is filled
// already, or of another year, and change nothing. A record that differs from
// the record of the common shape read before it in nothing but the digits
// after its hour (the same characters elsewhere, digits where that record has
// digits, the same length and line end) is one the scanner takes too, with the
// same station number, date and hour. When the walk did nothing with that
// record, or it filled its hour, it does nothing with such a record either; it
// is passed over by a comparison of its words with the earlier record's, and
// only its minutes and last ignored value are kept (the values a read of it
// would change but the level and the discharge, which count only for a record
// that is placed). Records of an hour that stays open are passed over the same
// way where the record before was placed with no discharge and its level
// counts for nothing: each is placed again just as it was (see placed_open()).
// See scan_common_line() for the buffer.
class record_pass {
 public:
  // The scanner of the common shape (scan_common_line with numbers), which
  // also takes a record it reads as the one later records are compared with.
  std::size_t scan(const char* p, std::size_t avail, bool at_eof, record_values& v,
                   rt::text<20>& junk, record_numbers& numbers);
  // Whether the walk did nothing with the record scan() took last, or filled
  // its hour (the walk calls it for a record it did something with; until
  // then a record scan() took counts as one the walk did nothing with).
  void filled(bool hour_filled) {
    armed_ = armed_ && hour_filled;
    again_ = false;
  }
  // The walk placed the record scan() took last and its hour stays open. When
  // its discharge is null and its level counts for nothing (no rating curve
  // computes a discharge from it), a record that reads as it is placed again
  // the same way: into the same hour, with no discharge and the same log line.
  // Such records are passed over too, and placed_again() tells the walk.
  void placed_open(bool level_counts) {
    again_ = armed_ && !level_counts && !flow_present_;
    armed_ = again_;
  }
  // Whether the records passed over are each placed again as the record taken
  // was (true), or change nothing.
  bool placed_again() const { return again_; }
  // Forgets the record taken (a record read otherwise, another file).
  void clear() { armed_ = again_ = shaped_ = false; }
  // Passes over the records from p that read as the record taken and change
  // nothing, and stores the minutes and last ignored value of the last one.
  // Returns the number of characters passed over (0: none), and their lines.
  std::size_t pass_over(const char* p, std::size_t avail, record_values& v, rt::text<20>& junk,
                        long& lines);
  // The record at p when it differs from the record taken in its hour too, but
  // in nothing else than pass_over() allows: the scanner would take it, with
  // the same station number and date. Its values are read as the scanner reads
  // them (the level and the discharge into numbers), it becomes the record
  // taken, and the number of its characters is returned (0: not such a record).
  std::size_t next_hour(const char* p, std::size_t avail, record_values& v, rt::text<20>& junk,
                        record_numbers& numbers);

  static constexpr std::size_t max_length = 128;  // longest record compared, line end included

 private:
  void build();
  bool armed_ = false, built_ = false, again_ = false, flow_present_ = false;
  bool shaped_ = false;  // a record is taken, whatever the walk did with it
  std::uint8_t length_ = 0, chunks_ = 0, junk_b_ = 0, junk_e_ = 0;
  std::uint8_t level_e_ = 0, flow_b_ = 0, flow_e_ = 0;  // the numbers' fields
  char rec_[max_length];  // the record taken
  // The record's characters 32 at a time, the last 32 ending with the record:
  // per character, the bits compared and their values, and for a character
  // where the record has a digit, the test that it is a digit (see build()).
  using chars32 = unsigned char __attribute__((vector_size(32)));
  static constexpr std::size_t max_chunks = max_length / 32;
  std::uint8_t at_[max_chunks];  // where each chunk begins
  chars32 base_[max_chunks], room_[max_chunks];
};

// The free-format read of the cleaned record: "-" and ":" become blanks, and so
// does a "T" from position 8 on.
rt::read_result read_cleaned_record(std::string_view rec, record_values& v, rt::text<20>& junk,
                                    char (&line)[parse_line]);

}  // namespace rillex
