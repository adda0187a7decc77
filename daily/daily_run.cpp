// rillex-daily's run: the command line, then the day, step by step (job.h).
#include "daily_run.h"

#include <optional>
#include <ostream>

#include "job.h"
#include "runtime/stop_signals.h"
#include "shell/options.h"
#include "shell/version.h"

namespace daily {

namespace {

// Reads the command line and drives one job through its steps in a fixed order. Help, version and
// command line errors are settled before a job exists. The job then takes the folder lock and
// finds its configuration, and either failing ends the run without a summary. The later steps
// share the job's state, and go_on stands before each of the four working steps, so a halt or a
// signal skips the rest. The summary is printed in either case, and the job's status is returned.
constexpr std::string_view usage =
    R"(Usage: rillex-daily CONFIGURATION [--source URL] [--jobs N] [--ca-file FILE]
                    [--missing-only | --no-fetch]
       rillex-daily --help | -h
       rillex-daily --version

One watershed's day, run in its working directory by a scheduled job: today's
downloads (as rillex-fetch), the table (as rillex), its report (as
rillex-report) and a short summary for the mail. CONFIGURATION names the
watershed's configuration of any year (2026_flows.cfg); the day's is the one of
the current year (2027_flows.cfg in 2027), so the job never needs editing.

The turn of the year: when the current year's configuration does not exist,
it is written from the newest earlier one (its lines before the download set
lines as they stand, the output file's name with the new year, and its last
download set line with today's date). On the first 30 days of the year the
old year's table is completed from the new year's downloads, which hold the
last days of the old year: the old configuration gains the download set line
of the day and the converter runs on it. Past 30 days the Datamart no longer
holds them.

Writes (besides the files of the three programs):
  rillex_console.txt   the converter's console output of the job
  rillex_new_year.txt  the closes of the old year, one line each
  <table>.html         the report page beside the table

Options:
  --source URL, --jobs N, --ca-file FILE   as rillex-fetch's
  --missing-only   fetch only the stations whose file for today is not in the
                   download folder yet (as rillex-fetch's): with rillex-listen
                   landing the files as they are announced
  --no-fetch       convert and report what lies on disk, fetching nothing
  -h, --help       show this help and end
  --version        show the version and the build date and end

Exit status (the first failure's):
  0  every station fetched and converted, no station stale
  1  the command line, a configuration, or a turn of the year that cannot be
     made (the message says which line to write by hand); also a report that
     cannot be written
  2  nothing fetched: the table was converted from what lay on disk
  3  some stations not fetched or stale (each named)
  4  another run of rillex, rillex-fetch or rillex-daily works in this folder
  5  stopped by SIGTERM or Ctrl-C: the fetch at once (as rillex-fetch), any
     other step once it is done; the summary says where
  a converter that stops passes on its own status (see rillex_console.txt)
)";

// The short form that follows an error message on err; the full text above is for the help option.
constexpr std::string_view usage_line =
    "Usage: rillex-daily CONFIGURATION [--source URL] [--jobs N] [--ca-file FILE]\n"
    "                    [--missing-only | --no-fetch]\n";

}  // namespace

std::optional<command_line> read_command_line(const std::vector<std::string>& args,
                                              std::string& error) {
  command_line c;
  // The first list holds the options that take a value, the second those that stand alone.
  const shell::option_table table{{"--source", "--jobs", "--ca-file"},
                                  {"--no-fetch", "--missing-only"}};
  error = shell::walk_options(
      args, table,
      [&](const std::string& option, const std::string& value) {
        // This one is acted on by fetch_today itself and is not handed on. The others are passed
        // to the fetch as they came, so a value must directly follow its option.
        if (option == "--no-fetch") {
          c.no_fetch = true;
        } else if (option == "--missing-only") {
          c.fetch_options.push_back(option);
        } else {
          c.fetch_options.push_back(option);
          c.fetch_options.push_back(value);
        }
        return std::string();
      },
      shell::one_configuration(c.configuration));
  if (!error.empty()) return std::nullopt;
  if (c.configuration.empty())
    error = "the configuration file is missing";
  else if (c.configuration.size() < 5 || c.configuration.find_first_not_of("0123456789") < 4)
    error = "the configuration's name must begin with its year (2026_flows.cfg), not \"" +
            c.configuration + "\"";
  if (!error.empty()) return std::nullopt;
  return c;
}

// Testing halted first keeps a step that has already told of its end, such as a stopped fetch,
// from getting a second line in the summary.
bool job::go_on() {
  if (halted) return false;
  if (!rt::stop_signals::stopped()) return true;
  summary << "stopped by " << rt::stop_signals::name() << "; the steps after it were not done\n";
  // Assigned directly, not through fail(), so a stop replaces a failure noted earlier.
  status = status_stopped;
  halted = true;
  return false;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock, fetch::fetch_timing timing) {
  if (auto status = shell::informational_option(args, {"rillex-daily", usage}, out)) return *status;
  std::string error;
  auto cl = read_command_line(args, error);
  if (!cl) {
    err << "rillex-daily: " << error << "\n" << usage_line;
    return status_usage;
  }
  // A signal ends the job after the step at hand; the fetch ends at once.
  rt::stop_signals signals;
  job j(*cl, out, err, std::move(clock), std::move(timing));
  // The lock is a member of the job and so spans the steps; the fetch and the converter are told
  // that their caller holds it.
  if (!j.lock_folder()) return status_folder_busy;
  // Sets the year, the date, the day's plan and the old configuration's name, which the later
  // steps read. Its messages go to err, as no summary follows a failure here.
  if (!j.find_day_configuration()) return j.status;
  j.open_console();
  if (j.go_on()) j.fetch_today();
  // Must come after the fetch: it looks on disk for the day's downloads to decide whether the old
  // year gains anything.
  if (j.go_on()) j.close_old_year();
  if (j.go_on()) j.convert_day();
  if (j.go_on()) j.report_day();
  // Also reached after a halt, so the summary tells which step ended the job.
  j.print_summary();
  return j.status;
}

}  // namespace daily
