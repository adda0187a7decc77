// What a run must never lose or clobber: the merged history of a wide
// watershed, the files of a run already working in the folder, and the meaning
// of hand-edited files that an editor saved with a byte-order mark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "workdir.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace e2e {
namespace {

const char* kBom = "\xEF\xBB\xBF";

// The set-up of a watershed: the year it processes and the folder date of its
// downloads (a current-year run fetches them on the day of the run, a run of a
// past year on its last day).
struct setup {
  int stations = 3;
  int year = 2024;
  std::string fetched = "20240103";
  std::string bom = "";  // put before every hand-edited file
  std::string table() const { return "strfw\\" + std::to_string(year) + "0101_str.tb0"; }
  std::string configuration() const { return std::to_string(year) + "_flows.cfg"; }
  std::string download(int i) const;
};

std::string station(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "05%c%04d", i % 2 == 0 ? 'C' : 'B', i);
  return b;
}

std::string download_of(const setup& s, int i, int hours) {
  std::string d = std::string(kBom) +
                  " ID,Date,Water Level,Grade,Symbol,QA/QC,Discharge,Grade,Symbol,QA/QC\n";
  for (int h = 0; h < hours; ++h) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-01-%02dT%02d:00:00-07:00", s.year, 1 + h / 24,
                  h % 24);
    d += station(i) + "," + stamp + ",1.5,,,1," + std::to_string(i) + "." +
         std::to_string(h % 10) + ",,,1\n";
  }
  return d;
}

std::string setup::download(int i) const {
  return "../../dl/" + fetched + "/AB_" + station(i) + "_daily_hydrometric.csv";
}

// Stations 05B0001, 05C0002, ... with downloads of the year's first two days;
// the even ones have a rating curve.
void watershed(workdir& w, const setup& s) {
  std::string list, curves = s.bom + "station c5 c4 c3 c2 c1\n";
  for (int i = 1; i <= s.stations; ++i) {
    list += std::to_string(590000 + 100 * i) + ".0 " + std::to_string(5670000 + 50 * i) + ".0 " +
            station(i) + "\n";
    if (i % 2 == 0) curves += station(i) + " 0 0 0 0.5 2.0\n";
    w.file(s.download(i), download_of(s, i, 48));
  }
  w.file("flow_station_list.xyz", s.bom + list);
  w.file("strfw\\wsc_data\\rating_curve_coefficients.txt", curves);
  w.file(s.configuration(), s.bom + "Projection UTM\nEllipsoid GRS80\nZone 11\nDeltaT 1\n" +
                                ":outputFile " + s.table() + "\n..\\..\\dl\\" + s.fetched +
                                "\\AB_\n");
}

std::string without_creation_date(const std::string& table) {
  const std::size_t b = table.find(":CreationDate");
  if (b == std::string::npos) return table;
  return table.substr(0, b) + table.substr(table.find('\n', b));
}

TEST(SafeRuns, AWideWatershedKeepsEveryStationThroughASecondRun) {
  // 450 stations: the header's column lines run to about 5,400 characters.
  const setup s{.stations = 450};
  workdir w;
  watershed(w, s);
  const run_result first = w.run({s.configuration()}, at(2024, 1, 3));
  ASSERT_EQ(first.status, 0) << first.console;
  const std::string table = w.read(s.table());
  EXPECT_FLOAT_EQ(w.value(s.table(), 10 + 4, s.stations), 450.0f);

  // No new downloads: the merge must bring back every station's values.
  const run_result second = w.run({s.configuration()}, at(2024, 1, 3, 11));
  ASSERT_EQ(second.status, 0) << second.console;
  EXPECT_NE(second.console.find("no of flow stations found =         450"), std::string::npos);
  EXPECT_EQ(without_creation_date(w.read(s.table())), without_creation_date(table));
}

TEST(SafeRuns, AByteOrderMarkOnHandEditedFilesChangesNothing) {
  const setup s{.stations = 4}, with_marks{.stations = 4, .bom = kBom};
  workdir plain, marked;
  watershed(plain, s);
  watershed(marked, with_marks);
  const run_result a = plain.run({s.configuration()}, at(2024, 1, 3));
  const run_result b = marked.run({s.configuration()}, at(2024, 1, 3));
  ASSERT_EQ(a.status, 0) << a.console;
  EXPECT_EQ(b.status, 0) << b.console;
  EXPECT_EQ(b.console, a.console);
  EXPECT_EQ(marked.read(s.table()), plain.read(s.table()));
  EXPECT_EQ(marked.read("wsc_info.txt"), plain.read("wsc_info.txt"));
}

TEST(SafeRuns, AnEmptyStationListStopsWithItsCauseAndKeepsTheTable) {
  const setup s;
  workdir w;
  watershed(w, s);
  ASSERT_EQ(w.run({s.configuration()}, at(2024, 1, 3)).status, 0);
  const std::string table = w.read(s.table());
  w.file("flow_station_list.xyz", "");
  const run_result r = w.run({s.configuration()}, at(2024, 1, 3));
  EXPECT_EQ(r.status, 1) << r.console;
  EXPECT_NE(r.console.find("flow_station_list.xyz lists no station"), std::string::npos)
      << r.console;
  EXPECT_EQ(w.read(s.table()), table);
}

// The built program, started with its standard input a pipe that this test
// holds open: the run waits there after an unreadable record until the pipe
// is closed.
class held_run {
 public:
  held_run(const fs::path& work, const std::string& args, const fs::path& console) {
#ifdef _WIN32
    const std::string cmd = "cd /d \"" + work.string() + "\" && \"" +
                            fs::path(RILLEX_BINARY).make_preferred().string() +
                            "\" " + args + " >\"" + console.string() + "\" 2>&1";
    pipe_ = _popen(cmd.c_str(), "w");
#else
    const std::string cmd = "cd '" + work.string() + "' && '" + RILLEX_BINARY +
                            "' " + args + " >'" + console.string() + "' 2>&1";
    pipe_ = popen(cmd.c_str(), "w");
#endif
  }
  ~held_run() {
    if (pipe_) release();
  }
  bool started() const { return pipe_ != nullptr; }
  // Closes the pipe (the run reads the end of its input) and waits for the exit status.
  int release() {
#ifdef _WIN32
    const int rc = _pclose(pipe_);
    pipe_ = nullptr;
    return rc;
#else
    const int rc = pclose(pipe_);
    pipe_ = nullptr;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
  }

 private:
  std::FILE* pipe_ = nullptr;
};

std::string file_text(const fs::path& p) {
  std::string s;
  if (std::FILE* f = std::fopen(p.string().c_str(), "rb")) {
    char b[4096];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

TEST(SafeRuns, ASecondRunWhileTheFirstWorksChangesNothingAndSaysWhy) {
  // The built program reads the machine's clock: a year two before it is a
  // past year whatever the day.
  const std::time_t now = std::time(nullptr);
  const int year = std::localtime(&now)->tm_year + 1900 - 2;
  const setup s{.year = year, .fetched = std::to_string(year) + "1231"};
  workdir w;
  watershed(w, s);
  // A first run: it leaves a table, and then waits at an unreadable record.
  ASSERT_EQ(w.run_binary(s.configuration()).status, 0);
  w.file(s.download(1), download_of(s, 1, 48) + station(1) + "," + std::to_string(year) +
                            "-01-03T01:00:00-07:00,1.5x,,,1,9.0,,,1\n");

  const fs::path console = w.root() / "first_console.txt";
  held_run first(w.work(), s.configuration(), console);
  ASSERT_TRUE(first.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (file_text(console).find("hit enter to continue") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << file_text(console);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const std::string kept[] = {"runReport.txt", "wsc_info.txt", s.table(), "strfw\\regl_str.tb0"};
  std::vector<std::string> before;
  for (const std::string& f : kept) before.push_back(w.read(f));
  const run_result second = w.run_binary(s.configuration());
  EXPECT_EQ(second.status, 4) << second.console;
  EXPECT_NE(second.console.find("Another run of Rillex is working in this folder"),
            std::string::npos)
      << second.console;
  for (std::size_t k = 0; k < before.size(); ++k)
    EXPECT_EQ(w.read(kept[k]), before[k]) << kept[k] << " was changed by the refused run";

  // The first run goes on as if nothing had happened.
  EXPECT_EQ(first.release(), 0);
  EXPECT_NE(file_text(console).find("Normal ending"), std::string::npos) << file_text(console);
}

}  // namespace
}  // namespace e2e
