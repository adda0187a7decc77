// The day's work proper: today's downloads, the table, its report and the
// summary for the mail, each through its program's own run.
#include <ostream>
#include <sstream>

#include "Rillex.h"
#include "fetch_plan.h"
#include "job.h"
#include "report_run.h"
#include "runtime/channels.h"
#include "runtime/stop_signals.h"

namespace daily {

// Carries out the day's steps by calling the fetch, the converter and the report in-process and
// turning their statuses into the job's own. Each step adds its lines to the summary, which
// print_summary writes out last. A partial or empty fetch is only noted with fail() and the job
// goes on, while a stopped fetch or converter sets halted. The console must be opened before the
// first conversion; if that fails the job still runs, as convert tests the stream before writing.
void job::open_console() {
  console.open(rt::native_path(console_file), std::ios::binary | std::ios::trunc);
  if (!console)
    err << "rillex-daily: cannot write " << console_file << "; the converter's output is lost\n";
}

void job::fetch_today() {
  if (cl.no_fetch) {
    summary << "nothing fetched (--no-fetch): converted from what lies on disk\n";
    return;
  }
  std::vector<std::string> args{day_cfg};
  args.insert(args.end(), cl.fetch_options.begin(), cl.fetch_options.end());
  std::ostringstream said;
  const int s = fetch::run(args, said, err, clock, timing, rt::folder_locking::held_by_caller);
  summary << said.str();
  if (s == fetch::status_all) return;
  // Too few downloads do not end the job: the table is still converted from the files on disk.
  if (s == fetch::status_some || s == fetch::status_none) {
    fail(s == fetch::status_some ? status_some : status_none);
    return;
  }
  // The command line, the configuration, or a stop: nothing more is done.
  if (s == fetch::status_stopped) {
    summary << "stopped by " << rt::stop_signals::name() << " while fetching; nothing converted\n";
    status = status_stopped;
  } else {
    summary << "rillex-fetch ended with status " << s << " (see its message); nothing converted\n";
    fail(s);
  }
  halted = true;
}

bool job::go_on() {
  if (halted) return false;
  if (!rt::stop_signals::stopped()) return true;
  summary << "stopped by " << rt::stop_signals::name() << "; the steps after it were not done\n";
  status = status_stopped;
  halted = true;
  return false;
}

// Serves both the old year's configuration and the day's. The output is gathered in memory first,
// because it is needed twice: for the console file and for the account of a stop.
int job::convert(const std::string& configuration) {
  std::ostringstream said;
  std::istringstream no_input;
  const int s =
      rillex::run({configuration}, said, no_input, clock, rt::folder_locking::held_by_caller);
  if (console) {
    console << said.str();
    console.flush();
  }
  // Its account of a stop, indented under the summary's line.
  last_console_lines.clear();
  // A successful run gives an empty account, so no lines of an earlier stop remain.
  std::istringstream account(s == 0 ? std::string() : fetch::last_lines(said.str(), 4));
  for (std::string l; std::getline(account, l);) last_console_lines += "  " + l + "\n";
  return s;
}

void job::convert_day() {
  const int s = convert(day_cfg);
  if (s == 0) return;
  summary << "the converter stopped on " << day_cfg << " (status " << s << "; see " << console_file
          << "); the table is as it was:\n"
          << last_console_lines;
  // Replaces an earlier failure: after a partial fetch (3), the job still ends with the
  // converter's own status.
  status = s;
  // Keeps report_day from reporting on a table that this run did not renew.
  halted = true;
}

void job::report_day() {
  const std::string& table = plan.output_file;
  const std::string page = report::default_report_name(table);
  report::findings found;
  const int s = report::run({table, "--text", "-o", page}, station_table, err, &found);
  // A stale result is still a finished report; it is judged below.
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
    // Keeps an earlier failure: if nothing was fetched, the status stays 2.
    fail(status_some);
  }
  summary << "report: " << page << "\n";
}

void job::print_summary() {
  // Cuts yyyymmdd into its parts: 20270105 prints as 2027-01-05.
  out << "rillex-daily " << day_cfg << " " << today.substr(0, 4) << "-" << today.substr(4, 2) << "-"
      << today.substr(6, 2) << "\n"
      << summary.str();
  // Stays empty when the job ended before the report.
  if (!station_table.str().empty()) out << "\n" << station_table.str();
  out.flush();
}

}  // namespace daily
