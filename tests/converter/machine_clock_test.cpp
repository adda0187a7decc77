// The real binary on the machine's own clock, on every platform (faketime
// cannot reach a Windows program): a past year's tables do not depend on
// today, so the binary must write what an in-process run writes, apart from
// the clock stamps, with its console and files ending lines the platform's way.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "workdir.h"

namespace e2e {
namespace {

void past_year(workdir& w) {
  w.file("flow_station_list.xyz", "1.0 2.0 05BB001\n3.0 4.0 05CA002\n");
  w.file("strfw/.keep", "");
  w.file(
      "2024_flows.cfg",
      "Projection Cartesian\nDeltaT 1\n:outputFile strfw\\past.tb0\n..\\..\\dl\\20240601\\AB_\n");
  w.file("../../dl/20240601/AB_05BB001_daily_hydrometric.csv",
         " ID,Date,Water Level,Grade,Symbol,QA/QC,Discharge,Grade,Symbol,QA/QC\r\n"
         "05BB001,2024-05-31T13:00:00-07:00,1.0,,,1,2.5,,,1\r\n"
         "05BB001,2024-06-01T00:00:00-07:00,1.0,,,1,7.25,,,1\r\n");
}

// The lines of a text, but those that carry the clock or the build date.
std::vector<std::string> without_clock(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) {
    if (line.find(":CreationDate") != std::string::npos ||
        line.find("_now ") != std::string::npos || line.find("julian_day ") != std::string::npos ||
        line.find("Compile date") != std::string::npos)
      continue;
    out.push_back(line);
  }
  return out;
}

TEST(RealBinary, PastYearOnTheMachineClockWritesWhatTheInProcessRunWrites) {
  const rt::clock_reading now = rt::local_clock();
  if (now.year <= 2024) GTEST_SKIP() << "the machine's clock is not past 2024";
  workdir bin, in;
  past_year(bin);
  past_year(in);
  run_result rb = bin.run_binary("2024_flows.cfg");
  run_result ri = in.run({"2024_flows.cfg"}, rt::local_clock());
  ASSERT_EQ(rb.status, 0) << rb.console;
  ASSERT_EQ(ri.status, 0) << ri.console;
  // run_binary marks any console line that does not end the platform's way.
  EXPECT_EQ(without_clock(rb.console), without_clock(ri.console));

  for (const char* t : {"strfw\\past.tb0", "strfw\\regl_str.tb0", "strfw\\glb_str.tb0",
                        "strfw\\geps16_str.tb0", "strfw\\climate_str.tb0", "wsc_info.txt"}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(bin.exists(t));
    EXPECT_EQ(without_clock(bin.read(t)), without_clock(in.read(t)));
    // Every line of the binary's file ends with the platform's terminator.
    std::string path = t;
    for (char& c : path)
      if (c == '\\') c = '/';
    const std::string bytes = test_support::read_bytes(bin.work() / path);
    std::size_t lf = 0, eol = 0;
    for (char c : bytes) lf += c == '\n';
    for (std::size_t k = bytes.find(rt::eol); k != std::string::npos;
         k = bytes.find(rt::eol, k + rt::eol.size()))
      ++eol;
    EXPECT_GT(lf, 0u);
    EXPECT_EQ(eol, lf);
  }
  // The readings of 31 May 13:00 and of the hour ending at midnight, 4 rows later (UTC).
  const int may31 = (31 + 29 + 31 + 30 + 30) * 24;
  EXPECT_FLOAT_EQ(bin.value("strfw\\past.tb0", may31 + 13 + 4, 1), 2.5f);
  EXPECT_FLOAT_EQ(bin.value("strfw\\past.tb0", may31 + 24 + 4, 1), 7.25f);
}

}  // namespace
}  // namespace e2e
