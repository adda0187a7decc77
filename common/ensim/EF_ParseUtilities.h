// EF_ParseUtilities: the text routines with which the EnSim header parsers and
// the table readers take their lines apart (first word and rest, word counts,
// tabs, letter case, number test, last path component), and the Julian-day
// pair JDate / GDate.
//
// SplitLine, CountWords and ExtractFileNameRoot treat their input as if it had
// been copied into a fixed work buffer first (98,304 characters for the first
// two, 4,096 for the last): a longer input is cut there, and the caller's text
// is never changed. Their work buffers are static, so calls of the same routine
// must not overlap.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace tarnbeck {

// Width of the work buffers of SplitLine and CountWords (96 x 1,024).
inline constexpr std::size_t split_buffer = 98304;
// Width of the work buffer of ExtractFileNameRoot.
inline constexpr std::size_t path_buffer = 4096;

// The pieces of a split line: views into a static work buffer that stay valid
// until the next split_line or SplitLine call.
struct split_result {
  int words = 0;               // 0, 1 or 2
  std::string_view keyword{};  // the first word or the leading quoted phrase, quotes removed
  std::string_view value{};    // the rest of the line, leading blanks removed
};

// SplitLine without copying into fields (the same rules, see SplitLine). The
// result's views stay valid until the next call.
split_result split_line(std::string_view line);

// Splits a line into its first word (or leading quoted phrase, without the
// quotes) and the rest with its leading blanks removed. Tabs count as blanks
// and leading blanks are passed over. Returns the number of pieces found: 0 for
// a blank line (keyword and value are then left unchanged), 1 when nothing
// follows the first piece (value blank), 2 otherwise. Outputs longer than their
// fields are cut. The input may be one of the output fields.
int SplitLine(std::string_view line, rt::field keyword, rt::field value);

// Number of words of a line: runs of characters other than blanks and tabs.
// Quotes have no meaning here.
int CountWords(std::string_view line);

// Replaces every tab by one blank in place (no tab stops). True if any was replaced.
bool Detab(rt::field line);

// Lower-cases the letters A-Z in place (no other characters). True if any changed.
bool ToLowerCase(rt::field line);

// True when every character up to the trimmed length is a digit, ".", "-" or "+".
// A blank text passes; so do mixes such as "1-2" or "...".
bool IsNumber(std::string_view str);

// Replaces every "/" and every character of code 28 by a blank in place; the
// backslash is not a separator here. True if any was replaced.
bool Deslash(rt::field line);

// The last component of a slash-separated path, extension kept. Returns 0 for
// an empty path (root unchanged), 1 otherwise.
int ExtractFileNameRoot(std::string_view path, rt::field root);

// Julian day number of a calendar date (Fliegel and Van Flandern).
std::int32_t JDate(std::int32_t year, std::int32_t month, std::int32_t day);

// Calendar date of a Julian day number; the inverse of JDate.
void GDate(std::int32_t julian, std::int32_t& year, std::int32_t& month, std::int32_t& day);

}  // namespace tarnbeck
