// The shell every program's command line goes through: the option loop, the
// informational options, and each program's own use of them (what it takes
// from the loop, where it looks for --help).
#include "shell/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "daily_run.h"
#include "fetch_run.h"
#include "job.h"
#include "report_run.h"
#include "shell/version.h"
#include "shell/folder_busy.h"
#include "shell/version.h"

namespace {

using args = std::vector<std::string>;

// Every take of the loop as "option=value" or "name", in order, and its fault.
struct walked {
  std::vector<std::string> taken;
  std::string fault;
};

walked walk(const args& a, bool dash_is_name = false) {
  walked w;
  const shell::option_table table{{"--source", "-o"}, {"--no-fetch"}, dash_is_name};
  w.fault = shell::walk_options(
      a, table,
      [&](const std::string& o, const std::string& v) {
        w.taken.push_back(o + "=" + v);
        return v == "bad" ? "bad value for " + o : std::string();
      },
      [&](const std::string& n) {
        w.taken.push_back(n);
        return std::string();
      });
  return w;
}

TEST(OptionLoop, HandsOverEachArgumentInOrderAndStopsAtTheFirstFault) {
  struct row {
    args in;
    bool dash_is_name;
    std::vector<std::string> taken;
    std::string fault;
  };
  const row rows[] = {
      {{"2026_flows.cfg", "--source", "http://x", "--no-fetch"}, false,
       {"2026_flows.cfg", "--source=http://x", "--no-fetch="}, ""},
      // A value that begins with "-" is still the option's value.
      {{"-o", "-", "t.tb0"}, false, {"-o=-", "t.tb0"}, ""},
      // Repeated: handed over each time; the program decides.
      {{"--source", "a", "--source", "b"}, false, {"--source=a", "--source=b"}, ""},
      {{"a.cfg", "--source"}, false, {"a.cfg"}, "--source needs a value"},
      {{"--bogus", "a.cfg"}, false, {}, "unknown option --bogus"},
      {{"a.cfg", "--help"}, false, {"a.cfg"}, "unknown option --help"},
      {{"-"}, false, {}, "unknown option -"},
      {{"-"}, true, {"-"}, ""},
      {{"-x"}, true, {}, "unknown option -x"},
      // A taker's fault ends the walk where it came.
      {{"-o", "bad", "--bogus"}, false, {"-o=bad"}, "bad value for -o"},
      {{"", "x"}, false, {"", "x"}, ""},
  };
  for (const row& r : rows) {
    const walked w = walk(r.in, r.dash_is_name);
    std::string line;
    for (const auto& a : r.in) line += a + " ";
    EXPECT_EQ(w.taken, r.taken) << line;
    EXPECT_EQ(w.fault, r.fault) << line;
  }
}

TEST(InformationalOptions, OnlyTheFirstArgumentIsAQuestion) {
  const shell::program p{"rillex-test", "Usage: rillex-test X\n"};
  const std::string version_line = "rillex-test " + std::string(shell::version()) + " (built " +
                                   std::string(shell::build_date()) + ")\n";
  struct row {
    args in;
    bool answered;
    std::string out;
  };
  const row rows[] = {
      {{"--help"}, true, "Usage: rillex-test X\n"},
      {{"-h", "a.cfg"}, true, "Usage: rillex-test X\n"},
      {{"--version"}, true, version_line},
      {{"a.cfg", "--help"}, false, ""},
      {{"--helpme"}, false, ""},
      {{}, false, ""},
  };
  for (const row& r : rows) {
    std::ostringstream out;
    const auto status = shell::informational_option(r.in, p, out);
    EXPECT_EQ(status.has_value(), r.answered) << (r.in.empty() ? "(none)" : r.in[0]);
    if (status) {
      EXPECT_EQ(*status, 0);
    }
    EXPECT_EQ(out.str(), r.out);
  }
}

TEST(FolderBusy, OneStatusAndOneWordingForEveryProgram) {
  EXPECT_EQ(shell::folder_busy_message("another run"),
            "another run is working in this folder (it holds rillex.lock): this run stops and "
            "changes nothing");
  EXPECT_EQ(fetch::status_folder_busy, shell::status_folder_busy);
  EXPECT_EQ(daily::status_folder_busy, shell::status_folder_busy);
}

// rillex-daily's command line: its options go on to rillex-fetch as given.
TEST(DailyCommandLine, TakesFetchOptionsAsGivenAndRefusesTheRest) {
  struct row {
    args in;
    std::vector<std::string> fetch_options;
    bool no_fetch;
    std::string error;
  };
  const row rows[] = {
      {{"2026_flows.cfg", "--jobs", "2", "--no-fetch", "--ca-file", "ca.pem"},
       {"--jobs", "2", "--ca-file", "ca.pem"}, true, ""},
      {{"--source", "a", "2026_flows.cfg", "--source", "b"},
       {"--source", "a", "--source", "b"}, false, ""},
      {{"2026_flows.cfg", "--jobs"}, {}, false, "--jobs needs a value"},
      {{"2026_flows.cfg", "--help"}, {}, false, "unknown option --help"},
      {{"2026_flows.cfg", "2027_flows.cfg"}, {}, false,
       "one configuration file only (2026_flows.cfg, then 2027_flows.cfg)"},
      {{"--no-fetch"}, {}, false, "the configuration file is missing"},
      {{"flows.cfg"}, {}, false,
       "the configuration's name must begin with its year (2026_flows.cfg), not \"flows.cfg\""},
  };
  for (const row& r : rows) {
    std::string error;
    const auto cl = daily::read_command_line(r.in, error);
    EXPECT_EQ(error, r.error) << r.in[0];
    EXPECT_EQ(cl.has_value(), r.error.empty()) << r.in[0];
    if (!cl) continue;
    EXPECT_EQ(cl->configuration, "2026_flows.cfg");
    EXPECT_EQ(cl->fetch_options, r.fetch_options);
    EXPECT_EQ(cl->no_fetch, r.no_fetch);
  }
}

// Where each program takes --help: the converter, rillex-fetch and
// rillex-daily only first; rillex-report anywhere on the line. No file is
// touched: every case ends before the folder is looked at.
TEST(ProgramsHelp, EachProgramTakesHelpWhereItAlwaysHas) {
  std::ostringstream out, err;
  EXPECT_EQ(rillex::informational_option({"--help"}, out), 0);
  EXPECT_EQ(out.str().rfind("Usage: rillex CONFIGURATION", 0), 0u);
  EXPECT_FALSE(rillex::informational_option({"2026_flows.cfg", "--help"}, out));

  out.str("");
  EXPECT_EQ(report::run({"t.tb0", "--days", "3", "--help"}, out, err), report::status_ok);
  EXPECT_EQ(out.str().rfind("Usage: rillex-report", 0), 0u) << out.str();
  EXPECT_EQ(err.str(), "");
  // The loop's faults come before the question, as the line is read in order.
  out.str("");
  EXPECT_EQ(report::run({"--help", "--days"}, out, err), report::status_usage);
  EXPECT_EQ(err.str().rfind("rillex-report: --days needs a value\n", 0), 0u) << err.str();
  out.str("");
  EXPECT_EQ(report::run({"--version"}, out, err), report::status_ok);
  EXPECT_EQ(out.str().rfind("rillex-report " + std::string(shell::version()) + " (built ", 0), 0u);

  for (auto* program : {+[](const args& a, std::ostream& o, std::ostream& e) {
                          return daily::run(a, o, e);
                        },
                        +[](const args& a, std::ostream& o, std::ostream& e) {
                          return fetch::run(a, o, e);
                        }}) {
    std::ostringstream o, e;
    EXPECT_EQ(program({"2026_flows.cfg", "--help"}, o, e), 1);
    EXPECT_EQ(o.str(), "");
    EXPECT_NE(e.str().find(": unknown option --help\nUsage: rillex-"), std::string::npos) << e.str();
  }
}

}  // namespace
