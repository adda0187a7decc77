// Station numbers, provinces, addresses, the station list and the body check
// of the Datamart's downloads (datamart.h).
#include "datamart.h"

#include <algorithm>
#include <array>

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
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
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

station_list read_station_list(std::string_view text) {
  station_list list;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int id_column = -1, province_column = -1;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trimmed(line).empty()) continue;
    std::vector<std::string> fields = csv_fields(line);
    if (!list.valid) {
      // The header names the columns; the list's columns are found by name.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string_view f = trimmed(fields[i]);
        if (f == "ID") id_column = static_cast<int>(i);
        if (f.substr(0, 9) == "Prov/Terr") province_column = static_cast<int>(i);
      }
      if (id_column < 0 || province_column < 0) return list;
      list.valid = true;
      continue;
    }
    auto column = static_cast<std::size_t>(std::max(id_column, province_column));
    if (fields.size() <= column) continue;
    std::string_view id = trimmed(fields[static_cast<std::size_t>(id_column)]);
    std::string_view province = trimmed(fields[static_cast<std::size_t>(province_column)]);
    if (is_station_number(id) && is_province(province))
      list.province.emplace(std::string(id), std::string(province));
  }
  return list;
}

bool body_check::refuse(std::string why) {
  if (refusal_.empty()) refusal_ = std::move(why);
  return false;
}

bool body_check::end_of_field() {
  if (field_ != station_) {
    std::string shown = field_.size() > 20 ? field_.substr(0, 20) + "..." : field_;
    return refuse("wrong station inside (line " + std::to_string(line_) + ": " + shown + ")");
  }
  field_.clear();
  return true;
}

bool body_check::take(std::string_view piece) {
  if (!refusal_.empty()) return false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    switch (state_) {
      case state::start:
        if (bom_seen_ < 3 && static_cast<unsigned char>(c) ==
                                 static_cast<unsigned char>("\xEF\xBB\xBF"[bom_seen_]) &&
            line_ == 1) {
          ++bom_seen_;
          continue;
        }
        if (bom_seen_ != 0 && bom_seen_ < 3) return refuse("not a WSC download");
        bom_seen_ = 3;
        if (blank(c)) {
          if (c == '\n') ++line_;
          continue;
        }
        if (c == '<') return refuse("HTML page");
        state_ = state::header;
        [[fallthrough]];
      case state::header:
        field_ += c;
        if (field_.size() == wsc_header.size()) {
          if (field_ != wsc_header) return refuse("not a WSC download");
          field_.clear();
          state_ = state::header_rest;
        } else if (wsc_header.substr(0, field_.size()) != field_) {
          return refuse("not a WSC download");
        }
        continue;
      case state::header_rest:
      case state::rest_of_line: {
        std::size_t nl = piece.find('\n', i);
        if (nl == std::string_view::npos) return true;
        i = nl;
        ++line_;
        state_ = state::line_start;
        continue;
      }
      case state::line_start:
        if (c == '\n') {
          ++line_;
          continue;
        }
        if (c == '\r') continue;
        state_ = state::field;
        [[fallthrough]];
      case state::field:
        if (c == ',' || c == '\n' || c == '\r') {
          if (!end_of_field()) return false;
          if (c == '\n') {
            ++line_;
            state_ = state::line_start;
          } else {
            state_ = state::rest_of_line;
          }
          continue;
        }
        field_ += c;
        if (field_.size() > station_.size()) return end_of_field();
        continue;
    }
  }
  return true;
}

bool body_check::finish() {
  if (!refusal_.empty()) return false;
  switch (state_) {
    case state::start:
      return refuse(bom_seen_ == 0 ? "empty answer" : "not a WSC download");
    case state::header:
      return refuse("not a WSC download");
    case state::field:
      return end_of_field();
    default:
      return true;
  }
}

}  // namespace fetch
