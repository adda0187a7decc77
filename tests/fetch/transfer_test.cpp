// The transfer back end of this build (libcurl on Linux, WinHTTP on Windows,
// run under Wine) against the loopback server: what reaches the sink, the
// status and headers reported, redirects left alone, and each fault mapped
// to its transfer_error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "loopback_server.h"
#include "transfer.h"

namespace {

using fetch::transfer_error;
using loopback::behaviour;

// A body large enough to take many reads, each line different so that a
// piece lost, doubled or reordered shows.
std::string station_body() {
  std::string s = "ID,Date,Water Level / Niveau d'eau (m)\n";
  for (int i = 0; s.size() < 300000; ++i)
    s += "08MF005,2026-12-17T" + std::to_string(i) + ",1.23" + std::to_string(i % 10) + "\n";
  return s;
}

const std::string& station() {
  static const std::string body = station_body();
  return body;
}

std::vector<std::pair<std::string, std::string>> many_headers() {
  std::vector<std::pair<std::string, std::string>> h;
  for (int i = 0; i < 5000; ++i) h.emplace_back("X-Filler-" + std::to_string(i), "0123456789");
  return h;
}

std::vector<loopback::route> routes() {
  return {
      {"/station.csv", behaviour::answer, 200, {}, station()},
      {"/missing", behaviour::answer, 404, {}, "<html>not here</html>"},
      {"/busy", behaviour::answer, 503, {{"Retry-After", "7"}}, "busy, come back"},
      {"/moved", behaviour::answer, 302, {{"Location", "/station.csv"}}, "moved"},
      {"/cut", behaviour::cut_short, 200, {}, station().substr(0, 1000), 100},
      {"/chunked", behaviour::chunked, 200, {}, station().substr(0, 5000)},
      {"/chunked-cut", behaviour::chunked, 200, {}, station().substr(0, 5000), 3000},
      {"/close", behaviour::close},
      {"/stall", behaviour::stall, 200, {}, station().substr(0, 10000), 500},
      {"/trickle",
       behaviour::trickle,
       200,
       {},
       station().substr(0, 200),
       0,
       std::chrono::milliseconds(100)},
      {"/silent", behaviour::silent},
      {"/endless", behaviour::endless, 200, {}, station().substr(0, 4096)},
      {"/endless-announced",
       behaviour::endless,
       200,
       {{"Content-Length", "50000000000"}},
       station().substr(0, 4096)},
      {"/endless-busy", behaviour::endless, 503, {}, std::string(4096, 'b')},
      {"/long-header", behaviour::answer, 200, {{"X-Long", std::string(1 << 20, 'x')}}, "x"},
      {"/many-headers", behaviour::answer, 200, many_headers(), "x"},
  };
}

fetch::transfer_options options() {
  fetch::transfer_options o;
  o.user_agent = "rillex-fetch/test";
  o.connect_timeout_s = 5;
  o.low_speed_time_s = 5;
  return o;
}

struct fetched {
  fetch::transfer_result result;
  std::string body;  // what the sink received
  double seconds = 0;
};

fetched get(fetch::transfer_session& session, const std::string& url) {
  fetched f;
  const auto start = std::chrono::steady_clock::now();
  f.result = session.get(url, [&](std::string_view piece) {
    f.body.append(piece);
    return true;
  });
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return f;
}

class TransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fetch::transfer_init(); }
  loopback::server server{routes()};
};

struct answer_case {
  const char* name;
  const char* path;
  transfer_error error;
  int status;
  std::string body;  // what the sink must have received, whole
  std::string location = {};
  std::string retry_after = {};
  // Wine's WinHTTP takes the end of the connection inside a chunked body for
  // its end, and shows no last chunk through its API: such a case is
  // skipped under Wine (and checked on Windows itself).
  bool not_under_wine = false;
};

bool under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// Test names in ctest say the case, not its bytes.
void PrintTo(const answer_case& c, std::ostream* os) {
  *os << c.name;
}

class TransferAnswers : public TransferTest, public ::testing::WithParamInterface<answer_case> {};

TEST_P(TransferAnswers, ReportsTheAnswerAndHandsOnlyA200BodyToTheSink) {
  const answer_case& c = GetParam();
  if (c.not_under_wine && under_wine())
    GTEST_SKIP() << "Wine's WinHTTP reports a chunked body cut short as complete";
  auto session = fetch::make_transfer_session(options());
  fetched f = get(*session, server.url(c.path));
  EXPECT_EQ(f.result.error, c.error) << f.result.message;
  EXPECT_EQ(f.result.status, c.status);
  // Sizes first: a body of 300 KB is no message.
  EXPECT_EQ(f.body.size(), c.body.size());
  EXPECT_TRUE(f.body == c.body) << "the sink did not receive the body sent";
  EXPECT_EQ(f.result.bytes, f.body.size());
  EXPECT_EQ(f.result.location, c.location);
  EXPECT_EQ(f.result.retry_after, c.retry_after);
  if (c.error != transfer_error::none) {
    EXPECT_FALSE(f.result.message.empty());
  }
  // One request, to the address given: no redirect followed, no retry.
  EXPECT_EQ(server.all_requests(), 1);
  EXPECT_EQ(server.requests(c.path), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , TransferAnswers,
    ::testing::Values(
        answer_case{"Ok", "/station.csv", transfer_error::none, 200, station()},
        answer_case{"NotFound", "/missing", transfer_error::none, 404, ""},
        answer_case{"Unavailable", "/busy", transfer_error::none, 503, "", "", "7"},
        answer_case{"Redirect", "/moved", transfer_error::none, 302, "", "/station.csv"},
        answer_case{"CutShort", "/cut", transfer_error::cut_short, 200, station().substr(0, 100)},
        answer_case{"Chunked", "/chunked", transfer_error::none, 200, station().substr(0, 5000)},
        answer_case{"ChunkedCutShort", "/chunked-cut", transfer_error::cut_short, 200,
                    station().substr(0, 3000), "", "", true},
        answer_case{"ClosedWithoutAnswer", "/close", transfer_error::cannot_connect, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A body that stops, and one that comes a byte at a time (which a receive
// time-out alone never ends), are both abandoned after the low-speed time.
TEST_F(TransferTest, SlowBodiesAreAbandonedAfterTheLowSpeedTime) {
  for (const char* path : {"/stall", "/trickle"}) {
    SCOPED_TRACE(path);
    auto o = options();
    o.low_speed_time_s = 2;
    auto session = fetch::make_transfer_session(o);
    fetched f = get(*session, server.url(path));
    EXPECT_EQ(f.result.error, transfer_error::too_slow) << f.result.message;
    EXPECT_EQ(f.result.status, 200);
    EXPECT_GE(f.seconds, 1.0);
    EXPECT_LT(f.seconds, 12.0);  // the answer takes 20 s
  }
}

TEST_F(TransferTest, NothingListeningCannotConnect) {
  loopback::closed_port closed;
  auto session = fetch::make_transfer_session(options());
  fetched f = get(*session, "http://127.0.0.1:" + std::to_string(closed.port()) + "/station.csv");
  EXPECT_EQ(f.result.error, transfer_error::cannot_connect) << f.result.message;
  EXPECT_EQ(f.result.status, 0);
  EXPECT_FALSE(f.result.message.empty());
}

// A refusing sink ends the transfer at once, and the session still serves
// the next get (the abandoned connection is not handed out again).
TEST_F(TransferTest, ARefusingSinkEndsTheTransfer) {
  auto session = fetch::make_transfer_session(options());
  int calls = 0;
  auto r = session->get(server.url("/station.csv"), [&](std::string_view) {
    ++calls;
    return false;
  });
  EXPECT_EQ(r.error, transfer_error::sink_refused) << r.message;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(calls, 1);

  fetched again = get(*session, server.url("/station.csv"));
  EXPECT_EQ(again.result.error, transfer_error::none) << again.result.message;
  EXPECT_TRUE(again.body == station()) << again.body.size() << " bytes";
}

// Gets one after the other on a session share one connection, a dropped
// 404 body included, and say who asks.
TEST_F(TransferTest, ASessionReusesItsConnection) {
  auto session = fetch::make_transfer_session(options());
  for (const char* path : {"/station.csv", "/missing", "/chunked", "/station.csv"}) {
    SCOPED_TRACE(path);
    fetched f = get(*session, server.url(path));
    EXPECT_EQ(f.result.error, transfer_error::none) << f.result.message;
  }
  EXPECT_EQ(server.all_requests(), 4);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.last_header("User-Agent"), "rillex-fetch/test");
}

// Every answer is bounded: a server that takes the request and says
// nothing, bodies that never end (a 200 with or without a length, an error
// answer), headers without end, and a transfer past its deadline each end
// soon, named for what they are.
TEST_F(TransferTest, EveryAnswerIsBounded) {
  struct bound_case {
    const char* path;
    transfer_error error;
    int status;
  };
  const bound_case cases[] = {
      {"/silent", transfer_error::no_answer, 0},
      {"/endless", transfer_error::body_too_large, 200},
      {"/endless-announced", transfer_error::body_too_large, 200},
      {"/endless-busy", transfer_error::none, 503},
      {"/long-header", transfer_error::headers_too_large, 0},
      {"/many-headers", transfer_error::headers_too_large, 0},
      {"/trickle", transfer_error::deadline, 200},
  };
  auto o = options();
  o.answer_timeout_s = 1;
  o.deadline_s = 2;
  o.max_body_bytes = 100000;
  // One session throughout, its connection kept from a first whole answer.
  auto session = fetch::make_transfer_session(o);
  ASSERT_EQ(get(*session, server.url("/chunked")).result.error, transfer_error::none);
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.path);
    // Wine's WinHTTP cuts a header line to a length of its own and reads on.
    if (under_wine() && std::string(c.path) == "/long-header") continue;
    fetched f = get(*session, server.url(c.path));
    EXPECT_EQ(f.result.error, c.error) << f.result.message;
    if (c.status != 0) {
      EXPECT_EQ(f.result.status, c.status);
    }
    EXPECT_LE(f.body.size(), o.max_body_bytes);
    EXPECT_LT(f.seconds, 6.0);
  }
}

// The stop flag (set by a signal) ends a transfer that is waiting for data.
TEST_F(TransferTest, TheStopFlagEndsATransferAtOnce) {
  std::atomic<bool> stop{false};
  auto o = options();
  o.stop = &stop;
  auto session = fetch::make_transfer_session(o);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  fetched f = get(*session, server.url("/stall"));
  setter.join();
  EXPECT_EQ(f.result.error, transfer_error::stopped) << f.result.message;
  // Wine's WinHTTP does not end a waiting call when its handle is closed:
  // there the stop takes effect when the receive time-out (5 s) ends it.
  EXPECT_LT(f.seconds, under_wine() ? 8.0 : 3.0);  // the stall lasts 20 s
}

TEST_F(TransferTest, ACaFileMustHoldAPemCertificate) {
  EXPECT_NE(fetch::check_ca_file(RILLEX_SOURCE_DIR "/CMakeLists.txt").find("no PEM certificate"),
            std::string::npos);
  EXPECT_NE(fetch::check_ca_file(RILLEX_SOURCE_DIR "/no/such/ca.pem").find("cannot read"),
            std::string::npos);
}

#ifdef _WIN32
// The CAs of a CA file are read when the session is made: a file that cannot
// be used stops every get before it reaches the network, in words that name it.
TEST_F(TransferTest, AnUnusableCaFileStopsEveryGet) {
  for (const char* file : {"Z:\\no\\such\\ca.pem", RILLEX_SOURCE_DIR "/CMakeLists.txt"}) {
    SCOPED_TRACE(file);
    auto o = options();
    o.ca_file = file;
    auto session = fetch::make_transfer_session(o);
    fetched f = get(*session, server.url("/station.csv"));
    EXPECT_EQ(f.result.error, transfer_error::other);
    EXPECT_NE(f.result.message.find(file), std::string::npos) << f.result.message;
  }
  EXPECT_EQ(server.all_requests(), 0);
}
#endif

}  // namespace
