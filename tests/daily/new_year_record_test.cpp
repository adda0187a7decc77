// rillex_new_year.txt: its one writer and one reader agree, and a line cut
// short or of another kind is passed over.
#include "new_year_record.h"

#include <gtest/gtest.h>

#include "workdir.h"

namespace {

using daily::new_year_record;
using kind = daily::new_year_record::kind;

// Writer and reader are checked against each other field by field, so a field added to the record
// needs its own comparison here.
TEST(NewYearRecord, WhatIsWrittenIsReadBack) {
  const new_year_record records[] = {
      {"2027-01-02 06:45:00", "2026_flows.cfg", kind::closed, "..\\..\\wsc\\20270102\\ON_",
       {"08MF005", "05BB001"}},
      {"2027-02-01 06:45:00", "2026_flows.cfg", kind::left, "-", {"08GAX43"}},
      // A close whose downloads were all gone: no station, and still a close.
      {"2027-01-03 06:45:00", "2026_flows.cfg", kind::closed, "..\\..\\wsc\\20270103\\ON_", {}},
  };
  for (const new_year_record& r : records) {
    const std::string line = daily::line_of(r);
    // The reader must also accept a line that still has the CR of a CRLF file, without letting it
    // stick to the last station.
    for (const std::string& text : {line, line + "\r"}) {
      const auto back = daily::record_of(text);
      ASSERT_TRUE(back) << text;
      EXPECT_EQ(back->stamp, r.stamp);
      EXPECT_EQ(back->configuration, r.configuration);
      EXPECT_EQ(back->what, r.what);
      EXPECT_EQ(back->entry, r.entry);
      EXPECT_EQ(back->stations, r.stations);
    }
  }
  // The round trip would still pass if writer and reader changed together, so the layout is pinned
  // here: tabs between the five fields, blanks between stations.
  EXPECT_EQ(daily::line_of(records[0]),
            "2027-01-02 06:45:00\t2026_flows.cfg\tclosed\t..\\..\\wsc\\20270102\\ON_\t08MF005 "
            "05BB001");
}

TEST(NewYearRecord, ALineCutShortOrOfAnotherKindIsPassedOver) {
  const std::string whole = daily::line_of(
      {"2027-01-02 06:45:00", "2026_flows.cfg", kind::closed, "..\\..\\wsc\\20270102\\ON_", {"A"}});
  // The cuts leave nothing, the bare date, a kind shortened to "cl", and four whole fields without
  // the last tab. The last one must fail although a record with no station is valid, so the two
  // have to stay distinguishable.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, whole.find("\tclosed") + 3,
                          whole.rfind('\t')})
    EXPECT_FALSE(daily::record_of(whole.substr(0, cut))) << whole.substr(0, cut);
  // All five fields are present here; the unknown kind alone makes the line fail.
  EXPECT_FALSE(daily::record_of("2027-01-02 06:45:00\t2026_flows.cfg\topened\t-\tA"));
}

// Entries and stations are collected as sets over all closes of the named configuration, so
// station B, closed twice, counts once.
TEST(NewYearRecord, TheClosesOfOneConfigurationAddUp) {
  e2e::workdir w;
  // line_of gives no line end, so it is added here.
  const auto line = [](const char* cfg, kind k, const char* entry, std::vector<std::string> st) {
    return daily::line_of({"2027-01-02 06:45:00", cfg, k, entry, std::move(st)}) + "\n";
  };
  // The third line breaks off inside the configuration name. The closes after it must still be
  // found.
  w.file("rillex_new_year.txt",
         line("2026_flows.cfg", kind::closed, "E1", {"A", "B"}) +
             line("2026_other.cfg", kind::left, "-", {"C"}) + "2027-01-03 06:45:00\t2026_fl\n" +
             line("2026_flows.cfg", kind::closed, "E2", {"B", "C"}) +
             line("2026_flows.cfg", kind::closed, "E3", {}));
  // closes_of and append_records are given no folder and work on the file in the current one, so
  // the guard has to live until the last call.
  e2e::cwd_guard in(w.work());
  const daily::closes_record c = daily::closes_of("2026_flows.cfg");
  EXPECT_EQ(c.entries, (std::set<std::string>{"E1", "E2", "E3"}));
  EXPECT_EQ(c.stations, (std::set<std::string>{"A", "B", "C"}));
  EXPECT_FALSE(c.left);
  EXPECT_TRUE(daily::closes_of("2026_other.cfg").left);
  // Appended after what is there.
  ASSERT_TRUE(daily::append_records({{"2027-02-01 06:45:00", "2026_flows.cfg", kind::left, "-",
                                      {"D"}}}));
  EXPECT_TRUE(daily::closes_of("2026_flows.cfg").left);
  // The appended "left" record sets the flag without adding its "-" to the entries, and the three
  // earlier closes are still there.
  EXPECT_EQ(daily::closes_of("2026_flows.cfg").entries.size(), 3u);
}

}  // namespace
