// The report of the day's table, through rillex-report's own run: the page
// beside the table and the station table for the mail.
#include <ostream>

#include "job.h"
#include "report_run.h"

namespace daily {

void job::report_day() {
  const std::string& table = plan.output_file;
  const std::string page = report::default_report_name(table);
  report::findings found;
  const int s = report::run({table, "--text", "-o", page}, station_table, err, &found);
  if (!found.table_read || (s != report::status_ok && s != report::status_stale)) {
    summary << "the report of " << table << " cannot be made (see the message above)\n";
    fail(status_usage);
    return;
  }
  summary << "table " << table << ": last value " << found.last_value << "\n";
  if (found.lines == 0) {
    // The first day of a year: the table has no hour yet, so none is stale.
    summary << "stale: not judged, the table holds no hour yet\n";
  } else if (found.stale.empty()) {
    summary << "stale: none\n";
  } else {
    summary << "stale (" << found.stale.size() << "):";
    for (const std::string& name : found.stale) summary << " " << name;
    summary << "\n";
    fail(status_some);
  }
  summary << "report: " << page << "\n";
}

}  // namespace daily
