// Station numbers, provinces, addresses, the station list and the body check
// of the Datamart's downloads (datamart.h).
#include "datamart.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace fetch {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool capital(char c) {
  return c >= 'A' && c <= 'Z';
}
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr std::string_view wsc_header = "ID,Date,";

// The fields of one CSV line: commas outside double quotes part them, a
// doubled quote inside quotes is one quote.
std::vector<std::string> csv_fields(std::string_view line) {
  // Starts with one empty field, so an empty line gives one field and a comma at the end gives an
  // empty last one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // Looks one character ahead to tell a doubled quote from a closing one: "A, ""B""" becomes
      // the single field A, "B". A quote left open takes the rest of the line, commas included,
      // into its field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_station_number(std::string_view id) {
  // The size is checked first, as the tests below index the characters directly. In 08MF005, "08"
  // are the digits, "MF" the capitals and "005" the mixed rest; lower case fails.
  if (id.size() != 7) return false;
  if (!digit(id[0]) || !digit(id[1]) || !capital(id[2]) || !capital(id[3])) return false;
  return std::all_of(id.begin() + 4, id.end(), [](char c) { return digit(c) || capital(c); });
}

bool is_province(std::string_view code) {
  static constexpr std::array<std::string_view, 13> codes = {
      "AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT"};
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::vector<std::string> datamart_addresses(std::string_view source, std::string_view path,
                                            std::string_view utc_today,
                                            std::string_view utc_yesterday) {
  while (!source.empty() && source.back() == '/') source.remove_suffix(1);
  // Trailing slashes of the source are gone by now, so the joins below give exactly one slash.
  std::string base(source);
  return {base + "/today/hydrometric/" + std::string(path),
          base + "/" + std::string(utc_today) + "/WXO-DD/hydrometric/" + std::string(path),
          base + "/" + std::string(utc_yesterday) + "/WXO-DD/hydrometric/" + std::string(path)};
}

std::string download_path(std::string_view province, std::string_view id) {
  std::string p = "csv/";
  p.append(province).append("/daily/").append(province).append("_").append(id);
  p.append("_daily_hydrometric.csv");
  return p;
}

void station_list_reader::take(std::string_view piece) {
  while (!piece.empty()) {
    // A piece may end anywhere in a line. The part without a line end waits in line_ for the next
    // piece, and a single piece may complete many lines.
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    // A line longer than any of the list's is passed over whole.
    if (line_.size() + part.size() > longest_line) {
      // The flag stays set until the line's end comes, so later parts of the same line are not
      // mistaken for a line of their own.
      overlong_ = true;
      line_.clear();
    } else if (!overlong_) {
      line_.append(part);
    }
    if (end == std::string_view::npos) return;
    if (!overlong_) take_line(line_);
    overlong_ = false;
    line_.clear();
    piece.remove_prefix(end + 1);
  }
}

void station_list_reader::take_line(std::string_view line) {
  if (first_line_) {
    first_line_ = false;
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  }
  // Set when the first line that is not blank turned out not to be the header; the rest of the
  // text is then ignored and the list stays empty and invalid.
  if (done_) return;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (trimmed(line).empty()) return;
  // A station not asked for is passed over on its first field alone, where
  // the number comes first (as on the Datamart) and is not quoted.
  if (list_.valid && id_column_ == 0 && !wanted_.empty() && line.front() != '"' &&
      wanted_.find(trimmed(line.substr(0, line.find(',')))) == wanted_.end())
    return;
  std::vector<std::string> fields = csv_fields(line);
  if (!list_.valid) {
    // The header names the columns; the list's columns are found by name.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string_view f = trimmed(fields[i]);
      if (f == "ID") id_column_ = static_cast<int>(i);
      // Only the first nine characters are compared, so a longer column title that begins this way
      // is taken too.
      if (f.substr(0, 9) == "Prov/Terr") province_column_ = static_cast<int>(i);
    }
    list_.valid = id_column_ >= 0 && province_column_ >= 0;
    done_ = !list_.valid;
    return;
  }
  // Both columns must be there: with the number in column 0 and the province in column 4, a line
  // needs at least five fields.
  auto column = static_cast<std::size_t>(std::max(id_column_, province_column_));
  if (fields.size() <= column) return;
  std::string_view id = trimmed(fields[static_cast<std::size_t>(id_column_)]);
  std::string_view province = trimmed(fields[static_cast<std::size_t>(province_column_)]);
  if (!is_station_number(id) || !is_province(province)) return;
  // Needed besides the quick test above, which leaves out quoted numbers and lists whose number is
  // not in the first column.
  if (!wanted_.empty() && wanted_.find(id) == wanted_.end()) return;
  // emplace() does not overwrite, so the first line of a station given twice counts.
  list_.province.emplace(std::string(id), std::string(province));
}

station_list station_list_reader::finish() {
  // A last line without a line end is still in line_ and is taken here. The list is then moved
  // out, so a reader serves for one list only.
  if (!overlong_ && !line_.empty()) take_line(line_);
  line_.clear();
  return std::move(list_);
}

station_list read_station_list(std::string_view text) {
  station_list_reader reader;
  reader.take(text);
  return reader.finish();
}

bool body_check::refuse(std::string why) {
  // The first reason stays. The constant false lets the callers refuse and return in one
  // statement.
  if (refusal_.empty()) refusal_ = std::move(why);
  return false;
}

bool body_check::end_of_field() {
  // Runs at the comma or line end behind a record's first field, and also as soon as the field
  // outgrows the station's number, when it can no longer match. An empty first field is refused as
  // well.
  if (field_ != station_) {
    std::string shown = field_.size() > 20 ? field_.substr(0, 20) + "..." : field_;
    return refuse("wrong station inside (line " + std::to_string(line_) + ": " + shown + ")");
  }
  field_.clear();
  ++records_;
  return true;
}

// A line ends at LF, CR or CRLF; the LF of a CRLF ends nothing more.
bool body_check::line_end(char c) {
  // For CR LF the count rises at the CR, say from 1 to 2, and stays 2 at the LF. This holds even
  // when the two come in different pieces, as the flag outlives the call.
  const bool second_of_crlf = c == '\n' && last_was_cr_;
  last_was_cr_ = c == '\r';
  if (!second_of_crlf) ++line_;
  return !second_of_crlf;
}

bool body_check::start_byte(char c) {
  // The byte-order mark is matched byte by byte, since a piece may end within it. bom_seen_
  // becomes 3 when the mark is complete or when the first other character comes, so a mark behind
  // a blank is not taken. One that breaks off after one or two bytes is refused.
  if (bom_seen_ < 3 && line_ == 1 &&
      static_cast<unsigned char>(c) == static_cast<unsigned char>("\xEF\xBB\xBF"[bom_seen_])) {
    ++bom_seen_;
    return true;
  }
  if (bom_seen_ != 0 && bom_seen_ < 3) return refuse("not a WSC download");
  bom_seen_ = 3;
  if (blank(c)) {
    if (c == '\n' || c == '\r') line_end(c);
    return true;
  }
  if (c == '<') return refuse("HTML page");
  state_ = state::header;
  // This character already belongs to the header, so it is handed on rather than lost.
  return header_byte(c);
}

bool body_check::header_byte(char c) {
  field_ += c;
  // Compared at each character, so a wrong text is refused at its first differing one. Once all
  // eight characters match, field_ is emptied for the records' first fields.
  if (field_.size() == wsc_header.size()) {
    if (field_ != wsc_header) return refuse("not a WSC download");
    field_.clear();
    state_ = state::header_rest;
  } else if (wsc_header.substr(0, field_.size()) != field_) {
    return refuse("not a WSC download");
  }
  return true;
}

bool body_check::record_byte(char c) {
  const bool ends_line = c == '\n' || c == '\r';
  switch (state_) {
    case state::header_rest:
    case state::rest_of_line:
      if (ends_line) {
        line_end(c);
        state_ = state::line_start;
      }
      return true;
    // Empty lines between records are passed over here, and so is the LF of a CRLF whose CR has
    // just ended a line.
    case state::line_start:
      if (ends_line) {
        line_end(c);
        return true;
      }
      // The first character of a record is also the first of its field, so it falls through to be
      // handled as one.
      state_ = state::field;
      [[fallthrough]];
    default:
      if (c == ',' || ends_line) {
        if (!end_of_field()) return false;
        if (ends_line) line_end(c);
        state_ = ends_line ? state::line_start : state::rest_of_line;
        return true;
      }
      field_ += c;
      // A field one character longer than the number goes to end_of_field(), which refuses it.
      // This keeps field_ short even when no comma ever comes.
      return field_.size() <= station_.size() || end_of_field();
  }
}

bool body_check::take(std::string_view piece) {
  if (!refusal_.empty()) return false;
  const char* p = piece.data();
  const std::size_t n = piece.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The rest of a line after its first field is plain text but for its
    // end: passed over in a tight loop, stopping at any control character.
    if (state_ == state::rest_of_line || state_ == state::header_rest) {
      while (i < n && static_cast<unsigned char>(p[i]) >= 0x20 && p[i] != 0x7F) ++i;
      if (i == n) break;
      // Here p[i] is a control character. If it is an LF, it must count as a line end of its own,
      // since the state shows that no CR came directly before it.
      last_was_cr_ = false;
    }
    const char c = p[i];
    const auto u = static_cast<unsigned char>(c);
    // Tested ahead of the states, so a control character is refused in the header and between
    // records as well.
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", u);
      return refuse("control character " + std::string(code) + " (line " + std::to_string(line_) +
                    ")");
    }
    if (c != '\n' && c != '\r') last_was_cr_ = false;
    bool ok = true;
    if (state_ == state::start)
      ok = start_byte(c);
    else if (state_ == state::header)
      ok = header_byte(c);
    else
      ok = record_byte(c);
    if (!ok) return false;
  }
  return true;
}

bool body_check::finish() {
  if (!refusal_.empty()) return false;
  switch (state_) {
    case state::start:
      // Blanks alone have already set bom_seen_ to 3, so they are reported as not a WSC download
      // and only a body without any bytes as empty.
      return refuse(bom_seen_ == 0 ? "empty answer" : "not a WSC download");
    case state::header:
      return refuse("not a WSC download");
    case state::header_rest:
      return refuse("no record (the header alone)");
    // A line end moves the state to line_start, so either of these means that the last line has
    // none. Even a record that looks complete is refused then, because its end may be lost.
    case state::field:
    case state::rest_of_line:
      return refuse("cut short within a record (line " + std::to_string(line_) + ")");
    case state::line_start:
      break;
  }
  // Reached when the header line was ended but only empty lines, or nothing, came after it.
  if (records_ == 0) return refuse("no record (the header alone)");
  return true;
}

}  // namespace fetch
