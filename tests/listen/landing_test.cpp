// The stages after the check against a loopback server: a file landed only
// when it is the announced one (its checksum, its size, the body rules of the
// morning fetch), under every name that needs it; a landed copy of the
// announced checksum not fetched again; the log's line; the rule of
// acknowledgement.
#include "landing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "checksum.h"
#include "handling.h"
#include "listen_log.h"
#include "../fetch/loopback_server.h"
#include "runtime/stop_signals.h"
#include "workdir.h"

namespace {

using namespace listener;
namespace fs = std::filesystem;

const std::string kBody =
    "ID,Date,Water Level / Niveau d'eau (m),Discharge / Debit (cms)\n"
    "02HA003,2026-12-17T00:00:00-05:00,1.5,20\n";

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string md5_of(const std::string& s) {
  checksum c(checksum_method::md5);
  c.take(s);
  return c.finish();
}

struct fixture {
  rt::stop_signals signals;  // as in a run: no stop left over from another test
  e2e::workdir w;
  fs::path a = w.root() / "wsc" / "20261217", b = w.root() / "own" / "20261217";
  std::vector<landing_target> targets{
      {(a / "ON_02HA003_daily_hydrometric.csv").string(), (w.root() / "wsc").string()},
      {(b / "ON_02HA003_daily_hydrometric.csv").string(), (w.root() / "own").string()}};
  announced_file file;
  announcement announced;
  fixture() {
    file.station = "02HA003";
    announced.method = checksum_method::md5;
    announced.digest = md5_of(kBody);
    announced.size = kBody.size();
  }
  fetch::fetch_timing timing{.retry_waits = {}};  // no retries: each ending at once
  fetch::transfer_options options;
  landing land(loopback::server& s) {
    file.address = s.url("/f.csv");
    return land_from();
  }
  landing land_from() {
    auto session = fetch::make_transfer_session(options);
    return fetch_and_land({*session, timing, options}, file, announced, targets);
  }
  std::size_t files_in(const fs::path& folder) const {
    std::error_code ec;
    return fs::exists(folder) ? std::distance(fs::directory_iterator(folder), {}) : 0;
  }
};

TEST(Landing, TheAnnouncedFileLandsUnderEveryNameAndIsNotFetchedAgain) {
  fetch::transfer_init();
  fixture f;
  loopback::server s({{"/f.csv", loopback::behaviour::answer, 200, {}, kBody}});
  const landing l = f.land(s);
  ASSERT_EQ(l.end, landing_end::landed) << l.words;
  EXPECT_EQ(l.bytes, kBody.size());
  EXPECT_EQ(text_of(f.targets[0].file), kBody);
  EXPECT_EQ(text_of(f.targets[1].file), kBody);
  EXPECT_EQ(s.requests("/f.csv"), 1);
  EXPECT_EQ(f.files_in(f.a), 1u);  // no temporary left beside it

  EXPECT_TRUE(targets_needing(f.targets, f.announced).empty());
  announcement newer = f.announced;
  newer.digest = md5_of("another");
  EXPECT_EQ(targets_needing(f.targets, newer).size(), 2u);
  announcement unchecked = f.announced;
  unchecked.method = checksum_method::none;
  EXPECT_EQ(targets_needing(f.targets, unchecked).size(), 2u);
}

TEST(Landing, AFileThatIsNotTheAnnouncedOneIsRefusedAndTheEarlierFileKept) {
  fetch::transfer_init();
  struct refused_case {
    const char* name;
    std::string served;
    std::function<void(announcement&)> announce;
    const char* reason;
  };
  const refused_case cases[] = {
      {"another checksum", kBody, [](announcement& a) { a.digest = md5_of("x"); }, "checksum"},
      {"another sha512", kBody,
       [](announcement& a) {
         a.method = checksum_method::sha512;
         a.digest = std::string(64, 'x');
       },
       "sha512 checksum"},
      {"another size", kBody, [](announcement& a) { a.size = 3; }, "not the announced 3"},
      {"an HTML page", "<html>busy</html>\n", [](announcement& a) { a.method = checksum_method::none; },
       "refused"},
      {"another station inside", "ID,Date,x\n05BB001,2026-12-17,1\n",
       [](announcement& a) { a.method = checksum_method::none; }, "refused"},
  };
  for (const auto& c : cases) {
    fixture f;
    f.w.file("../../wsc/20261217/ON_02HA003_daily_hydrometric.csv", "earlier\n");
    c.announce(f.announced);
    f.announced.size = c.name == std::string("another size") ? f.announced.size : std::nullopt;
    loopback::server s({{"/f.csv", loopback::behaviour::answer, 200, {}, c.served}});
    const landing l = f.land(s);
    EXPECT_EQ(l.end, landing_end::refused) << c.name;
    EXPECT_NE(l.words.find(c.reason), std::string::npos) << c.name << ": " << l.words;
    EXPECT_EQ(f.w.read("../../wsc/20261217/ON_02HA003_daily_hydrometric.csv"), "earlier\n") << c.name;
    EXPECT_FALSE(fs::exists(f.targets[1].file)) << c.name;
    EXPECT_EQ(f.files_in(f.a), 1u) << c.name;
  }
}

TEST(Landing, NotYetServedAndUnreachableAreTheirOwnEndings) {
  fetch::transfer_init();
  fixture f;
  {
    loopback::server s({{"/f.csv", loopback::behaviour::answer, 404, {}, "no"}});
    EXPECT_EQ(f.land(s).end, landing_end::not_found);
  }
  {
    loopback::server s({{"/f.csv", loopback::behaviour::answer, 503, {}, "busy"}});
    EXPECT_EQ(f.land(s).end, landing_end::failed);
  }
  loopback::closed_port closed;
  f.file.address = "http://127.0.0.1:" + std::to_string(closed.port()) + "/f.csv";
  EXPECT_EQ(f.land_from().end, landing_end::failed);
  EXPECT_EQ(f.files_in(f.a), 0u);
}

TEST(Handling, OnlyAFinalOutcomeIsAcknowledged) {
  struct ack_case {
    outcome o;
    bool ack;
  };
  for (auto c : {ack_case{outcome::landed, true}, ack_case{outcome::already_landed, true},
                 ack_case{outcome::refused, true}, ack_case{outcome::not_ours, true},
                 ack_case{outcome::nothing_to_do, true}, ack_case{outcome::failed, true},
                 ack_case{outcome::retry_later, false}, ack_case{outcome::stopped, false}})
    EXPECT_EQ(acknowledged(c.o), c.ack) << outcome_word(c.o);
}

TEST(Handling, TheLogLineSaysWhenWhatFromWhereAndHowLateWithTheNetworksTextShown) {
  handled h;
  h.end = outcome::landed;
  h.words = "landed";
  h.station = "02HA003";
  h.address = "https://datamart.invalid/x/ON_02HA003_daily_hydrometric.csv";
  h.bytes = 2048;
  h.seconds = 73.26;
  EXPECT_EQ(log_line(e2e::at(2026, 12, 17, 3, 21, 5), h),
            "2026-12-17 03:21:05\t02HA003\thttps://datamart.invalid/x/"
            "ON_02HA003_daily_hydrometric.csv\tlanded\t2048\t73.3");
  h.words = "refused: bad\tthing\x1b[31m";
  h.seconds.reset();
  h.bytes = 0;
  h.address = "-";
  EXPECT_EQ(log_line(e2e::at(2026, 12, 17, 3, 21, 5), h),
            "2026-12-17 03:21:05\t02HA003\t-\trefused: bad\\x09thing\\x1B[31m\t0\t-");
}

}  // namespace
