// The Datamart's side of rillex-fetch: which station numbers and province
// codes may go into an address, the addresses of a station's download and of
// the station list, the station list itself, and the check of a download's
// body as it arrives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fetch {

// Two digits, two capital letters, three capital letters or digits (08MF005, 08GAX43).
bool is_station_number(std::string_view id);
// One of the 13 provinces and territories (AB BC MB NB NL NS NT NU ON PE QC SK YT).
bool is_province(std::string_view code);

// The places a file is looked for, in order: the today/ tree, then the dated
// trees of today's and yesterday's UTC dates (yyyymmdd). `path` is the part
// below "hydrometric/", e.g. "csv/BC/daily/BC_08MF005_daily_hydrometric.csv".
std::vector<std::string> datamart_addresses(std::string_view source, std::string_view path,
                                            std::string_view utc_today,
                                            std::string_view utc_yesterday);
// "csv/PROV/daily/PROV_ID_daily_hydrometric.csv" (both already checked).
std::string download_path(std::string_view province, std::string_view id);
inline constexpr std::string_view station_list_path = "doc/hydrometric_StationList.csv";
inline constexpr std::string_view station_list_name = "hydrometric_StationList.csv";

// The Datamart's station list: the province or territory of every station
// number, from its lines "ID,Name / Nom,Latitude,Longitude,Prov/Terr,...".
// A byte-order mark, CRLF ends, quoted names holding commas and quotes are
// taken; lines whose number or province does not check are passed over. Empty
// when the text is not such a list (no header naming ID and Prov/Terr).
struct station_list {
  std::map<std::string, std::string, std::less<>> province;
  bool valid = false;  // the header was found
};
station_list read_station_list(std::string_view text);

// The same list read piece by piece as it arrives, keeping only the stations
// asked for (all when none are named): a list of millions of lines takes no
// more memory than its longest line and the stations kept.
class station_list_reader {
 public:
  explicit station_list_reader(std::set<std::string, std::less<>> wanted = {})
      : wanted_(std::move(wanted)) {}
  void take(std::string_view piece);
  station_list finish();
  static constexpr std::size_t longest_line = 64 * 1024;

 private:
  void take_line(std::string_view line);
  std::set<std::string, std::less<>> wanted_;
  station_list list_;
  std::string line_;
  bool overlong_ = false, first_line_ = true, done_ = false;
  int id_column_ = -1, province_column_ = -1;
};

// The check of a download as it arrives, piece by piece: after an optional
// byte-order mark and blanks the text begins with the WSC header "ID,Date,",
// at least one record follows, the first field of every record is the
// station's number, lines end in LF, CRLF or CR, the last line is whole, and
// no control character but tab and the line ends is there. It holds at most
// one field's worth of text, never the body.
class body_check {
 public:
  explicit body_check(std::string_view station) : station_(station) {}
  // False as soon as the text cannot be a download of the station.
  bool take(std::string_view piece);
  // At the end of the body: false when it ended before its header did,
  // within a record, or without a record.
  bool finish();
  // Why the body was refused, e.g. "HTML page", "wrong station inside (line 3: 08MF006)".
  const std::string& refusal() const { return refusal_; }

 private:
  bool refuse(std::string why);
  bool end_of_field();
  bool line_end(char c);
  bool start_byte(char c);
  bool header_byte(char c);
  bool record_byte(char c);

  enum class state { start, header, header_rest, line_start, field, rest_of_line };
  std::string station_;
  state state_ = state::start;
  std::size_t bom_seen_ = 0;  // characters of the byte-order mark seen so far
  std::string field_;         // the header's start, or a record's first field
  std::uint64_t line_ = 1;
  std::uint64_t records_ = 0;
  bool last_was_cr_ = false;  // the last character ended a line with CR
  std::string refusal_;
};

}  // namespace fetch
