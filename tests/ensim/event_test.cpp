// Event files: the keyword table of the event record and the stop on a
// keyword it does not know.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EF_Module.h"
#include "test_support.h"

namespace {

using tarnbeck::EventParam;
using test_support::console;
using test_support::stop_message;

// Event keywords are compared as given (the readers lower-case them first).
int parse(console& c, EventParam& e, std::string_view keyword, std::string_view value) {
  // The parser takes the keyword's length apart from its text, so trailing blanks are not counted.
  return tarnbeck::ParseEventParam(c.io, e, keyword, static_cast<int>(rt::len_trim(keyword)),
                                   value);
}

// Fields are given other values first, so that a default seen afterwards was really set by the
// call. noEventsToFollow is the exception: InitEventParam leaves it alone and the 3 stays.
TEST(EventParam, Defaults) {
  EventParam e;
  e.year = 2024;
  e.deltat_report = 7;
  e.noEventsToFollow = 3;
  tarnbeck::InitEventParam(e);
  EXPECT_EQ(e.year, 0);
  EXPECT_EQ(e.hour, 0);
  EXPECT_EQ(e.deltat_report, 1);
  EXPECT_EQ(e.spinupEvents, 0);
  EXPECT_EQ(e.noEventsToFollow, 3);
}

// The lines of a case go into one record in order. `last_result` is what the parser returned for
// the last of them: 1 for a keyword taken, -1 for a known keyword without a value.
struct event_case {
  std::vector<std::pair<const char*, const char*>> lines;  // keyword, value
  int last_result;
  std::function<bool(const EventParam&)> holds;
};

TEST(ParseEventParam, KeywordsFillTheirFields) {
  const std::string long_name(70, 'w');
  // Several rows fix how values are cut. A flag keeps one character, so "yes" becomes "y". For
  // :parfilename both the slash and the blank separate, so "basin/bow par.csv" gives "par.csv".
  // For :pointprecip the value ends at the slash and "data" is left, while the backslash path of
  // :streamflowdatafile stays whole. A name of 70 characters is cut to 60. Setting :kenueflg also
  // sets ensimflg, but not the other way round.
  const event_case cases[] = {
      {{{":year", "2024"}}, 1, [](const EventParam& e) { return e.year == 2024; }},
      {{{":year", ""}}, -1, [](const EventParam& e) { return e.year == 0; }},
      {{{":deltat_report", "3"}}, 1, [](const EventParam& e) { return e.deltat_report == 3; }},
      {{{":rainconvfactor", "2.5"}},
       1,
       [](const EventParam& e) { return e.rainConvFactor == 2.5f; }},
      {{{":disaggregate", "1e1"}}, 1, [](const EventParam& e) { return e.disaggregate == 10.0f; }},
      {{{":snwflg", "yes"}}, 1, [](const EventParam& e) { return e.snwflg == "y"; }},
      {{{":writestr", "n"}}, 1, [](const EventParam& e) { return e.writestr == "n"; }},
      {{{":kenueflg", "y"}},
       1,
       [](const EventParam& e) { return e.kenueflg == "y" && e.ensimflg == "y"; }},
      {{{":ensimflg", "n"}},
       1,
       [](const EventParam& e) { return e.ensimflg == "n" && e.kenueflg == ""; }},
      {{{":griddedwind", "wind.r2c"}, {":pointwind", "wind.tb0"}},
       1,
       [](const EventParam& e) {
         // The two wind keywords are accepted with result 1 and yet store no name, so the slots
         // are all searched, counting from 1.
         for (int s = 1; s <= tarnbeck::event_file_slots; ++s)
           if (!(e.fileNames(s) == "")) return false;
         return true;
       }},
      {{{":griddedwind", ""}}, -1, [](const EventParam&) { return true; }},
      {{{":basinfilename", "basin/bow_shd.r2c"}},
       1,
       [](const EventParam& e) { return e.fileNames(1) == "bow_shd.r2c"; }},
      {{{":parfilename", "\"basin/bow par.csv\""}},
       1,
       [](const EventParam& e) { return e.fileNames(2) == "par.csv"; }},
      {{{":pointprecip", "data/rain.tb0"}},
       1,
       [](const EventParam& e) { return e.fileNames(5) == "data"; }},
      {{{":streamflowdatafile", "strfw\\20240501_str.tb0"}},
       1,
       [](const EventParam& e) { return e.fileNames(6) == "strfw\\20240501_str.tb0"; }},
      {{{":griddeddailyprecip", "a.r2c"}},
       1,
       [](const EventParam& e) { return e.fileNames(68) == "a.r2c"; }},
      {{{":clutterfile", "clutter.r2c"}, {":griddedmodelfile", "model.r2c"}},
       1,
       [](const EventParam& e) { return e.fileNames(12) == "model.r2c"; }},
      {{{":climateNormalsDiff", "a.r2c"}, {":climatenormalsdiff", "b.r2c"}},
       1,
       [](const EventParam& e) {
         // The two spellings differ in letter case alone and fill different slots, 40 and 60. Slot
         // 40 is also where :waterqualitydatafile puts its name, so folding the case inside the
         // parser would change where names land.
         return e.fileNames(40) == "a.r2c" && e.fileNames(60) == "b.r2c";
       }},
      {{{":waterqualitydatafile", long_name.c_str()}},
       1,
       [](const EventParam& e) { return e.fileNames(40) == std::string(60, 'w'); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.lines[0].first) + " " + tc.lines[0].second);
    // Console and record are new for each case; a value left by an earlier row could otherwise
    // satisfy a later check.
    console c;
    EventParam e;
    tarnbeck::InitEventParam(e);
    int r = 0;
    // Results of earlier lines are overwritten, so a failure in the first line of a two-line case
    // shows up only through `holds`.
    for (const auto& [keyword, value] : tc.lines) r = parse(c, e, keyword, value);
    EXPECT_EQ(r, tc.last_result);
    EXPECT_TRUE(tc.holds(e));
  }
}

TEST(ParseEventParam, UnknownKeywordStops) {
  console c;
  EventParam e;
  // The length 4 is passed by hand beside a keyword padded with blanks. The console shows ":foo",
  // so the length decides where the keyword ends.
  EXPECT_EQ(stop_message([&] { tarnbeck::ParseEventParam(c.io, e, ":foo     ", 4, "1"); }),
            "Program aborted in EF_module @ 2763");
  // The whole text is compared, including the empty first line, so a change to any word of the
  // message has to be made here as well.
  EXPECT_EQ(c.text(),
            "\n :foo\n This key word is not recognized\n Please update this program\n"
            " to the latest version\n\n If this exec is an older version & you would\n"
            " like to use it on a newer event file that has\n"
            " keywords that have been added since this exec\n"
            " was built, please edit the event files to\n delete these unrecognized lines\n"
            " !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n");
  // Exact letter case: a keyword the readers did not lower-case is unknown too.
  EXPECT_EQ(stop_message([&] { parse(c, e, ":Year", "2024"); }),
            "Program aborted in EF_module @ 2763");
}

// An integer field does not round or cut "3.5" but stops. The message is searched for the keyword
// and the quoted value, which leaves its other wording free.
TEST(ParseEventParam, NumberThatIsNotOneStops) {
  console c;
  EventParam e;
  const std::string msg = stop_message([&] { parse(c, e, ":hour", "3.5"); });
  EXPECT_NE(msg.find(":hour"), std::string::npos) << msg;
  EXPECT_NE(msg.find("'3.5'"), std::string::npos) << msg;
}

}  // namespace
