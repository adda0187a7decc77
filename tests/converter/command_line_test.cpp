// The informational options (--help, -h, --version): their texts, that they
// leave the working directory as it was, and that any other argument beginning
// with "-" is still taken for a configuration name and refused.
#include "shell/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "workdir.h"

namespace e2e {
namespace {

// Every path under the tree, folders and files.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root))
    paths.insert(fs::relative(e.path(), root).generic_string());
  return paths;
}

// YYYY-MM-DD with a month of 1 to 12 and a day of 1 to 31.
bool iso_date(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  int month = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The version line shows the build date, which changes from build to build.
run_result date_masked(run_result r) {
  const std::string built = "(built ";
  std::size_t at = r.console.find(built);
  if (at != std::string::npos && iso_date(r.console.substr(at + built.size(), 10)))
    r.console.replace(at + built.size(), 10, "<build date>");
  return r;
}

TEST(CommandLine, HelpAndVersionShowTheirTextAndTouchNoFile) {
  struct option_case {
    std::vector<std::string> args;
    const char* golden;
  };
  const option_case cases[] = {
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"--help", "2024_flows.cfg"}, "help"},
      {{"--version"}, "version"},
      {{"--version", "--help"}, "version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " (" + std::to_string(c.args.size()) + " arguments)");
    workdir w;
    w.load_case(c.golden);  // a watershed in which a run would write its files
    std::set<std::string> before = tree(w.root());

    run_result r = date_masked(w.run(c.args, at(2024, 3, 15)));
    EXPECT_EQ(r.status, 0);
    w.expect_golden(c.golden, r, {});

    // The program itself: the same text on its standard output, status 0.
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    run_result b = date_masked(w.run_binary(line));
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.console, r.console);

    std::set<std::string> after = tree(w.root());
    after.erase("stdin.txt");  // run_binary's own files
    after.erase("stdout.txt");
    EXPECT_EQ(after, before);
  }
}

TEST(CommandLine, VersionAndBuildDateAreThoseOfTheBanner) {
  // Three numbers joined by points.
  std::string number(shell::version());
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
  EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << number;
  EXPECT_TRUE(!number.empty() && number.front() != '.' && number.back() != '.' &&
              number.find("..") == std::string::npos)
      << number;
  std::string date(shell::build_date());
  ASSERT_TRUE(iso_date(date)) << date;

  workdir w;
  run_result v = w.run({"--version"}, at(2024, 3, 15));
  EXPECT_EQ(v.console, "rillex " + std::string(shell::version()) + " (built " + date + ")\n");

  // A run that stops at once still shows the start banner with its build date.
  run_result r = w.run({"2024_missing.cfg"}, at(2024, 3, 15));
  EXPECT_EQ(r.status, 1);
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string banner_date = std::string(months[std::stoi(date.substr(5, 2)) - 1]) + ". " +
                            date.substr(8, 2) + ", " + date.substr(0, 4);
  EXPECT_NE(r.console.find("Compile date " + banner_date), std::string::npos) << r.console;
}

TEST(CommandLine, OtherArgumentsBeginningWithADashAreRefusedConfigurationNames) {
  // Not options: the year key of each is not a number, so the run stops as
  // for any such name, after writing its start to the run report.
  for (const char* name : {"--bogus", "--Help", "-help", "--version=2"}) {
    SCOPED_TRACE(name);
    workdir w;
    w.load_case("help");
    run_result r = w.run({name}, at(2024, 3, 15));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.console.find("Input error: the configuration file name must begin with the "
                             "four-digit year to process; '" +
                             std::string(name).substr(0, 4) + "' is not a year"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Must be executed in the watershed working directory"),
              std::string::npos);
    EXPECT_TRUE(w.exists("runReport.txt"));
    EXPECT_FALSE(w.exists("wsc_info.txt"));
  }
}

}  // namespace
}  // namespace e2e
