// rillex-daily in-process: a signal between its steps ends the job there.
#include "daily_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "workdir.h"

namespace {

TEST(DailyRun, ASignalEndsTheJobBeforeTheNextStep) {
  e2e::workdir w;
  w.file("flow_station_list.xyz", "-80.5 45.2 08MF005\n");
  w.file("2026_flows.cfg",
         "Projection LATLONG\nEllipsoid WGS84\nDeltaT 1\n:outputFile strfw\\20260101_str.tb0\n..\\..\\wsc\\20260101\\ON_\n");
  w.file("strfw/wsc_data/rating_curve_coefficients.txt", "station c1\n");
  std::ostringstream out, err;
  bool raised = false;
  // SIGTERM comes while the job finds its configuration (its first reading of the clock).
  auto clock = [&] {
    if (!raised) {
      raised = true;
      std::raise(SIGTERM);
    }
    return e2e::at(2027, 1, 2);
  };
  int status = 0;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(w.work());
  status = daily::run({"2026_flows.cfg", "--source", "http://127.0.0.1:9"}, out, err, clock);
  std::filesystem::current_path(before);
  EXPECT_EQ(status, daily::status_stopped) << out.str() << err.str();
  EXPECT_NE(out.str().find("stopped by SIGTERM"), std::string::npos) << out.str();
  // The configuration of the day was written before; nothing was fetched, closed or converted.
  EXPECT_TRUE(w.exists("2027_flows.cfg"));
  EXPECT_FALSE(w.exists("strfw/20270101_str.tb0"));
  EXPECT_EQ(out.str().find("fetched"), std::string::npos) << out.str();
  // The handler before the job is back: a SIGTERM now would end the test program.
  EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
}

}  // namespace
