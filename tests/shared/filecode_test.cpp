// File types from names, and names with a new type.
#include "filecode.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using tarnbeck::area_tarnbeck;

// The length counts up to the third character after the first point, even where the name is
// shorter. In "strfw\regl_str.tb0" the point is character 15, giving 18; in "a.b" it is character
// 2, giving 5 for a name of three characters.
TEST(FindFiletype, TypeAndLengthFromTheFirstPoint) {
  struct type_case {
    std::string name;
    const char* filetype;
    int length;
  };
  // The 225 leading letters fill the whole scan range, so with no point found there the type is
  // simply characters 226 to 228, here "xyz". A point at 226 is therefore taken as part of the
  // type.
  const std::string long_name = std::string(225, 'a') + "xyz" + std::string(20, 'b');
  const type_case cases[] = {
      {"strfw\\regl_str.tb0", "tb0", 18},
      {"strfw\\20240501_str.tb0", "tb0", 22},
      {"..\\x.tb0", ".\\x", 4},  // the first point counts, not the last
      {"a.b", "b  ", 5},         // short extension: blank-filled
      {"X.TB0", "TB0", 5},       // case kept
      {"basin.met.bak", "met", 9},
      {"noextension", "   ", 228},  // no point: characters 226 to 228
      {long_name, "xyz", 228},
      {std::string(225, 'a') + ".abc", ".ab", 228},  // a point after the scan limit
      {".tb0", "tb0", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    area_tarnbeck a;
    a.fln(7) = c.name;
    // The routine takes the index of the name in a.fln and leaves its results in a: the type, the
    // length and the characters of the name.
    tarnbeck::find_filetype(a, 7);
    EXPECT_EQ(a.filetype.view(), c.filetype);
    EXPECT_EQ(a.filename_length, c.length);
    // Only the part through the point is compared, which is the length less the three type
    // characters: 2 for "a.b".
    const std::size_t read = static_cast<std::size_t>(c.length - 3);
    EXPECT_EQ(a.chars.sub(1, read), rt::text<256>(c.name).sub(1, read));
  }
  area_tarnbeck a;
  a.fln(7) = "X.TB0";
  tarnbeck::find_filetype(a, 7);
  // Case is kept in the type and counts in the comparison, so code that tests for "tb0" does not
  // match a name ending in .TB0.
  EXPECT_FALSE(a.filetype == "tb0");
}

// The base class supplies io and a scratch working directory, so files made under bare names stay
// out of the source tree. Each test gets a fresh object and attaches diag to io itself.
class CreateFilename : public test_support::in_scratch_dir {
 protected:
  std::ostringstream diag;
  area_tarnbeck a;
};

TEST_F(CreateFilename, OldTypeMovesIntoTheNameAndTheNewTypeFollows) {
  io.diag = &diag;
  a.fln(1) = "basin\\20240501.met";
  tarnbeck::create_filename(io, a, 1, 2, "r2c");
  // The old point becomes an underscore, which keeps the old type readable in the name.
  EXPECT_EQ(a.fln(2), "basin\\20240501_met.r2c");
  EXPECT_EQ(a.fln(1), "basin\\20240501.met");
  // The length is that of the old name: 6 for the folder part, 8 for the date, then the point and
  // three letters make 18.
  EXPECT_EQ(diag.str(), " filetype=met\n filename_length=          18\n\n");
  const std::string rule = " " + std::string(57, '~') + "\n";
  EXPECT_EQ(console.str(), "\n" + rule +
                               " IMPORTANT NOTE:\n"
                               " A new filename       basin\\20240501_met.r2c\n"
                               " has been created from basin\\20240501.met\n"
                               " in accordance with the new ENSIM compatible file formats\n"
                               "\n" +
                               rule + "\n");
  // The scratch file is gone and unit 99 is free.
  EXPECT_FALSE(fs::exists("abcxyz"));
  EXPECT_EQ(io.units.get(99), nullptr);
}

TEST_F(CreateFilename, LongNameKeepsItsNewType) {
  io.diag = &diag;
  a.fln(3) = "strfw\\wsc_data\\ON_02HA003_hourly.csv";
  // Only the first three characters of the type argument are used: "tb0xyz" ends up as ".tb0".
  tarnbeck::create_filename(io, a, 3, 4, "tb0xyz");
  EXPECT_EQ(a.fln(4), "strfw\\wsc_data\\ON_02HA003_hourly_csv.tb0");
  // The notice names the old file by its first 30 characters.
  EXPECT_NE(console.str().find(" has been created from strfw\\wsc_data\\ON_02HA003_hour\n"),
            std::string::npos);
}

}  // namespace
