// The reading of the watersheds a listener serves (watersheds.h).
#include "watersheds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "calendar.h"
#include "datamart.h"
#include "driver.h"
#include "fetch_plan.h"
#include "runtime/channels.h"

namespace listener {

namespace fs = std::filesystem;

namespace {

// Configurations are turned into the set the listener works from: the files each station lands in,
// the province of each station, and the provinces to subscribe to. read_watersheds adds the
// watersheds one by one, then asks the kept station list under each root for provinces and fills
// the gaps from the configurations' own entries. A configuration of an earlier year still serves,
// with its last entry redated to today. The signature gathers the write times of the files behind
// all this, so a caller can tell when to read again.
bool starts_with_year(const std::string& name) {
  return name.size() > 4 && std::all_of(name.begin(), name.begin() + 4,
                                        [](char c) { return c >= '0' && c <= '9'; });
}

std::string year_text(int y) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", y);
  return b;
}

// The configuration to read in `folder`: the current year's, or the newest
// earlier one; empty when there is none.
std::string configuration_of_year(const fs::path& folder, const std::string& name, int year) {
  // A name without a leading year has no other years to look for: it is used as it stands or not
  // at all.
  if (!starts_with_year(name)) return fs::exists(folder / name) ? name : std::string();
  const std::string rest = name.substr(4);
  // The year in the given name plays no part, only the rest of it. In 2026 the search starts at
  // 2026 and goes down to 1927, taking the first that exists.
  for (int y = year; y > year - 100; --y)
    if (fs::exists(folder / (year_text(y) + rest))) return year_text(y) + rest;
  return {};
}

std::string absolute_native(const fs::path& folder, const std::string& system_name) {
  // The ".." parts are folded in the text alone, so the file and its folders need not exist yet.
  return (folder / fs::path(rt::native_path(system_name))).lexically_normal().string();
}

// Today's download of a station named from the last download set line of a
// configuration of an earlier year, as the new year's configuration names it.
std::string dated_name(const std::string& entry, const std::string& today,
                       const std::string& station) {
  if (entry.size() < 12) return {};
  // The last 12 characters are the date, a separator and the file part: ..\..\wsc\20261201\ON_ is
  // cut before 20261201, today's date goes in, and the last 4, \ON_, follow with the station and
  // the suffix.
  return entry.substr(0, entry.size() - 12) + today + entry.substr(entry.size() - 4) + station +
         rillex::download_suffix;
}

// The province of an entry's file part ("ON" of ..\..\wsc\20261201\ON_), as
// the plan gives it for a configuration of the current year.
std::string entry_province(const std::string& entry) {
  // Without a separator find_last_of gives npos, and adding 1 makes it 0, so the whole entry is
  // taken.
  const std::string prefix = entry.substr(entry.find_last_of("\\/") + 1);
  return prefix.size() == 3 && prefix[2] == '_' ? prefix.substr(0, 2) : prefix;
}

// The plan of a configuration, read in its own folder.
std::optional<fetch::fetch_plan> plan_in(const fs::path& folder, const std::string& name,
                                         const std::function<rt::clock_reading()>& clock,
                                         std::string& error) {
  std::error_code ec;
  // The current folder belongs to the whole process, so nothing else may rely on relative paths
  // until it is set back. That is why the callers here make their own paths absolute first.
  const fs::path before = fs::current_path(ec);
  fs::current_path(folder, ec);
  if (ec) {
    error = "cannot enter the folder " + folder.string() + ": " + ec.message() + "\n";
    return std::nullopt;
  }
  fetch::fetch_plan plan = fetch::read_plan(name, clock, error);
  // Set back before the error is looked at, so a configuration that fails to read does not leave
  // the process in its folder.
  fs::current_path(before, ec);
  if (!error.empty()) return std::nullopt;
  return plan;
}

// The provinces the kept station list of a root gives its stations.
void take_kept_provinces(const std::string& root, const std::set<std::string, std::less<>>& wanted,
                         std::map<std::string, std::string, std::less<>>& province) {
  fetch::station_list_reader reader(wanted);
  std::FILE* f =
      std::fopen((fs::path(root) / std::string(fetch::station_list_name)).string().c_str(), "rb");
  // No kept list is not an error: the stations then get their provinces from the configurations'
  // entries.
  if (!f) return;
  char piece[64 * 1024];
  // The pieces end wherever 64 KiB ends, so a line may be split over two calls of take().
  while (std::size_t n = std::fread(piece, 1, sizeof piece, f))
    reader.take(std::string_view(piece, n));
  std::fclose(f);
  // emplace keeps what is there, so when two roots list the same station the first root's province
  // stays.
  for (const auto& [station, p] : reader.finish().province) province.emplace(station, p);
}

}  // namespace

namespace {

// A file whose time cannot be read gives "-", so its appearing or vanishing changes the signature
// just as a new write time does.
std::string written_at(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  return ec ? std::string("-") : std::to_string(t.time_since_epoch().count());
}

}  // namespace

std::string watersheds_signature(const std::vector<std::string>& configurations,
                                 const std::set<std::string>& roots, int year) {
  std::string signature;
  for (const std::string& given : configurations) {
    const fs::path path = fs::absolute(fs::path(given)).lexically_normal();
    const fs::path folder = path.parent_path();
    // The name is looked up again each time and goes into the signature, so a new year's
    // configuration counts as a change as soon as it exists.
    const std::string name = configuration_of_year(folder, path.filename().string(), year);
    signature += name + " " + written_at(folder / name) + " " +
                 written_at(folder / "flow_station_list.xyz") + "\n";
  }
  for (const std::string& root : roots)
    signature += root + " " + written_at(fs::path(root) / std::string(fetch::station_list_name)) + "\n";
  return signature;
}

std::string watershed_key(const std::string& configuration) {
  const fs::path p = fs::absolute(fs::path(configuration)).lexically_normal();
  std::string name = p.filename().string();
  // Without its year the key is the same from one year to the next: 2025_x and 2026_x in one
  // folder both give the folder, "|" and "_x".
  if (starts_with_year(name)) name = name.substr(4);
  return p.parent_path().string() + "|" + name;
}

namespace {

// One watershed into the set; false with `error` when it cannot be read.
bool add_watershed(const std::string& given, const std::function<rt::clock_reading()>& clock,
                   listening_set& set, std::map<std::string, std::string, std::less<>>& prefix,
                   std::string& error) {
  const fs::path path = fs::absolute(fs::path(given)).lexically_normal();
  const fs::path folder = path.parent_path();
  const std::string name = configuration_of_year(folder, path.filename().string(), clock().year);
  if (name.empty()) {
    error = "rillex-listen: " + given + ": neither it nor a configuration of an earlier year exists\n";
    return false;
  }
  auto plan = plan_in(folder, name, clock, error);
  // Checked before anything below calls entries.back(), which needs at least one entry.
  if (plan && plan->entries.empty())
    error = name + " has no download set line (..\\..\\...): there is no folder to land in\n";
  if (!plan || !error.empty()) {
    error += "rillex-listen: " + (folder / name).string() +
             " cannot be read as the converter reads it\n";
    return false;
  }
  // Only a plan of the current year that lists stations gives file names to use directly;
  // otherwise the names are made from the last entry and today's date.
  const bool current = plan->year_key == plan->current_year && !plan->stations.empty();
  watershed w{folder.string(), name, {},
              current ? plan->prefix_province : entry_province(plan->entries.back())};
  for (std::size_t k = 0; k < plan->numbers.size(); ++k) {
    const std::string& number = plan->numbers[k];
    // stations is read with the index of numbers, so the two lists must run in step.
    const std::string file =
        current ? plan->stations[k].file : dated_name(plan->entries.back(), set.today, number);
    const std::string target = absolute_native(folder, file);
    // Two levels above the file: the dated folder goes first, then what holds it, so
    // wsc/20261201/ON_... has wsc as its root.
    w.root = fs::path(target).parent_path().parent_path().string();
    auto& targets = set.targets[number];
    // Watersheds that share a station and land it in the same file give one target; different
    // files each get their own.
    if (std::none_of(targets.begin(), targets.end(),
                     [&](const landing_target& t) { return t.file == target; }))
      targets.push_back({target, w.root});
    // The first watershed to name a station decides. An empty province becomes "?", which cannot
    // equal the two characters taken from a file name.
    prefix.emplace(number, w.prefix_province.empty() ? std::string("?") : w.prefix_province);
  }
  if (!w.root.empty()) set.roots.insert(w.root);
  set.watersheds.push_back(std::move(w));
  return true;
}

}  // namespace

std::optional<listening_set> read_watersheds(const std::vector<std::string>& configurations,
                                             const std::function<rt::clock_reading()>& clock,
                                             std::string& error) {
  listening_set set;
  const rt::clock_reading now = clock();
  set.today = tarnbeck::date_text(now);
  std::map<std::string, std::string, std::less<>> prefix;  // the entry's province, by station
  // All or nothing: one watershed that cannot be read gives no set at all, so a caller never gets
  // a part of it.
  for (const std::string& c : configurations)
    if (!add_watershed(c, clock, set, prefix, error)) return std::nullopt;
  for (const std::string& root : set.roots) {
    // Each root's list is asked only for the stations that land under that root.
    std::set<std::string, std::less<>> wanted;
    for (const auto& [station, targets] : set.targets)
      for (const landing_target& t : targets)
        if (t.root == root) wanted.insert(station);
    take_kept_provinces(root, wanted, set.province);
  }
  // Comes after the kept lists, and emplace does not replace: a station listed under QC stays QC
  // even if its entry says ON.
  for (const auto& [station, p] : prefix) set.province.emplace(station, p);
  for (const auto& [station, p] : set.province)
    if (fetch::is_province(p) && fetch::is_station_number(station)) set.provinces.insert(p);
  return set;
}

}  // namespace listener
