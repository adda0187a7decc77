// Read errors name what really went wrong: a header line that ended too soon
// is not the end of the file, a quote left open is said to be one, and a time
// stamp cut short is not a number that could not be read.
#include <gtest/gtest.h>

#include <string>

#include "EF_Module.h"
#include "test_support.h"
#include "read_tb0.h"

namespace {

using test_support::console;
using test_support::scratch_dir;
using test_support::stop_message;

TEST(ReadErrorCause, HeaderValuesOfATable) {
  const struct {
    const char* header;
    const char* says;
  } cases[] = {
      {":DeltaT 1\n:ColumnMetaData\n:ColumnName \"Bow River\" b\n",
       "the line ended before item 3 was read"},
      {":Name 'Bow River'\n", "the quote that opens item 1 is not closed"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.header);
    scratch_dir dir;
    console c;
    tarnbeck::area_tarnbeck a;
    a.create_tables(2);
    a.fln(999) = dir.write("t.tb0", std::string(tc.header) + ":EndHeader\n1 2\n");
    const std::string msg = stop_message([&] { tarnbeck::read_tb0(c.io, a, 999, 999); });
    EXPECT_EQ(msg.rfind("Error reading file " + a.fln(999).str() + " at line ", 0), 0u) << msg;
    EXPECT_NE(msg.find(tc.says), std::string::npos) << msg;
    EXPECT_EQ(msg.find("file ended"), std::string::npos) << msg;
  }
}

TEST(ReadErrorCause, TimeStampCutShort) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"03:00:00.", "'03:00:00.' is not a time stamp: its fraction is missing"},
      {"03: :00", "'03: :00' is not a time stamp: its minute is missing"},
  };
  for (const auto& tc : cases) {
    console c;
    tarnbeck::TimeStamp t;
    const std::string msg = stop_message([&] { tarnbeck::ParseTimeStamp(c.io, t, tc.text); });
    EXPECT_NE(msg.find(tc.says), std::string::npos) << msg;
  }
}

}  // namespace
