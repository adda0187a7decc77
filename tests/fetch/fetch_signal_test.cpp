// rillex-fetch run in-process (as the daily job runs it): a SIGTERM while it
// works makes run() return its own status with the summary written, instead
// of ending the process, and the caller's handler is back afterwards.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "fetch_run.h"
#include "loopback_server.h"
#include "transfer.h"
#include "workdir.h"

namespace {

namespace fs = std::filesystem;

// Atomic because the signal may be handled on whichever thread the system picks, while the test
// reads the flag on its own.
std::atomic<bool> callers_handler_called{false};
extern "C" void callers_handler(int) {
  callers_handler_called = true;
}

// Restores the folder when the scope ends. The unnamed namespace keeps this type apart from others
// of the same name in the test program.
struct cwd_guard {
  fs::path old = fs::current_path();
  explicit cwd_guard(const fs::path& p) { fs::current_path(p); }
  ~cwd_guard() { fs::current_path(old); }
};

TEST(FetchSignal, SigtermEndsTheRunWithItsStatusAndPutsTheCallersHandlerBack) {
  fetch::transfer_init();
  // The answer announces 5000 bytes, sends 100 and then falls silent for the route's default pause
  // of 20 seconds. The run is therefore still waiting for this download when the signal comes.
  loopback::server server({{"/today/hydrometric/doc/hydrometric_StationList.csv",
                            loopback::behaviour::stall,
                            200,
                            {},
                            std::string(5000, 'x'),
                            100}});
  e2e::workdir w;
  w.file("flow_station_list.xyz", "1.0 2.0 08MF005\n1.0 2.0 08MF006\n");
  w.file("strfw/wsc_data/rating_curve_coefficients.txt", "station c5 c4 c3 c2 c1\n");
  const rt::clock_reading today = e2e::at(2026, 12, 17, 6, 45);
  w.file("2026_flows.cfg",
         "Projection     LATLONG\nEllipsoid      WGS84\nDeltaT         1\n"
         ":outputFile   strfw\\20260101_str.tb0\n..\\..\\wsc\\20261201\\BC_\n");

  struct sigaction callers {
  }, seen{};
  callers.sa_handler = callers_handler;
  sigemptyset(&callers.sa_mask);
  struct sigaction before {};
  // Installs the handler a caller would have and keeps the test program's own in before, to be
  // restored at the end.
  sigaction(SIGTERM, &callers, &before);
  // Waits until the server has counted a request, which shows that the run is at work. A signal
  // sent earlier could reach the caller's handler instead and fail the test. After 10 seconds it
  // is sent anyway, so the thread always ends and can be joined.
  std::thread killer([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.all_requests() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(getpid(), SIGTERM);
  });
  std::ostringstream out, err;
  int status;
  {
    cwd_guard in(w.work());
    status =
        fetch::run({"2026_flows.cfg", "--source", server.url("")}, out, err, [=] { return today; });
  }
  killer.join();
  // One call does two things: it restores the test program's handler and reports in seen the one
  // that run() left installed.
  sigaction(SIGTERM, &before, &seen);
  EXPECT_EQ(status, fetch::status_stopped) << out.str() << err.str();
  EXPECT_EQ(seen.sa_handler, callers_handler) << "the caller's handler was not put back";
  // The run must take the signal itself: a call here would mean it was passed on, or came while
  // the run's handler was not in place.
  EXPECT_FALSE(callers_handler_called);
  EXPECT_EQ(out.str().rfind("fetched 0 of 2 stations into ", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("  08MF006  not asked for: the run was stopped"), std::string::npos);
  // The iterator throws if the folder does not exist, so this also requires that the run had made
  // it before it was stopped.
  for (const auto& e : fs::recursive_directory_iterator(w.work() / ".." / ".." / "wsc"))
    EXPECT_NE(e.path().extension(), ".part") << e.path();
}

}  // namespace
#endif
