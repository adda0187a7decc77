// The keyword tables that the EnSim header parsers are built from. A keyword
// is one table entry naming the routine that stores its value; the common
// routines read a single value (the first word of the line's value part) or a
// column list (one value per word), so every parser is a table plus the name
// of the parser it hands unknown keywords on to. Private to EF_Module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "runtime/list_read.h"

namespace tarnbeck::ef {

template <class R>
using keyword_handler = int (*)(rt::context& io, R& rec, std::string_view keyword,
                                std::string_view value);

template <class R>
struct keyword_entry {
  std::string_view keyword;  // lower case, as the caller passes the keyword
  keyword_handler<R> parse;
};

// The keyword as the caller hands it over: its first keyLen characters.
std::string_view given_keyword(std::string_view keyword, int keyLen);

// Runs the handler of the keyword's entry; 0 when the table does not hold it.
// The entries are tried in table order and compared exactly, trailing blanks
// aside.
template <class R, std::size_t N>
int parse_keyword(const keyword_entry<R> (&entries)[N], rt::context& io, R& rec,
                  std::string_view keyword, int keyLen, std::string_view value) {
  const std::string_view k = rt::trim_right(given_keyword(keyword, keyLen));
  for (const keyword_entry<R>& e : entries)
    if (k == e.keyword) return e.parse(io, rec, k, value);
  return 0;
}

// The same, handing a keyword the table does not hold on to the next parser.
template <class R, std::size_t N, class Next>
int parse_keyword_or(const keyword_entry<R> (&entries)[N], Next next, rt::context& io, R& rec,
                     std::string_view keyword, int keyLen, std::string_view value) {
  const int r = parse_keyword(entries, io, rec, keyword, keyLen, value);
  return r != 0 ? r : next(io, rec, keyword, keyLen, value);
}

// Ends the run with a read-error report naming what was read (e.g. "header
// keyword :deltat") and its value, and the file and line while a
// header_source is active.
[[noreturn]] void stop_on_value(std::string_view subject, std::string_view value,
                                const rt::read_result& r);

// The same for a value whose form is wrong (what says how), not one of its items.
[[noreturn]] void stop_on_form(std::string_view what);

// Reads one word (cut to the 128 characters of a value field) in free format
// into the field. Returns 1, or -1 when the word is blank.
int read_word(std::string_view keyword, std::string_view word, rt::item field);

// Reads the first word of the value part (a leading quoted phrase counts as
// the word, without its quotes) in free format into the field. Returns 1, or
// -1 when there is no word.
int read_first_word(std::string_view keyword, std::string_view value, rt::item field);

// Reads n free-format items from the value part; stops the run when it yields
// fewer items or a value that is not valid for its item.
void read_items_of(std::string_view keyword, std::string_view value,
                   std::span<const rt::item> items);

// A column line: n = the number of words of the value part (-1 when none);
// colCount becomes n and the list is created anew with the n values read.
template <class T>
int read_column_list(std::string_view keyword, std::string_view value, std::int32_t& colCount,
                     table<T>& list) {
  const int n = CountWords(value);
  if (n == 0) return -1;
  colCount = n;
  list.release();
  list.create(static_cast<std::size_t>(n));
  std::vector<rt::item> items;
  items.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) items.push_back(rt::as_item(list.data()[i]));
  read_items_of(keyword, value, items);
  return 1;
}

// Entry handlers: a single value into a field of the record, a list into a
// column list of the record.
template <auto Member, class R>
int first_word(rt::context&, R& rec, std::string_view keyword, std::string_view value) {
  return read_first_word(keyword, value, rt::as_item(rec.*Member));
}

template <auto Member, class R>
int column_list(rt::context&, R& rec, std::string_view keyword, std::string_view value) {
  return read_column_list(keyword, value, rec.colCount, rec.*Member);
}

// The common header keywords of every EnSim file; :FileType must name the
// expected kind (e.g. "tb0"), reported as shown (e.g. "TB0").
int parse_ensim_param(rt::context& io, EnSimParam& p, std::string_view keyword, int keyLen,
                      std::string_view value, std::string_view expected, std::string_view shown);
int parse_coord_sys(rt::context& io, CoordSysParam& c, std::string_view keyword, int keyLen,
                    std::string_view value);

}  // namespace tarnbeck::ef
