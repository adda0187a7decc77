// rillex-fetch without the network: the plan read and named by the
// converter's own steps, the command line, the configurations it refuses and
// the folder lock it shares with the converter.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fetch_plan.h"
#include "fetch_run.h"
#include "runtime/folder_lock.h"
#include "workdir.h"

namespace {

namespace fs = std::filesystem;
using e2e::at;
using e2e::workdir;

// The member initialiser of old runs before the constructor body, so the folder is noted before it
// is changed. The destructor puts it back also when an ASSERT leaves the scope early. The current
// folder belongs to the whole process, not to one thread, so keep these scopes short.
struct cwd_guard {
  fs::path old = fs::current_path();
  explicit cwd_guard(const fs::path& p) { fs::current_path(p); }
  ~cwd_guard() { fs::current_path(old); }
};

// Every run here gets this fixed clock, so expected names such as 20261217 hold on whatever day
// the tests are run.
const rt::clock_reading kToday = at(2026, 12, 17, 6, 45);

// Writes a folder with three stations and a configuration with two download set lines, dated 1101
// and 1201 of the year. Neither date is that of kToday, so a plan naming 20261217 must have put
// today's date in place of the one it read. The year goes both into the configuration's name and
// into its lines.
void watershed(workdir& w, const std::string& year = "2026") {
  w.file("flow_station_list.xyz",
         "594100.0 5670300.0 08MF005\n590000.0 5760000.0 05BB001\n1.0 2.0 08GAX43\n");
  w.file("strfw/wsc_data/rating_curve_coefficients.txt", "station c5 c4 c3 c2 c1\n");
  // These lines end in CR LF and use backslashes, while the shorter configurations further down
  // end in a plain line feed.
  w.file(year + "_flows.cfg",
         "Projection     UTM\r\nEllipsoid      GRS80\r\nZone           11\r\nDeltaT         1\r\n"
         ":outputFile   strfw\\" + year + "0101_str.tb0\r\n..\\..\\wsc\\" + year +
             "1101\\ON_\r\n..\\..\\wsc\\" + year + "1201\\ON_\r\n");
}

struct fetch_result {
  int status;
  std::string out, err;
};

// Runs the command in the work folder, because the configuration is given by its bare name. The
// result is built before the guard's destructor restores the old folder, and the streams are
// copied into it as strings, so callers can inspect it from anywhere.
fetch_result fetch_in(const workdir& w, const std::vector<std::string>& args) {
  cwd_guard in(w.work());
  std::ostringstream out, err;
  int status = fetch::run(args, out, err, [] { return kToday; });
  return {status, out.str(), err.str()};
}

TEST(FetchPlan, TodaysDownloadsAreNamedAsTheConverterNamesThem) {
  workdir w;
  watershed(w);
  fetch::fetch_plan plan;
  std::string error;
  {
    // Only the reading needs the work folder as the current one. The plan is declared outside this
    // block because the rest of the test uses it.
    cwd_guard in(w.work());
    plan = fetch::read_plan("2026_flows.cfg", [] { return kToday; }, error);
  }
  ASSERT_EQ(error, "");
  EXPECT_EQ(plan.today, "20261217");
  EXPECT_EQ(plan.folder, "..\\..\\wsc\\20261217");
  EXPECT_EQ(plan.root, "..\\..\\wsc");
  EXPECT_EQ(plan.prefix_province, "ON");
  ASSERT_EQ(plan.stations.size(), 3u);
  EXPECT_EQ(plan.stations[2].number, "08GAX43");
  // The name is the plan's folder, the province prefix, the station number and a fixed ending,
  // joined by a backslash and underscores: folder 20261217, ON, 08MF005.
  EXPECT_EQ(plan.stations[0].file, "..\\..\\wsc\\20261217\\ON_08MF005_daily_hydrometric.csv");

  // The converter, run on the same day, reads the files of those names: a
  // discharge of 16 December 10:00 in each reaches its column (line 8386 + 4).
  for (std::size_t i = 0; i < plan.stations.size(); ++i) {
    // Each station gets its own discharge, 100.5, 101.5 and 102.5 for i from 0 to 2, so a swapped
    // column shows up. The check below counts columns from 1, hence 99.5 + c. In 2026, 349 whole
    // days precede 16 December, and 349 * 24 + 10 hours gives the 8386.
    const auto& s = plan.stations[i];
    w.file(s.file, "ID,Date,Level,Grade,Symbol,QA/QC,Discharge,Grade,Symbol,QA/QC\n" + s.number +
                       ",2026-12-16T10:00:00-08:00,1.0,,,1," + std::to_string(100 + i) + ".5,,,1\n");
  }
  auto r = w.run({"2026_flows.cfg"}, kToday);
  ASSERT_EQ(r.status, 0) << r.console;
  for (int c = 1; c <= 3; ++c)
    EXPECT_FLOAT_EQ(w.value("strfw\\20260101_str.tb0", 8386 + 4, c), 99.5f + static_cast<float>(c));
}

TEST(FetchRun, ConfigurationsThatReadNoDownloadOfTodayAreRefused) {
  // make prepares the folder, args is the command line, and message is a part of the expected
  // error text, not the whole of it.
  struct refusal {
    const char* what;
    std::function<void(workdir&)> make;
    std::vector<std::string> args;
    const char* message;
  };
  const refusal cases[] = {
      {"a past year", [](workdir& w) { watershed(w, "2025"); }, {"2025_flows.cfg"},
       "reads no download of today"},
      {"no such configuration", [](workdir& w) { watershed(w); }, {"2026_other.cfg"},
       "cannot open the configuration file 2026_other.cfg"},
      {"no station list",
       [](workdir& w) {
         // The broken cases start from a complete folder and then spoil one thing, so that the
         // refusal can be traced to that one fault.
         watershed(w);
         w.remove("flow_station_list.xyz");
       },
       {"2026_flows.cfg"}, "not found"},
      {"no download set line",
       [](workdir& w) {
         watershed(w);
         w.file("2026_flows.cfg", "Projection Cartesian\nDeltaT 1\n:outputFile strfw\\t.tb0\n");
       },
       {"2026_flows.cfg"}, "no download set line"},
      {"no :outputFile line",
       [](workdir& w) {
         watershed(w);
         // The set line is present here and only the output line is missing. The expected text is
         // an abort message with a number, so a change to that wording or number breaks this case.
         w.file("2026_flows.cfg", "Projection Cartesian\nDeltaT 1\n..\\..\\wsc\\20261201\\ON_\n");
       },
       {"2026_flows.cfg"}, "Program aborted in Rillex @ 291"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, since some of them delete or overwrite files that the next one
    // needs.
    workdir w;
    c.make(w);
    auto r = fetch_in(w, c.args);
    EXPECT_EQ(r.status, fetch::status_usage);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // This path is where the ..\..\wsc of the configuration leads from the work folder. Together
    // with the next check it shows that a refusal comes before anything is written.
    EXPECT_FALSE(w.exists("../../wsc/20261217")) << "a refused run makes no folder";
    EXPECT_FALSE(w.exists("wsc_fetch.txt"));
  }
}

// The cases share one folder, as none of them should get as far as writing. The check after the
// loop covers them all at once.
TEST(FetchRun, CommandLine) {
  workdir w;
  watershed(w);
  struct line_case {
    std::vector<std::string> args;
    int status;
    const char* shown;  // in the standard output or error
  };
  // For --jobs, 0 and 9 lie just outside the range, and 2x has a valid number with a letter after
  // it, which must not be read as 2.
  const line_case cases[] = {
      {{"--help"}, 0, "Usage: rillex-fetch CONFIGURATION"},
      {{"--version"}, 0, "rillex-fetch "},
      {{}, 1, "the configuration file is missing"},
      {{"2026_flows.cfg", "--jobs", "0"}, 1, "--jobs takes a number from 1 to 8"},
      {{"2026_flows.cfg", "--jobs", "9"}, 1, "--jobs takes a number from 1 to 8"},
      {{"2026_flows.cfg", "--jobs", "2x"}, 1, "--jobs takes a number from 1 to 8"},
      {{"2026_flows.cfg", "--jobs"}, 1, "--jobs needs a value"},
      {{"2026_flows.cfg", "--source", "ftp://x"}, 1, "--source must be an http:// or https://"},
      {{"2026_flows.cfg", "--source", "http://127.0.0.1/a b"}, 1, "--source must be an http"},
      {{"2026_flows.cfg", "--ca-file", "missing.pem"}, 1, "the CA file missing.pem does not exist"},
      {{"2026_flows.cfg", "--insecure"}, 1, "unknown option --insecure"},
      {{"2026_flows.cfg", "2026_flows.cfg"}, 1, "one configuration file only"},
  };
  for (const auto& c : cases) {
    auto r = fetch_in(w, c.args);
    // back() on an empty vector is undefined, so the case without arguments gets a label of its
    // own.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    EXPECT_EQ(r.status, c.status);
    // Both streams are searched as one text, so a case does not check which of them carried the
    // message.
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
  }
  EXPECT_FALSE(w.exists("wsc_fetch.txt"));
}

TEST(FetchRun, AnotherRunInTheFolderStopsItAtOnceChangingNothing) {
  workdir w;
  watershed(w);
  // Declared outside the block so that the lock is still held while fetch_in runs; moving it
  // inside would release it too early. The lock's name is relative, which is why it is taken with
  // the work folder as the current one. Both holders are in one process here, so the lock has to
  // keep out a second holder of the same process too.
  rt::folder_lock converter;
  {
    cwd_guard in(w.work());
    ASSERT_EQ(converter.acquire("rillex.lock"), rt::folder_lock::outcome::held);
  }
  // The source is a loopback address, so even a run that got past the lock would ask nothing of
  // the real service.
  auto r = fetch_in(w, {"2026_flows.cfg", "--source", "http://127.0.0.1:9"});
  EXPECT_EQ(r.status, fetch::status_folder_busy);
  EXPECT_NE(r.err.find("another run is working in this folder"), std::string::npos) << r.err;
  EXPECT_FALSE(w.exists("wsc_fetch.txt"));
  EXPECT_FALSE(w.exists("../../wsc"));
}

}  // namespace
