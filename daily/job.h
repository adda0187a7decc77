// The daily job's state and its steps, in the order run() (daily_run.cpp)
// calls them; step job::X lives in X.cpp, with the parts only it uses.
#pragma once

#include <fstream>
#include <functional>
#include <optional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <vector>

#include "Rillex.h"
#include "daily_run.h"
#include "new_year_record.h"
#include "runtime/context.h"
#include "runtime/folder_lock.h"

namespace daily {

struct command_line {
  std::string configuration;               // of any year: 2026_flows.cfg
  std::vector<std::string> fetch_options;  // --source, --jobs, --ca-file with their values, --missing-only
  bool no_fetch = false;
};

// The command line, or nothing and the message that says what is wrong with
// it. (daily_run.cpp)
std::optional<command_line> read_command_line(const std::vector<std::string>& args,
                                              std::string& error);

struct job {
  job(command_line cl, std::ostream& out, std::ostream& err,
      std::function<rt::clock_reading()> clock, fetch::fetch_timing timing)
      : cl(std::move(cl)), out(out), err(err), clock(std::move(clock)), timing(std::move(timing)) {}

  command_line cl;
  std::ostream& out;
  std::ostream& err;
  std::function<rt::clock_reading()> clock;
  fetch::fetch_timing timing;

  rt::folder_lock lock;
  int status = status_done;  // the first failure's
  bool halted = false;       // a step ended the job: nothing after it runs
  int year = 0;              // the clock's
  int day_of_year = 0;
  std::string today;           // yyyymmdd, local
  std::string day_cfg;         // the configuration of the clock's year
  std::string old_cfg;         // of the year before, when there is one
  rillex::run_plan plan;       // the day's configuration as the converter reads it
  std::ostringstream summary;  // the lines for the mail, in order
  std::ostringstream station_table;
  std::ofstream console;           // rillex_console.txt
  std::string last_console_lines;  // the converter's last lines, when it stopped

  // The steps, in order.
  bool lock_folder();
  bool find_day_configuration();  // written from an earlier year's when missing
  void open_console();
  void fetch_today();     // unless --no-fetch
  void close_old_year();  // the first days of a year: the old table completed
  void convert_day();
  void report_day();
  void print_summary();

  // Parts of the steps, in the file of their step.
  bool write_day_configuration(const std::string& earlier, int earlier_year);  // find_day_...
  bool append_entry(const std::string& entry);  // close_old_year: to the old configuration
  void close_with(const std::vector<std::string>& pending, const std::string& table,
                  closes_record& done);       // close_old_year
  void leave_old_year(closes_record& done);  // close_old_year
  int convert(const std::string& configuration);  // convert_day: one converter run; its status
  // Between the steps (daily_run.cpp): false when the job ends here, a step
  // ended it or a signal came (said in the summary).
  bool go_on();
  void fail(int s) {
    if (status == status_done) status = s;
  }
};

// A small file's bytes (ok false when it cannot be read). (contents_of.cpp)
std::string contents_of(const std::string& name, bool& ok);

}  // namespace daily
