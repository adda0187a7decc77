// What the listener asks the broker for (binding keys, its queue) and the
// check of every announcement against it: the keys are the broker's filter,
// the check is the listener's own.
#include "matching.h"

#include <gtest/gtest.h>

#include <string>

#include "subscription.h"

namespace {

using namespace listener;

// Each station maps to a list of targets, a local file paired with its download root. Both
// stations share one root here, so roots holds a single entry.
listening_set two_provinces() {
  listening_set set;
  // The file name says ON while the province map says AB. That lets EachRefusalSaysWhy tell a
  // lookup in the map from a mere reading of the prefix.
  set.targets["02HA003"] = {{"/w/wsc/20261217/ON_02HA003_daily_hydrometric.csv", "/w/wsc"}};
  set.targets["05BB001"] = {{"/w/wsc/20261217/ON_05BB001_daily_hydrometric.csv", "/w/wsc"}};
  set.province = {{"02HA003", "ON"}, {"05BB001", "AB"}};  // the list's province wins over the prefix
  set.provinces = {"AB", "ON"};
  set.roots = {"/w/wsc"};
  return set;
}

// Builds an announcement with retrieve_path left unset, so the address comes from base_url and
// rel_path. A v03 case has to overwrite format afterwards.
announcement v02(std::string topic, std::string rel, std::string base = "https://datamart.invalid/") {
  announcement a;
  a.format = announcement_format::v02;
  a.topic = std::move(topic);
  a.rel_path = std::move(rel);
  a.base_url = std::move(base);
  return a;
}

// No trailing slash, while the default base_url of v02() has one; the two still have to count as
// the same source.
constexpr const char* kSource = "https://datamart.invalid";
// The words after "post" and the folders of kOnPath spell the same date and place. Changing one
// without the other makes check_announcement refuse with "not the topic".
constexpr const char* kOn = "v02.post.20261217.WXO-DD.hydrometric.csv.ON.daily";
constexpr const char* kOnPath = "20261217/WXO-DD/hydrometric/csv/ON/daily/";

TEST(Subscription, BindsExactlyTheProvincesDailyFoldersAndTheStationListInBothFormats) {
  const auto keys = binding_keys({"AB", "ON"});
  // The vector comparison also fixes the order: v02 before v03, and within each the provinces
  // before the station list. The v03 keys have no "post" word.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "v02.post.*.WXO-DD.hydrometric.csv.AB.daily",
                      "v02.post.*.WXO-DD.hydrometric.csv.ON.daily",
                      "v02.post.*.WXO-DD.hydrometric.doc",
                      "v03.*.WXO-DD.hydrometric.csv.AB.daily",
                      "v03.*.WXO-DD.hydrometric.csv.ON.daily",
                      "v03.*.WXO-DD.hydrometric.doc",
                  }));
  struct topic_case {
    const char* topic;
    bool taken;
  };
  // The refused topics each miss by one thing: hourly for daily, a province not asked for, a word
  // too many at the end, or no date for the * to take.
  for (auto c : {topic_case{kOn, true},
                 topic_case{"v03.20261217.WXO-DD.hydrometric.csv.ON.daily", true},
                 topic_case{"v02.post.20261217.WXO-DD.hydrometric.doc", true},
                 topic_case{"v02.post.20261217.WXO-DD.hydrometric.csv.ON.hourly", false},
                 topic_case{"v02.post.20261217.WXO-DD.hydrometric.csv.BC.daily", false},
                 topic_case{"v02.post.20261217.WXO-DD.hydrometric.csv.ON.daily.x", false},
                 topic_case{"v02.post.WXO-DD.hydrometric.csv.ON.daily", false},
                 topic_case{"v02.post.20261217.WXO-DD.hydrometric.doc.old", false}}) {
    // A topic exchange delivers a message to a queue when at least one of its bindings matches,
    // hence any_of over the keys.
    const bool any = std::any_of(keys.begin(), keys.end(),
                                 [&](const std::string& k) { return topic_matches(k, c.topic); });
    EXPECT_EQ(any, c.taken) << c.topic;
  }
  // A # stands for zero or more words, so it also matches when nothing follows "v02"; a * needs
  // exactly one word, so "v02.*" does not.
  EXPECT_TRUE(topic_matches("v02.#", "v02"));
  EXPECT_TRUE(topic_matches("v02.#.daily", "v02.a.b.daily"));
  EXPECT_FALSE(topic_matches("v02.*", "v02"));
}

TEST(Subscription, TheDefaultQueueIsTheSameForTheSameWatershedsWhateverTheirOrderOrYear) {
  const std::string q = default_queue_name({"/srv/a|_flows.cfg", "/srv/b|_flows.cfg"}, "hydro1");
  // rfind with position 0 can only match at the very start, which makes this a starts-with test.
  EXPECT_EQ(q.rfind("q_anonymous.rillex.hydro1.", 0), 0u) << q;
  // The list is reversed and names /srv/a twice: neither order nor a duplicate may change the
  // name, or a restart with rearranged arguments would leave the old queue and open another.
  EXPECT_EQ(q, default_queue_name({"/srv/b|_flows.cfg", "/srv/a|_flows.cfg", "/srv/a|_flows.cfg"},
                                  "hydro1"));
  // Other watersheds or another second argument must give another name, since consumers on one
  // queue split its messages between them.
  EXPECT_NE(q, default_queue_name({"/srv/a|_flows.cfg"}, "hydro1"));
  EXPECT_NE(q, default_queue_name({"/srv/a|_flows.cfg", "/srv/b|_flows.cfg"}, "hydro2"));
  // The year drops out of the key but the folder stays, so the queue name outlives the change to a
  // new year's configuration.
  EXPECT_EQ(watershed_key("/srv/a/2026_flows.cfg"), watershed_key("/srv/a/2027_flows.cfg"));
  EXPECT_NE(watershed_key("/srv/a/2026_flows.cfg"), watershed_key("/srv/b/2026_flows.cfg"));
}

TEST(Matching, AWatershedStationsFileUnderItsProvinceIsTakenAndTheStationList) {
  const listening_set set = two_provinces();
  std::string station, refusal;
  auto f = check_announcement(v02(kOn, std::string(kOnPath) + "ON_02HA003_daily_hydrometric.csv"),
                              kSource, set, station, refusal);
  // ASSERT rather than EXPECT, because f is dereferenced below; refusal is filled by the call and
  // explains a failure.
  ASSERT_TRUE(f) << refusal;
  EXPECT_EQ(f->station, "02HA003");
  EXPECT_EQ(f->date, "20261217");
  EXPECT_EQ(f->address, std::string("https://datamart.invalid/") + kOnPath +
                            "ON_02HA003_daily_hydrometric.csv");

  // The v03 path starts with a slash, unlike the v02 one, and is accepted all the same.
  announcement v3 = v02("v03.20261217.WXO-DD.hydrometric.doc",
                        "/20261217/WXO-DD/hydrometric/doc/hydrometric_StationList.csv");
  v3.format = announcement_format::v03;
  f = check_announcement(v3, kSource, set, station, refusal);
  ASSERT_TRUE(f) << refusal;
  EXPECT_TRUE(f->station_list);

  // A path to fetch from instead, of the same file and under the source.
  announcement r = v02(kOn, std::string(kOnPath) + "ON_02HA003_daily_hydrometric.csv");
  // The folder "mirror" does not agree with the topic, yet this passes: rel_path is what has to
  // match the topic, while retrieve_path must keep the file name and replaces rel_path in the
  // address.
  r.retrieve_path = "mirror/ON_02HA003_daily_hydrometric.csv";
  f = check_announcement(r, kSource, set, station, refusal);
  ASSERT_TRUE(f) << refusal;
  EXPECT_EQ(f->address, "https://datamart.invalid/mirror/ON_02HA003_daily_hydrometric.csv");
}

TEST(Matching, EachRefusalSaysWhy) {
  const listening_set set = two_provinces();
  // As a std::string it can be appended to kOnPath directly; where a literal follows instead,
  // kOnPath is wrapped first, since two char pointers cannot be added.
  const std::string file = "ON_02HA003_daily_hydrometric.csv";
  struct refused_case {
    const char* name;
    announcement a;
    const char* reason;
  };
  announcement other_file = v02(kOn, kOnPath + file);
  // 05BB001 is itself a watershed station, so the refusal has to come from the two paths naming
  // different files, not from an unknown station.
  other_file.retrieve_path = "x/ON_05BB001_daily_hydrometric.csv";
  announcement climbing_retrieve = v02(kOn, kOnPath + file);
  // The file name stays the same, which leaves the climb as the only thing wrong.
  climbing_retrieve.retrieve_path = "../" + file;
  const refused_case cases[] = {
      {"another host", v02(kOn, kOnPath + file, "https://evil.example.org/"), "not under the source"},
      {"a host that begins like the source", v02(kOn, kOnPath + file, "https://datamart.invalid.evil/"),
       "not under the source"},
      {"http for https", v02(kOn, kOnPath + file, "http://datamart.invalid/"), "not under the source"},
      {"a base that climbs", v02(kOn, kOnPath + file, "https://datamart.invalid/a/../"),
       "not under the source"},
      {"a path that climbs", v02(kOn, "20261217/WXO-DD/hydrometric/csv/ON/daily/../daily/" + file),
       "climbs"},
      {"an encoded climb", v02(kOn, "20261217/WXO-DD/hydrometric/csv/ON/daily/%2e%2e/" + file), "climbs"},
      {"the path of another folder than its topic",
       v02(kOn, "20261217/WXO-DD/hydrometric/csv/ON/hourly/" + file), "not the topic"},
      {"the topic of another date",
       v02("v02.post.20261216.WXO-DD.hydrometric.csv.ON.daily", kOnPath + file), "not the topic"},
      {"an hourly file", v02("v02.post.20261217.WXO-DD.hydrometric.csv.ON.hourly",
                             "20261217/WXO-DD/hydrometric/csv/ON/hourly/" + file),
       "not a daily hydrometric file"},
      {"a station of another province's folder",
       v02(kOn, std::string(kOnPath) + "AB_05BB001_daily_hydrometric.csv"), "not a station's file"},
      {"a station published under another province",
       v02(kOn, std::string(kOnPath) + "ON_05BB001_daily_hydrometric.csv"), "published under AB"},
      {"no watershed station", v02(kOn, std::string(kOnPath) + "ON_02HA999_daily_hydrometric.csv"),
       "not a watershed station"},
      {"not a station number", v02(kOn, std::string(kOnPath) + "ON_02ha003_daily_hydrometric.csv"),
       "not a station's file"},
      {"another name", v02(kOn, std::string(kOnPath) + "ON_02HA003_hourly_hydrometric.csv"),
       "not a daily hydrometric file's name"},
      {"another document", v02("v02.post.20261217.WXO-DD.hydrometric.doc",
                               "20261217/WXO-DD/hydrometric/doc/readme.txt"), "not the station list"},
      {"a retrieve path of another file", other_file, "names another file"},
      {"a retrieve path that climbs", climbing_retrieve, "climbs"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that the reason of one case cannot satisfy the next.
    std::string station, refusal;
    EXPECT_FALSE(check_announcement(c.a, kSource, set, station, refusal)) << c.name;
    // Only a fragment of the message is compared, which leaves its wording free around it. Several
    // cases share a fragment, such as "climbs", so c.name tells which one failed.
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
  }
}

}  // namespace
