// The plan of a fetch, from the converter's plan of a run (fetch_plan.h).
#include "fetch_plan.h"

#include "Rillex.h"

namespace fetch {

std::string folder_of(const std::string& name) {
  // Either separator counts, and a bare file name gives an empty folder, which in_folder() joins
  // back without a leading backslash.
  std::size_t at = name.find_last_of("\\/");
  return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string in_folder(const std::string& folder, const std::string& file) {
  return folder.empty() ? file : folder + "\\" + file;
}

fetch_plan read_plan(const std::string& configuration, std::function<rt::clock_reading()> clock,
                     std::string& error) {
  const rillex::run_plan p = rillex::plan(configuration, std::move(clock), error);
  if (!error.empty()) return {};
  fetch_plan plan;
  plan.year_key = p.year_key;
  plan.current_year = p.current_year;
  plan.today = p.today;
  plan.output_file = p.output_file;
  plan.entries = p.entries;
  plan.numbers = p.numbers;
  // Returning here leaves stations empty, which read_the_plan() reports, and keeps front() below
  // from an empty list.
  if (p.downloads.empty()) return plan;
  // Numbers and downloads are paired by position, so both must keep the list's order.
  for (std::size_t i = 0; i < p.downloads.size(); ++i)
    plan.stations.push_back({p.numbers[i], p.downloads[i]});
  plan.folder = folder_of(p.downloads.front());
  plan.root = folder_of(plan.folder);
  // The file part before the station number: "ON_" of ..\..\wsc\20261217\ON_.
  const std::size_t from = plan.folder.empty() ? 0 : plan.folder.size() + 1;
  // For ..\..\wsc\20261217 (18 characters) from is 19, past the backslash, leaving "ON_"; the size
  // test keeps substr from throwing.
  const std::string prefix = from <= p.today_set.size() ? p.today_set.substr(from) : std::string();
  // "ON_" gives "ON"; any other shape is kept whole for fetch_station() to test with
  // is_province().
  if (prefix.size() == 3 && prefix[2] == '_')
    plan.prefix_province = prefix.substr(0, 2);
  else
    plan.prefix_province = prefix;
  return plan;
}

}  // namespace fetch
