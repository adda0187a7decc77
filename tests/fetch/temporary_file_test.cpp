// The temporaries of downloads in a shared folder: a live one is never taken
// for a leftover, a killed run's is cleared, links are never followed, and a
// failed rename leaves nothing behind.
#include "temporary_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test works in a folder named after itself, so tests run side by side in separate processes
// do not disturb each other.
class TemporaryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rillex-tmp-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed never reached TearDown, so its files are cleared here as well.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // Sorted because a directory is listed in no particular order and the tests compare whole lists.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // return. Binary mode keeps line ends as given.
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(TemporaryFile, ALiveTemporaryStaysAndALeftOneIsCleared) {
  const std::string target = at("BC_08MF005_daily_hydrometric.csv");
  fetch::temporary_file live;
  std::string error;
  ASSERT_TRUE(live.create(target, error)) << error;
  // If the live name did not match the pattern, the clearing would skip it for that reason, and
  // its survival below would prove nothing.
  EXPECT_TRUE(fetch::is_temporary_name(fs::path(live.name()).filename().string()));
  // What a killed run leaves, and names that are not this program's.
  write(target + ".rillex-00000000000000ff.part", "left");
  // The name cleared has sixteen hexadecimal digits after ".rillex-". This one lacks that part and
  // the next has xyz in its place, so both must stay.
  write(target + ".1.part", "another program's");
  write(target + ".rillex-xyz.part", "not ours either");
  fetch::clear_stale_temporaries(dir_.string());
  const std::string mine = fs::path(live.name()).filename().string();
  // The expected list is in sorted order: the digit 1 comes before r, and the live name's
  // hexadecimal digits come before the x of xyz. Only the leftover is gone.
  EXPECT_EQ(names(),
            (std::vector<std::string>{"BC_08MF005_daily_hydrometric.csv.1.part", mine,
                                      "BC_08MF005_daily_hydrometric.csv.rillex-xyz.part"}));
  // Written after the clearing, which shows that the live file is still usable and can be
  // committed under its final name.
  std::fputs("08MF005\n", live.file());
  ASSERT_TRUE(live.commit(target, true, error)) << error;
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_FALSE(fs::exists(dir_ / mine));
}

TEST_F(TemporaryFile, AFailedRenameIsNamedAndLeavesNothing) {
  const std::string target = at("target.csv");
  // A folder that is not empty cannot be replaced by a file, so the rename fails whatever rights
  // the test has.
  fs::create_directories(fs::path(target) / "inside");  // a folder in the way
  fetch::temporary_file f;
  std::string error;
  ASSERT_TRUE(f.create(target, error)) << error;
  std::fputs("text\n", f.file());
  EXPECT_FALSE(f.commit(target, false, error));
  EXPECT_NE(error.find("cannot write " + target + ": "), std::string::npos) << error;
  // The message must be longer than its fixed beginning, that is, a reason has to follow the name.
  EXPECT_GT(error.size(), ("cannot write " + target + ": ").size());
  EXPECT_EQ(names(), (std::vector<std::string>{"target.csv"}));
}

#ifndef _WIN32
TEST_F(TemporaryFile, LinksAreNeitherFollowedNorCleared) {
  const std::string outside = at("outside.txt");
  write(outside, "kept");
  // The link's name has the form that clearing accepts, so only its being a link can save it.
  const std::string link = at("t.csv.rillex-0123456789abcdef.part");
  fs::create_symlink(outside, link);
  fetch::clear_stale_temporaries(dir_.string());
  // is_symlink looks at the link itself; exists() would follow it and test the file behind it.
  EXPECT_TRUE(fs::is_symlink(link));
  fetch::temporary_file f;
  std::string error;
  ASSERT_TRUE(f.create(at("t.csv"), error)) << error;
  EXPECT_NE(f.name(), link);
  f.remove();
  // Neither the clearing nor the new temporary, created and then removed, may have touched the
  // file behind the link.
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}
#endif

}  // namespace
