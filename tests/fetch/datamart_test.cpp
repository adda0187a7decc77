// The Datamart's side of rillex-fetch: which station numbers and provinces
// may go into an address, the addresses, the station list, and the check of
// a download's body however its pieces arrive.
#include "datamart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using fetch::body_check;

// A number has seven characters with capital letters. 08MF005 and 08GAX43 both pass, so the fifth
// character may be a letter or a digit. One character fewer or more, lower case, or a path or
// escape character is refused.
TEST(Datamart, OnlyRealStationNumbersAndProvincesGoIntoAnAddress) {
  struct id_case {
    const char* id;
    bool ok;
  };
  for (auto c : {id_case{"08MF005", true}, id_case{"08GAX43", true}, id_case{"02YA002", true},
                 id_case{"8MF005", false}, id_case{"08MF0055", false}, id_case{"08mf005", false},
                 id_case{"08MF/..", false}, id_case{"..\\..\\x", false}, id_case{"08M 005", false},
                 id_case{"", false}, id_case{"08MF00%", false}}) {
    EXPECT_EQ(fetch::is_station_number(c.id), c.ok) << c.id;
  }
  for (const char* p :
       {"AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT"})
    EXPECT_TRUE(fetch::is_province(p)) << p;
  // Provinces must match one of the codes above exactly, in case and length.
  for (const char* p : {"", "on", "XX", "ONT", "O", "../"})
    EXPECT_FALSE(fetch::is_province(p)) << p;
}

// The order of the result is the order of preference: the undated tree first, then the first date
// given, then the second. The slash at the end of the base must not be doubled, and the dated
// trees have a WXO-DD folder that the undated one lacks.
TEST(Datamart, AddressesTryTodayThenTheDatedTreesOfTodayAndYesterday) {
  auto a = fetch::datamart_addresses("https://127.0.0.1:8443/",
                                     fetch::download_path("BC", "08MF005"), "20261217", "20261216");
  EXPECT_EQ(
      a,
      (std::vector<std::string>{
          "https://127.0.0.1:8443/today/hydrometric/csv/BC/daily/BC_08MF005_daily_hydrometric.csv",
          "https://127.0.0.1:8443/20261217/WXO-DD/hydrometric/csv/BC/daily/"
          "BC_08MF005_daily_hydrometric.csv",
          "https://127.0.0.1:8443/20261216/WXO-DD/hydrometric/csv/BC/daily/"
          "BC_08MF005_daily_hydrometric.csv"}));
  // Only the first address is looked at, and it holds no date, so "a" and "b" can stand in for the
  // dates.
  EXPECT_EQ(
      fetch::datamart_addresses("http://127.0.0.1:8080", fetch::station_list_path, "a", "b")[0],
      "http://127.0.0.1:8080/today/hydrometric/doc/hydrometric_StationList.csv");
}

// The province is the fifth field, and it is found only if commas and doubled quotes inside a
// quoted name do not split it. A byte order mark before the header, a blank line and a last line
// without an end must not matter.
TEST(Datamart, StationListGivesEveryCheckedStationItsProvince) {
  const std::string text =
      "\xEF\xBB\xBFID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone / Fuseau horaire\r\n"
      "08MF005,\"FRASER RIVER AT HOPE\",49.38,-121.45,BC,UTC-08:00\r\n"
      "05BB001,\"BOW RIVER AT BANFF, \"\"TOWN\"\", AB\",51.17,-115.57,AB,UTC-07:00\r\n"
      "\r\n"
      "08GAX43,\"NAME\",49,-122,BC,UTC-08:00\r\n"
      "../../x,\"BAD NUMBER\",1,2,ON,UTC-05:00\r\n"
      "02YA002,\"BAD PROVINCE\",1,2,XX,UTC-03:30\r\n"
      "01AD003,\"SHORT LINE\"\r\n"
      "01AF007,\"LAST, NO LINE END\",47,-68,NB,UTC-04:00";
  fetch::station_list list = fetch::read_station_list(text);
  ASSERT_TRUE(list.valid);
  // Four of the seven station lines remain. A bad number, an unknown province and a line too short
  // to have a province each drop their own line and leave the list valid.
  EXPECT_EQ(list.province,
            (std::map<std::string, std::string, std::less<>>{
                {"08MF005", "BC"}, {"05BB001", "AB"}, {"08GAX43", "BC"}, {"01AF007", "NB"}}));
  // Validity tells a list without the wanted stations from text that is no station list at all.
  EXPECT_FALSE(fetch::read_station_list("<!DOCTYPE html><html></html>").valid);
  EXPECT_FALSE(fetch::read_station_list("").valid);
}

// The reader gets the wanted numbers up front. 08MF005 is in the text but not asked for, and
// 08ZZ999 is asked for but not in the text; neither appears in the result.
TEST(Datamart, StationListReadInPiecesKeepsOnlyTheStationsAskedFor) {
  const std::string text =
      "\xEF\xBB\xBFID,Name / Nom,Latitude,Longitude,Prov/Terr,Timezone\r\n"
      "08MF005,\"FRASER RIVER AT HOPE, BC\",49.38,-121.45,BC,UTC-08:00\r\n" +
      std::string(100000, 'x') + "\n" +  // a line longer than any of the list's
      "05EC005,RED DEER RIVER,51.4,-112.7,AB,UTC-07:00\n"
      "01AF007,SAINT JOHN RIVER,47.2,-68.9,NB,UTC-04:00";
  // Pieces of one character split the byte order mark, each CR LF and each field, so the reader
  // must carry its state from one call to the next.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
    SCOPED_TRACE(piece);
    fetch::station_list_reader reader({"05EC005", "01AF007", "08ZZ999"});
    for (std::size_t at = 0; at < text.size(); at += piece) reader.take(text.substr(at, piece));
    // The last line has no line end, so 01AF007 can be completed only here.
    fetch::station_list list = reader.finish();
    EXPECT_TRUE(list.valid);
    EXPECT_EQ(list.province, (std::map<std::string, std::string, std::less<>>{{"05EC005", "AB"},
                                                                              {"01AF007", "NB"}}));
  }
}

// The outcome of a check fed with `body` in pieces of `piece` characters
// (0: whole): "ok" or the refusal.
std::string check(const std::string& body, std::size_t piece = 0) {
  // The expected station is fixed, so each case below is judged as a download for 08MF005.
  body_check c("08MF005");
  bool ok = true;
  const std::size_t step = piece == 0 ? std::max<std::size_t>(body.size(), 1) : piece;
  // The first refusal ends the loop, so no further piece can replace its reason.
  for (std::size_t at = 0; ok && at < body.size(); at += step) ok = c.take(body.substr(at, step));
  // An empty body never reaches take, so "empty answer" has to come from finish. So do the
  // refusals for a cut record and a header without records, which can be known only at the end.
  if (ok) ok = c.finish();
  return ok ? "ok" : c.refusal();
}

TEST(Datamart, BodyCheckTakesWscDownloadsOfTheStationOnlyHoweverTheyArrive) {
  const std::string header =
      "ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
      "Discharge / D\xC3\xA9"
      "bit (cms),Grade,Symbol / Symbole,QA/QC";
  const std::string rec = "08MF005,2026-12-16T10:00:00-08:00,2.064,,,1,123.456,,,1";
  struct body_case {
    std::string body;
    std::string expected;
  };
  // A last record without a line end counts as cut short even when its text is complete, as
  // nothing shows that more was not to follow. A byte order mark is passed over only when whole;
  // two of its three bytes make the body unknown.
  const body_case cases[] = {
      {"\xEF\xBB\xBF " + header + "\r\n" + rec + "\r\n" + rec + "\r\n", "ok"},
      {header + "\n" + rec + "\n\n" + rec + "\n", "ok"},  // a blank line
      {header + "\r" + rec + "\r" + rec + "\r", "ok"},    // CR alone ends lines too
      {header + "\n08MF005,\tx\n", "ok"},                 // a tab is text
      {"", "empty answer"},
      {"\n  " + header + "\n", "no record (the header alone)"},
      {header + "\n" + rec + "\n\n" + rec, "cut short within a record (line 4)"},
      {header + "\n" + rec + "\n08MF00", "cut short within a record (line 3)"},
      {header, "no record (the header alone)"},
      {"<!DOCTYPE html><html><body>503</body></html>", "HTML page"},
      {"\xEF\xBB\xBF\r\n <html>", "HTML page"},
      {"{\"error\": 1}", "not a WSC download"},
      {"ID,Datum,x\n", "not a WSC download"},
      {"\xEF\xBB" + header + "\n", "not a WSC download"},
      {"ID,Da", "not a WSC download"},
      {header + "\n" + rec + "\n08MF006,2026-12-16\n", "wrong station inside (line 3: 08MF006)"},
      {header + "\r" + rec + "\r08MF006,2026-12-16\r", "wrong station inside (line 3: 08MF006)"},
      {header + "\r\n\r\n" + rec + "\r\n08MF006,x\r\n", "wrong station inside (line 4: 08MF006)"},
      {header + "\n08MF0051,x\n", "wrong station inside (line 2: 08MF0051)"},
      {header + "\n,08MF005\n", "wrong station inside (line 2: )"},
      {header + "\n" + rec + "\n08MF005,2.0" + std::string(1, '\0') + "64\n",
       "control character 0x00 (line 3)"},
      {header + "\x1B[2K\n" + rec + "\n", "control character 0x1B (line 1)"},
      {header + "\n08MF005,\x7F\n", "control character 0x7F (line 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // 0 hands the body over in one piece.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}})
      EXPECT_EQ(check(c.body, piece), c.expected) << "pieces of " << piece;
  }
}

TEST(Datamart, BodyCheckPassesTheRealDownloads) {
  for (const char* f : {"AB_05EC005_daily_hydrometric.csv", "BC_08HD018_daily_hydrometric.csv"}) {
    std::string body = test_support::read_bytes(
        test_support::test_file(std::string("Utilities/inputs/wsc_samples/") + f));
    // Characters 3 to 9 of the file name are the station number: "AB_05EC005_daily..." gives
    // 05EC005.
    body_check c(std::string(f).substr(3, 7));
    // finish is called only if take accepted the body, so the refusal shown belongs to the step
    // that failed.
    EXPECT_TRUE(c.take(body) && c.finish()) << f << ": " << c.refusal();
  }
}

}  // namespace
