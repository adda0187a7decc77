// A watershed's configuration as text: its lines as they stand, its download
// set entries as the converter reads them, and the two edits the turn of the
// year makes (the next year's configuration written from an earlier one, an
// entry appended to the old one). Pure functions of the file's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daily {

struct configuration_line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\n", "\r\n" or "" (a last line without one)
};

struct configuration_text {
  std::vector<configuration_line> lines;
  std::string_view eol = "\n";  // the file's line end (that of its first line)
};

configuration_text split_lines(std::string_view contents);

// The download set entry of a line (its first item, when that begins with
// ..\..\), as the converter reads it; empty for any other line.
std::string entry_of(std::string_view line);
// The entry with its date (the eight characters before its last four)
// replaced by yyyymmdd.
std::string with_date(const std::string& entry, std::string_view yyyymmdd);
// The date of an entry (yyyymmdd), empty when the entry is too short.
std::string date_of(const std::string& entry);

// The next year's configuration, from an earlier year's: the lines before
// the first entry as they stand, but for the output file's name, in whose
// file part the old year becomes the new one; then the last entry's line
// with its date replaced by `today`. On failure, `error` says what to do by
// hand and nothing is returned.
std::optional<std::string> next_year_configuration(std::string_view contents,
                                                   std::string_view old_year,
                                                   std::string_view new_year,
                                                   std::string_view today, std::string& error);

// The configuration with one entry line appended: the other bytes unchanged,
// a line end added first where the last line has none.
std::string with_entry_appended(std::string_view contents, const std::string& entry);

}  // namespace daily
