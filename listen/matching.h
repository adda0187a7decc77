// The check of an announcement against what the listener asked for: the
// binding keys are the broker's filter, not a promise. Its topic must be one
// of a daily hydrometric folder or the station list's folder, its path's
// folders must be its topic's words, its file must be a station of one of the
// watersheds under the province the station list gives it (or the station
// list itself), and the address it is fetched from must lie under the source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "announcement.h"
#include "watersheds.h"

namespace listener {

struct announced_file {
  bool station_list = false;
  std::string station;   // for a station's file
  std::string province;  // the folder's
  std::string date;      // the dated folder (yyyymmdd, UTC)
  std::string address;   // where it is fetched from
};

// The file an announcement is of, checked against the source (without its
// trailing "/") and the watersheds; nothing with `refusal` saying what
// failed. `station` is set as soon as the file name gives one, for the log.
std::optional<announced_file> check_announcement(const announcement& a, std::string_view source,
                                                 const listening_set& set, std::string& station,
                                                 std::string& refusal);

// The "/"-separated words of a path without an empty, "." or ".." word and
// of letters, digits, "_", "-" and "." only (a leading "/" passed over);
// nothing when it is not such a path.
std::optional<std::vector<std::string>> path_words(std::string_view path);

}  // namespace listener
