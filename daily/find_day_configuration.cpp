// The configuration of the day: the current year's, written from the newest
// earlier one when the year has just turned, and read as the converter reads it.
#include <ostream>

#include "Rillex.h"
#include "calendar.h"
#include "configuration_text.h"
#include "job.h"
#include "runtime/channels.h"
#include "runtime/whole_file.h"

namespace daily {

namespace {

// The earliest year looked for when the current year's configuration is missing.
constexpr int years_back = 100;

// Padded to four digits, to fit the four characters cut from the configuration's name.
std::string year_text(int y) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", y);
  return b;
}

}  // namespace

bool job::find_day_configuration() {
  // One reading serves the year, the date and the day of the year, so a midnight between them
  // cannot make them disagree.
  const rt::clock_reading now = clock();
  year = now.year;
  today = tarnbeck::date_text(now);
  day_of_year = tarnbeck::day_of_year(now);
  // In 2027, "2025_flows.cfg" leaves "_flows.cfg" and the day's name is "2027_flows.cfg".
  // read_command_line has made sure that the name is long enough.
  const std::string rest = cl.configuration.substr(4);
  day_cfg = year_text(year) + rest;
  if (!rt::file_exists(day_cfg)) {
    int earlier = year - 1;
    while (earlier > year - years_back && !rt::file_exists(year_text(earlier) + rest)) --earlier;
    // Reaching the bound means none was found: in 2027 the years 2026 down to 1928 are tried, and
    // 1927 is not.
    if (earlier == year - years_back) {
      err << "rillex-daily: neither " << day_cfg
          << " nor the configuration of an earlier year (YYYY" << rest
          << ") exists in this folder\n";
      status = status_usage;
      return false;
    }
    if (!write_day_configuration(year_text(earlier) + rest, earlier)) return false;
  }
  // Only the year directly before counts. When the newest earlier configuration is older, old_cfg
  // stays empty and close_old_year does nothing.
  if (rt::file_exists(year_text(year - 1) + rest)) old_cfg = year_text(year - 1) + rest;
  std::string error;
  plan = rillex::plan(day_cfg, clock, error);
  // close_old_year takes the last entry of this plan without a test, so an empty list must end the
  // job here.
  if (error.empty() && plan.entries.empty())
    error = day_cfg + " has no download set line (..\\..\\...)\n";
  if (!error.empty()) {
    err << error << "rillex-daily: " << day_cfg << " cannot be read as the converter reads it\n";
    status = status_usage;
    return false;
  }
  return true;
}

bool job::write_day_configuration(const std::string& earlier, int earlier_year) {
  bool ok = false;
  const std::string contents = contents_of(earlier, ok);
  std::string error;
  std::optional<std::string> text;
  if (ok)
    text =
        next_year_configuration(contents, year_text(earlier_year), year_text(year), today, error);
  else
    error = "it cannot be read";
  if (!text) {
    err << "rillex-daily: " << day_cfg << " cannot be written from " << earlier << ": " << error
        << "; write " << day_cfg << " by hand (" << earlier << " with the year " << year
        << " in its :outputFile line and today's date in its download set line)\n";
    status = status_usage;
    return false;
  }
  const std::string why = rt::write_whole_file(day_cfg, *text, rt::naming::new_only);
  // "exists" means that the file appeared after the check in find_day_configuration. It is left as
  // it stands and read like any other, and the summary does not claim to have written it.
  if (!why.empty() && why != "exists") {
    err << "rillex-daily: " << why << "\n";
    status = status_usage;
    return false;
  }
  if (why.empty()) summary << "new year: " << day_cfg << " written from " << earlier << "\n";
  return true;
}

}  // namespace daily
