// The check of an announcement (matching.h).
#include "matching.h"

#include <algorithm>

#include "datamart.h"

namespace listener {

// An announcement passes a chain of checks here, and the first that fails writes its reason and
// ends it with nothing. check_announcement cuts the announced path into words, compares its
// folders with the topic, and tells a daily file from the station list by the number and place of
// the words. A daily file's name must then fit its folder and the listening set. The address comes
// last, built from the base and the path to fetch. The same word rule serves the announced path,
// the path to fetch and the part of the address below the source.
std::optional<std::vector<std::string>> path_words(std::string_view path) {
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  std::vector<std::string> words;
  std::size_t from = 0;
  // Every pass adds one word or refuses the path, so a result holds at least one word. "/a/b"
  // gives "a" and "b"; "a//b", "a/" and the empty path each meet an empty word and give nothing.
  for (;;) {
    const std::size_t slash = path.find('/', from);
    const std::string_view w = path.substr(from, slash == std::string_view::npos ? slash : slash - from);
    // The ranges are compared by hand, so the locale has no say. A percent sign is outside them,
    // which keeps an escaped "%2e%2e" from standing for a climb.
    const bool clean = std::all_of(w.begin(), w.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '-' || c == '.';
    });
    if (w.empty() || w == "." || w == ".." || !clean) return std::nullopt;
    words.emplace_back(w);
    if (slash == std::string_view::npos) return words;
    from = slash + 1;
  }
}

namespace {

bool is_date(std::string_view w) {
  return w.size() == 8 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The topic's words after the format's prefix must be the path's folders.
bool topic_is_path(const announcement& a, const std::vector<std::string>& words) {
  std::string expected = a.format == announcement_format::v02 ? "v02.post" : "v03";
  // The last word is the file's name and stays out: a v02 path
  // 20261201/WXO-DD/hydrometric/doc/NAME expects the topic
  // v02.post.20261201.WXO-DD.hydrometric.doc.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) expected += "." + words[i];
  return expected == a.topic;
}

// The address of the file (baseUrl joined with the path to fetch), when it
// lies under the source and names the announced file.
bool address_of(const announcement& a, std::string_view source, const std::string& file_name,
                announced_file& f, std::string& refusal) {
  const std::string& fetched = a.retrieve_path.empty() ? a.rel_path : a.retrieve_path;
  auto words = path_words(fetched);
  // The path to fetch may lie in other folders than the announced one, but its last word must be
  // the same file name.
  if (!words || (!words->empty() && words->back() != file_name)) {
    refusal = "refused: the path to fetch climbs, holds other characters, or names another file";
    return false;
  }
  std::string base = a.base_url;
  if (base.empty() || base.back() != '/') base += '/';
  std::string rest;
  // Joined again from the checked words, so a leading "/" is gone and exactly one "/" stands
  // between base and path.
  for (const std::string& w : *words) rest += (rest.empty() ? "" : "/") + w;
  f.address = base + rest;
  // The "/" belongs to the comparison: without it a source ending in "data" would also accept an
  // address that goes on as "data2/".
  const std::string under = std::string(source) + "/";
  // The base has not been through path_words, so what follows the source is checked once more; a
  // ".." that came in with the base is refused here.
  if (f.address.compare(0, under.size(), under) != 0 || !path_words(f.address.substr(under.size()))) {
    refusal = "refused: the address is not under the source " + std::string(source);
    return false;
  }
  return true;
}

// A station's daily file: PP_SSSSSSS_daily_hydrometric.csv of a watershed
// station, under the province the station list gives it.
bool station_file(const std::string& name, const std::string& folder_province,
                  const listening_set& set, announced_file& f, std::string& station,
                  std::string& refusal) {
  constexpr std::string_view tail = "_daily_hydrometric.csv";
  // The length is tested first: it makes name[2] readable and leaves at least one character for
  // the station. The tail has 22 characters, so the shortest name that goes on has 26.
  if (name.size() <= tail.size() + 3 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0 ||
      name[2] != '_') {
    refusal = "refused: " + name + " is not a daily hydrometric file's name";
    return false;
  }
  f.province = name.substr(0, 2);
  // In ON_02AB001_daily_hydrometric.csv, 32 characters long, 32 - 22 - 3 leaves the 7 characters
  // from position 3: 02AB001.
  station = name.substr(3, name.size() - tail.size() - 3);
  if (f.province != folder_province || !fetch::is_station_number(station)) {
    refusal = "refused: " + name + " is not a station's file of the folder " + folder_province;
    return false;
  }
  // Both maps must know the station: one gives its province, the other the files it lands in.
  auto p = set.province.find(station);
  if (p == set.province.end() || !set.targets.count(station)) {
    refusal = "not a watershed station";
    return false;
  }
  if (p->second != f.province) {
    refusal = "refused: the station is published under " + p->second + ", not " + f.province;
    return false;
  }
  f.station = station;
  return true;
}

}  // namespace

std::optional<announced_file> check_announcement(const announcement& a, std::string_view source,
                                                 const listening_set& set, std::string& station,
                                                 std::string& refusal) {
  auto words = path_words(a.rel_path);
  if (!words) return refusal = "refused: the path climbs or holds other characters", std::nullopt;
  if (!topic_is_path(a, *words))
    return refusal = "refused: the path's folders are not the topic", std::nullopt;
  const auto& w = *words;
  announced_file f;
  // Seven words: date, WXO-DD, hydrometric, csv, province, daily, file name. The size is compared
  // first, so the indexes that follow exist.
  const bool daily = w.size() == 7 && w[1] == "WXO-DD" && w[2] == "hydrometric" && w[3] == "csv" &&
                     w[5] == "daily";
  const bool doc = w.size() == 5 && w[1] == "WXO-DD" && w[2] == "hydrometric" && w[3] == "doc";
  if (!is_date(w[0]) || (!daily && !doc))
    return refusal = "refused: not a daily hydrometric file nor the station list", std::nullopt;
  f.date = w[0];
  if (doc) {
    if (w[4] != fetch::station_list_name)
      return refusal = "refused: " + w[4] + " is not the station list", std::nullopt;
    f.station_list = true;
  } else if (!station_file(w[6], w[4], set, f, station, refusal)) {
    return std::nullopt;
  }
  if (!address_of(a, source, w.back(), f, refusal)) return std::nullopt;
  return f;
}

}  // namespace listener
