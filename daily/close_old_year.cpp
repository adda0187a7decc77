// The close of the old year. The first downloads of a year hold the last 30
// days, so the old year's last hours are had from them: the old
// configuration gains the day's download set line and the converter runs on
// it, with its own rules for a past year (it reads only its configuration's
// sets) and its own merge of the table it finds. Each close is recorded in
// rillex_new_year.txt with the stations whose downloads it held; a station is
// closed once one close held its download, so the old year is closed again
// only for what a day brings anew.
#include <algorithm>

#include "Rillex.h"
#include "calendar.h"
#include "configuration_text.h"
#include "driver.h"
#include "job.h"
#include "new_year_record.h"
#include "runtime/channels.h"
#include "runtime/whole_file.h"

namespace daily {

namespace {

// The stations of the list whose download of set `entry` lies on disk.
std::vector<std::string> downloaded(const std::string& entry,
                                    const std::vector<std::string>& numbers) {
  std::vector<std::string> found;
  for (const std::string& n : numbers)
    if (rt::file_exists(entry + n + rillex::download_suffix)) found.push_back(n);
  return found;
}

std::string joined(const std::vector<std::string>& v, const char* between = " ") {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : between) + x;
  return s;
}

}  // namespace

void job::close_old_year() {
  if (old_cfg.empty()) return;
  std::string error;
  const rillex::run_plan old = rillex::plan(old_cfg, clock, error);
  if (!error.empty()) {
    summary << "old year: " << old_cfg << " cannot be read as the converter reads it; not closed\n";
    err << error;
    fail(status_usage);
    return;
  }
  const std::string year_now = std::to_string(year);
  closes_record done = closes_of(old_cfg);
  // Lines of this year that no close recorded: a close that was cut short.
  std::vector<std::string> pending;
  for (const std::string& e : old.entries)
    if (date_of(e).substr(0, 4) == year_now && !done.entries.count(e)) pending.push_back(e);
  if (day_of_year <= closing_days) {
    const std::string todays = with_date(plan.entries.back(), today);
    const auto here = downloaded(todays, plan.numbers);
    const bool adds = std::any_of(here.begin(), here.end(),
                                  [&](const std::string& s) { return !done.stations.count(s); });
    if (adds && std::find(pending.begin(), pending.end(), todays) == pending.end()) {
      if (std::find(old.entries.begin(), old.entries.end(), todays) == old.entries.end() &&
          !append_entry(todays))
        return;
      pending.push_back(todays);
    }
  }
  if (!pending.empty()) close_with(pending, old.output_file, done);
  if (day_of_year > closing_days && !done.left) leave_old_year(done);
}

bool job::append_entry(const std::string& entry) {
  bool read = false;
  const std::string contents = contents_of(old_cfg, read);
  const std::string why = read ? rt::write_whole_file(old_cfg, with_entry_appended(contents, entry),
                                                      rt::naming::replace)
                               : "it cannot be read";
  if (why.empty()) return true;
  summary << "old year: the line " << entry << " cannot be added to " << old_cfg << " (" << why
          << "); not closed\n";
  fail(status_usage);
  return false;
}

void job::close_with(const std::vector<std::string>& pending, const std::string& table,
                     closes_record& done) {
  const int s = convert(old_cfg);
  if (s != 0) {
    summary << "old year: the converter stopped on " << old_cfg << " (status " << s << "; see "
            << console_file << "); the next run closes it\n"
            << last_console_lines;
    status = s;
    return;
  }
  std::vector<new_year_record> closes;
  for (const std::string& e : pending) {
    const auto here = downloaded(e, plan.numbers);
    for (const auto& st : here) done.stations.insert(st);
    closes.push_back({tarnbeck::stamp_text(clock()), old_cfg, new_year_record::kind::closed, e, here});
  }
  append_records(closes);
  summary << "old year: " << table << " closed with " << joined(pending, ", ") << " ("
          << done.stations.size() << " of " << plan.numbers.size() << " stations)\n";
}

void job::leave_old_year(closes_record& done) {
  std::vector<std::string> missing;
  for (const std::string& n : plan.numbers)
    if (!done.stations.count(n)) missing.push_back(n);
  if (missing.empty()) return;
  summary << "old year: " << old_cfg << " can no longer be completed: the Datamart keeps "
          << closing_days << " days, and no download of the first " << closing_days << " days of "
          << year << " was had for " << joined(missing) << "; going on with " << year << "\n";
  append_records({{tarnbeck::stamp_text(clock()), old_cfg, new_year_record::kind::left, "-", missing}});
  done.left = true;
}

}  // namespace daily
