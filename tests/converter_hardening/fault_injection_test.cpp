// Faults while the streamflow table is rewritten: a disk that fills (a file
// size limit, as ulimit -f sets it) and a process killed at random moments.
// Whatever happens, the table on disk is the complete earlier table or the
// complete new one, never a mixture or a stump.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "child_process.h"
#include "test_support.h"
#include "watershed.h"

namespace hardening {
namespace {

using test_support::read_bytes;

// The table without its creation stamp, the one line that depends on the clock.
std::string without_stamp(const std::string& table) {
  const std::size_t b = table.find(":CreationDate");
  if (b == std::string::npos) return table;
  return table.substr(0, b) + table.substr(table.find('\n', b));
}

fs::path path_of(const e2e::workdir& w, std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return w.work() / name;
}

int leftover_temporaries(const e2e::workdir& w) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(w.work() / "strfw"))
    if (e.path().filename().string().find(".rillex-tmp") != std::string::npos) ++n;
  return n;
}

const char* kTables[] = {"strfw\\regl_str.tb0", "strfw\\glb_str.tb0", "strfw\\geps16_str.tb0",
                         "strfw\\climate_str.tb0"};

// A watershed whose earlier run left its tables, with new downloads since.
struct continued_watershed {
  e2e::workdir w;
  std::string earlier;  // the main table of the earlier run

  explicit continued_watershed(int stations) {
    build_watershed(w, {.stations = stations, .hours_per_download = 24});
    const child_result first = run_converter(w.work(), {configuration_name()});
    EXPECT_EQ(first.status, 0) << first.console.substr(first.console.size() - 2000);
    earlier = read_bytes(path_of(w, main_table()));
    // Newer downloads: more readings for every station.
    build_watershed(w, {.stations = stations, .hours_per_download = 200});
  }
};

TEST(DiskFull, TheRunStopsWithTheWritersMessageAndTheEarlierTableStaysAsItWas) {
  continued_watershed c(40);
  const std::string main = main_table();
  const auto size = static_cast<long>(c.earlier.size());
  ASSERT_GT(size, 2'000'000);
  struct limit_case {
    const char* what;
    bool ignore_signal;
  } cases[] = {
      {"full disk: writes fail", true},
      {"file size limit with its signal: the process is ended", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    child_options o;
    o.file_size_limit = size / 2;
    o.ignore_sigxfsz = k.ignore_signal;
    const child_result r = run_converter(c.w.work(), {configuration_name()}, o);
    if (k.ignore_signal) {
      ASSERT_TRUE(r.exited);
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.console.find("Program aborted in write_tb0: unable to write file " + main +
                               " (disk full or device error)"),
                std::string::npos)
          << r.console.substr(r.console.size() > 3000 ? r.console.size() - 3000 : 0);
      // A stop abandons the table being written: nothing is left beside it.
      EXPECT_EQ(leftover_temporaries(c.w), 0);
    } else {
      EXPECT_FALSE(r.exited);
      EXPECT_EQ(r.signal, SIGXFSZ);
    }
    EXPECT_TRUE(read_bytes(path_of(c.w, main)) == c.earlier) << "the earlier table was changed";
  }
}

TEST(DiskFull, AForecastTableThatDoesNotFitKeepsItsEarlierVersionAfterTheMainTableIsWritten) {
  // The climate table (8784 rows) is the largest table of a run whose main
  // table is empty of rows: a limit between the two sizes fails only there.
  continued_watershed c(40);
  const std::string climate_before = read_bytes(path_of(c.w, "strfw\\climate_str.tb0"));
  const std::string regl_size_probe = read_bytes(path_of(c.w, "strfw\\geps16_str.tb0"));
  child_options o;
  o.file_size_limit = static_cast<long>(climate_before.size()) / 2;
  o.ignore_sigxfsz = true;
  ASSERT_GT(o.file_size_limit, static_cast<long>(regl_size_probe.size()));
  // The main table is as large as the climate table here (a whole year), so
  // the main table fails first; the forecast case needs a main table that fits.
  c.w.file(configuration_name(),
           "Projection Cartesian\nDeltaT 1\n:outputFile   strfw\\x.nc\n"
           "..\\..\\dl\\" +
               std::to_string(processed_year()) + "1231\\AB_\n");
  const child_result r = run_converter(c.w.work(), {configuration_name()}, o);
  ASSERT_TRUE(r.exited);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.console.find("unable to write file strfw\\climate_str.tb0"), std::string::npos)
      << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  EXPECT_TRUE(read_bytes(path_of(c.w, "strfw\\climate_str.tb0")) == climate_before);
  EXPECT_EQ(leftover_temporaries(c.w), 0);
  // The tables before it were completed.
  EXPECT_NE(r.console.find("Closed strfw\\geps16_str.tb0"), std::string::npos);
}

TEST(DiskFull, TheTablesWrittenBeforeATableThatFailsAreTheWholeNewOnes) {
  // The tables are put in place while later ones are written: the climate
  // table fails, and each table before it must be in place, whole and new (the
  // earlier versions are marked so that they cannot pass for the new ones).
  continued_watershed c(40);
  const std::string climate_before = read_bytes(path_of(c.w, "strfw\\climate_str.tb0"));
  c.w.file(configuration_name(),
           "Projection Cartesian\nDeltaT 1\n:outputFile   strfw\\x.nc\n"
           "..\\..\\dl\\" +
               std::to_string(processed_year()) + "1231\\AB_\n");
  for (int k = 0; k < 3; ++k) std::ofstream(path_of(c.w, kTables[k]), std::ios::binary) << "earlier\n";
  child_options o;
  o.file_size_limit = static_cast<long>(climate_before.size()) / 2;
  o.ignore_sigxfsz = true;
  const child_result r = run_converter(c.w.work(), {configuration_name()}, o);
  ASSERT_TRUE(r.exited);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(read_bytes(path_of(c.w, "strfw\\climate_str.tb0")) == climate_before);
  EXPECT_EQ(leftover_temporaries(c.w), 0);
  std::string after_failure[3];
  for (int k = 0; k < 3; ++k) after_failure[k] = without_stamp(read_bytes(path_of(c.w, kTables[k])));

  const child_result whole = run_converter(c.w.work(), {configuration_name()});
  ASSERT_EQ(whole.status, 0);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(after_failure[k] == without_stamp(read_bytes(path_of(c.w, kTables[k]))))
        << kTables[k] << " is not the whole new table";
}

TEST(Killed, AtAnyMomentTheTablesOnDiskAreTheCompleteEarlierOrTheCompleteNewOnes) {
  continued_watershed c(60);
  const std::string main = main_table();
  const fs::path main_path = path_of(c.w, main);
  const fs::path report = c.w.work() / "runReport.txt";
  std::vector<std::string> earlier_forecast;
  for (const char* t : kTables)
    earlier_forecast.push_back(without_stamp(read_bytes(path_of(c.w, t))));

  // The new tables: one run to its end from the earlier state.
  const child_result whole = run_converter(c.w.work(), {configuration_name()});
  ASSERT_EQ(whole.status, 0);
  const std::string fresh = without_stamp(read_bytes(main_path));
  const std::string earlier = without_stamp(c.earlier);
  ASSERT_TRUE(fresh != earlier) << "the new downloads must change the table";
  std::vector<std::string> fresh_forecast;
  for (const char* t : kTables)
    fresh_forecast.push_back(without_stamp(read_bytes(path_of(c.w, t))));

  std::mt19937 rng(20261217);
  std::uniform_real_distribution<double> moment(0.0, 1.1 * whole.seconds);
  constexpr int trials = 100;
  int ended_earlier = 0, ended_fresh = 0, mid_write = 0, finished = 0;
  for (int t = 0; t < trials; ++t) {
    // Back to the earlier state: the earlier table in place, nothing else of a run.
    { std::ofstream(main_path, std::ios::binary) << c.earlier; }
    for (const auto& e : fs::directory_iterator(c.w.work() / "strfw"))
      if (e.path().filename().string().find(".rillex-tmp") != std::string::npos)
        fs::remove(e.path());
    fs::remove(report);

    child_options o;
    o.kill_after = std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6));
    const child_result r = run_converter(c.w.work(), {configuration_name()}, o);
    if (r.exited) {
      ++finished;
      EXPECT_EQ(r.status, 0);
    }
    if (leftover_temporaries(c.w) > 0) ++mid_write;

    const std::string now = without_stamp(read_bytes(main_path));
    if (now == earlier) {
      ++ended_earlier;
    } else if (now == fresh) {
      ++ended_fresh;
    } else {
      ADD_FAILURE() << "trial " << t << " (kill after " << o.kill_after.count()
                    << " us): the main table is neither the earlier nor the new one (" << now.size()
                    << " bytes)";
    }
    for (std::size_t k = 0; k < std::size(kTables); ++k) {
      const std::string f = without_stamp(read_bytes(path_of(c.w, kTables[k])));
      EXPECT_TRUE(f == earlier_forecast[k] || f == fresh_forecast[k])
          << "trial " << t << ": " << kTables[k] << " is incomplete";
    }
  }
  std::printf(
      "kill trials: %d; the main table was the earlier one %d times, the new one %d "
      "times; killed while a table was being written %d times; run finished %d times; "
      "a whole run takes %.3f s\n",
      trials, ended_earlier, ended_fresh, mid_write, finished, whole.seconds);
  RecordProperty("ended_earlier", ended_earlier);
  RecordProperty("ended_fresh", ended_fresh);
  RecordProperty("killed_mid_write", mid_write);
  // The kills must land while tables are being written, or the test proves nothing.
  EXPECT_GE(mid_write, 10);
  EXPECT_GE(ended_earlier, 1);
  EXPECT_GE(ended_fresh, 1);
}

}  // namespace
}  // namespace hardening

#endif
