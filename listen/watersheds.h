// The watersheds a listener serves, read from their own configurations with
// the converter's own steps, as rillex-daily takes them: the configuration of
// the current year, or the newest earlier one while that does not exist.
// Read again whenever the local date changes. From them: every station's
// download for today (one file per distinct name, watersheds sharing a
// download root sharing it), the province each station is published under
// (the station list kept in its download root, else the entry's prefix),
// and the download roots.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/context.h"

namespace listener {

// A station's file for today in one download root (absolute native names).
struct landing_target {
  std::string file;
  std::string root;
};

struct watershed {
  std::string directory;      // absolute, native
  std::string configuration;  // the file read, e.g. 2026_flows.cfg
  std::string root;           // the download root, absolute native
  std::string prefix_province;
};

struct listening_set {
  std::string today;  // the local date (yyyymmdd) it was read for
  std::vector<watershed> watersheds;
  std::map<std::string, std::vector<landing_target>, std::less<>> targets;  // by station
  std::map<std::string, std::string, std::less<>> province;                 // by station
  std::set<std::string, std::less<>> provinces;
  std::set<std::string> roots;
};

// What names a watershed for the queue: its folder and its configuration's
// name without the year ("/srv/ws/bow|_flows.cfg").
std::string watershed_key(const std::string& configuration);

// The set for the clock's date; nothing with `error` (its lines naming the
// configuration and what is wrong) when a watershed cannot be read. Reads
// each configuration in its own folder (the working directory changes for
// the reading, and is put back).
std::optional<listening_set> read_watersheds(const std::vector<std::string>& configurations,
                                             const std::function<rt::clock_reading()>& clock,
                                             std::string& error);

// What the set was read from, as a text that changes when any of it does:
// the configuration each watershed takes today (a new year's written, an
// earlier one removed), and the times its configuration, its station list
// and the kept station lists were last written.
std::string watersheds_signature(const std::vector<std::string>& configurations,
                                 const std::set<std::string>& roots, int year);

}  // namespace listener
