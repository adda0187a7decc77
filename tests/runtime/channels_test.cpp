// File channels on real files in a temporary folder: line ends, cut lines,
// open failures, backslash names, appending, rewinding, closing, and the safe
// replacement of a file.
#include "runtime/channels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "test_support.h"

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#define RILLEX_HAVE_MALLINFO2 1
#include <malloc.h>
#endif

namespace {
// Heap bytes in use, large (mapped) blocks included; 0 where unknown.
std::size_t heap_in_use() {
#if defined(RILLEX_HAVE_MALLINFO2)
  const auto m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return 0;
#endif
}
}  // namespace

namespace {

namespace fs = std::filesystem;
using test_support::read_bytes;
using temp_dir = test_support::scratch_dir;
using test_support::write_bytes;

std::vector<std::string> all_lines(const std::string& path, std::size_t max_len = rt::max_record) {
  rt::channel ch(path, rt::open_mode::read);
  EXPECT_TRUE(ch.open()) << path;
  std::vector<std::string> lines;
  std::string_view l;
  while (ch.read_line(l, max_len)) lines.emplace_back(l);
  return lines;
}

using lines = std::vector<std::string>;

TEST(Channel, LineEnds) {
  temp_dir dir;
  struct c {
    const char* content;
    lines want;
  };
  const c cases[] = {
      {"a\nbc\n", {"a", "bc"}},
      {"a\r\nbc\r\n", {"a", "bc"}},
      {"a\r\nbc\n\r\n", {"a", "bc", ""}},
      {"a\nbc", {"a", "bc"}},      // last line without its terminator
      {"a\r\nbc\r", {"a", "bc"}},  // ... and with a CR alone
      {"", {}},                    // empty file: no line at all
      {"\n", {""}},
      {"a\rb\n", {"a\rb"}},    // a CR inside a line is kept
      {" x \t\n", {" x \t"}},  // trailing blanks are kept
  };
  for (const auto& k : cases) {
    const std::string p = (dir / "f.txt").string();
    write_bytes(p, k.content);
    EXPECT_EQ(all_lines(p), k.want) << '"' << k.content << '"';
  }
}

// Lines of every length, across the edges of the read buffer, read whole and
// cut to 80 characters.
TEST(Channel, LinesAcrossTheBufferEdges) {
  temp_dir dir;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> len(0, 300), pick(0, 19);
  lines want;
  std::string content;
  for (int i = 0; i < 3000; ++i) {
    int n = pick(rng) == 0 ? 40000 + len(rng) * 200 : len(rng);
    std::string l;
    for (int k = 0; k < n; ++k) l.push_back(static_cast<char>('a' + (i + k) % 26));
    content += l;
    content += pick(rng) < 5 ? "\r\n" : "\n";
    want.push_back(l);
  }
  content += "end";  // no terminator
  want.push_back("end");
  const std::string p = (dir / "long.txt").string();
  write_bytes(p, content);
  EXPECT_EQ(all_lines(p), want);
  lines cut;
  for (const auto& l : want) cut.push_back(l.substr(0, 80));
  EXPECT_EQ(all_lines(p, 80), cut);
}

// A 10 MB line read with a length of 80 gives its first 80 characters; the
// rest of the line is passed over without being held.
TEST(Channel, HugeLineIsCutWithoutBeingHeld) {
  temp_dir dir;
  const std::string p = (dir / "huge.txt").string();
  {
    std::ofstream f(p, std::ios::binary);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 80; ++i) block[i] = static_cast<char>('A' + i % 26);
    f << block;
    block.assign(1 << 20, 'y');
    for (int i = 0; i < 9; ++i) f << block;
    f << "\r\nsecond\n";
  }
  const std::size_t heap_before = heap_in_use();
  rt::channel ch(p, rt::open_mode::read);
  ASSERT_TRUE(ch.open());
  std::string_view l;
  ASSERT_TRUE(ch.read_line(l, 80));
  ASSERT_EQ(l.size(), 80u);
  EXPECT_EQ(l.substr(0, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_LT(heap_in_use(), heap_before + (std::size_t{1} << 20))
      << "the channel holds more than 1 MB after reading the line";
  ASSERT_TRUE(ch.read_line(l, 80));
  EXPECT_EQ(l, "second");
  EXPECT_EQ(ch.line_number(), 2);
  EXPECT_FALSE(ch.read_line(l, 80));
}

TEST(Channels, OpenFailures) {
  temp_dir dir;
  fs::create_directory(dir / "folder");
  rt::channels units;
  EXPECT_EQ(units.open(99, (dir / "missing.txt").string(), rt::open_mode::read), nullptr);
  for (auto mode : {rt::open_mode::read, rt::open_mode::replace, rt::open_mode::append,
                    rt::open_mode::replace_safely})
    EXPECT_EQ(units.open(99, (dir / "folder").string(), mode), nullptr) << int(mode);
  EXPECT_EQ(units.open(99, (dir / "no_such_folder" / "x.txt").string(), rt::open_mode::replace),
            nullptr);
  EXPECT_EQ(units.open(99, "", rt::open_mode::replace), nullptr);
  EXPECT_EQ(units.get(99), nullptr);
  EXPECT_FALSE(rt::file_exists((dir / "missing.txt").string()));
  EXPECT_TRUE(rt::file_exists((dir / "folder").string()));
}

// A whole-file read takes a file of up to max_size characters; a longer one is
// refused before anything is held for it.
TEST(Channels, WholeFileReads) {
  temp_dir dir;
  fs::create_directory(dir / "folder");
  struct sized {
    std::size_t length;
    bool taken;
  };
  for (const sized c : {sized{0, true}, sized{1000, true}, sized{4096, true}, sized{4097, false},
                        sized{300000, false}}) {
    const std::string contents(c.length, 'x');
    write_bytes(dir / "file.txt", contents);
    rt::file_buffer buffer;
    const long long got = rt::read_whole_file((dir / "file.txt").string(), buffer, 4096);
    if (c.taken) {
      ASSERT_EQ(got, static_cast<long long>(c.length));
      EXPECT_EQ(std::string(buffer.data(), c.length), contents);
    } else {
      EXPECT_EQ(got, -1) << c.length;
      EXPECT_EQ(buffer.capacity(), 0u) << c.length;  // nothing held for it
    }
  }
  rt::file_buffer buffer;
  EXPECT_EQ(rt::read_whole_file((dir / "missing.txt").string(), buffer, 4096), -1);
  EXPECT_EQ(rt::read_whole_file((dir / "folder").string(), buffer, 4096), -1);
}

// Names are written with backslashes: the file system gets the platform's
// separator, messages keep the name as written.
TEST(Channels, BackslashNames) {
  temp_dir dir;
  fs::create_directory(dir / "sub");
  write_bytes(dir / "sub" / "file.txt", "hello\n");
  const std::string name = dir.path().string() + "\\sub\\file.txt";
  EXPECT_TRUE(rt::file_exists(name));
  rt::channels units;
  rt::channel* ch = units.open(101, name + "   ", rt::open_mode::read);  // trailing blanks go
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->name(), name);
  std::string_view l;
  ASSERT_TRUE(ch->read_line(l));
  EXPECT_EQ(l, "hello");
}

TEST(Channels, AppendWritesAfterTheLastLine) {
  temp_dir dir;
  struct c {
    const char* before;
    const char* after;
  };
  const std::string e(rt::eol);
  const c cases[] = {
      {"a\nb\n", "a\nb\n"},
      {"a\nb", "a\nb"},  // the last line gets its end before the new line follows
      {"", ""},
  };
  for (const auto& k : cases) {
    const std::string p = (dir / "log.txt").string();
    write_bytes(p, k.before);
    rt::channels units;
    rt::channel* ch = units.open(51, p, rt::open_mode::append);
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(ch->write_line("c"));
    EXPECT_TRUE(units.close(51));
    std::string want = k.after;
    if (!want.empty() && want.back() != '\n') want += e;
    EXPECT_EQ(read_bytes(p), want + "c" + e) << '"' << k.before << '"';
  }
  // Appending to a file that does not exist creates it.
  rt::channels units;
  ASSERT_NE(units.open(51, (dir / "new.txt").string(), rt::open_mode::append), nullptr);
  units.get(51)->write_line("first");
  units.close_all();
  EXPECT_EQ(read_bytes(dir / "new.txt"), "first" + e);
  // Opening for append and writing nothing leaves the file as it was.
  write_bytes(dir / "open.txt", "x");
  ASSERT_NE(units.open(52, (dir / "open.txt").string(), rt::open_mode::append), nullptr);
  units.close(52);
  EXPECT_EQ(read_bytes(dir / "open.txt"), "x");
}

TEST(Channels, RewindReadsFromTheFirstLineAgain) {
  temp_dir dir;
  write_bytes(dir / "t.txt", "one\ntwo\nthree\n");
  rt::channel ch((dir / "t.txt").string(), rt::open_mode::read);
  ASSERT_TRUE(ch.open());
  std::string_view l;
  ch.read_line(l);
  ch.read_line(l);
  EXPECT_EQ(ch.line_number(), 2);
  ch.rewind();
  EXPECT_EQ(ch.line_number(), 0);
  ASSERT_TRUE(ch.read_line(l));
  EXPECT_EQ(l, "one");
  while (ch.read_line(l)) {
  }
  ch.rewind();  // after the end of the file as well
  ASSERT_TRUE(ch.read_line(l));
  EXPECT_EQ(l, "one");
}

TEST(Channels, CloseKeepsOrDeletes) {
  temp_dir dir;
  const std::string e(rt::eol);
  rt::channels units;
  const std::string kept = (dir / "kept.txt").string(), gone = (dir / "gone.txt").string();
  units.open(10, kept, rt::open_mode::replace)->write_line("k");
  units.open(11, gone, rt::open_mode::replace)->write_line("g");
  EXPECT_TRUE(units.close(10, true));
  EXPECT_TRUE(units.close(11, false));
  EXPECT_EQ(read_bytes(kept), "k" + e);
  EXPECT_FALSE(fs::exists(gone));
  // A file being read can be deleted on closing too.
  units.open(12, kept, rt::open_mode::read);
  units.close(12, false);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(units.close(13));  // closing a unit that is not open is harmless
}

// An earlier file cleared on a thread meanwhile holds just the new lines
// afterwards, whether they go out in one piece at the close, in many pieces
// (past the write buffer), or not at all; a new file is made as replace makes it.
TEST(Channels, ReplaceClearingMeanwhileLeavesOnlyTheNewLines) {
  temp_dir dir;
  const std::string e(rt::eol);
  const std::string earlier(3 << 20, 'o');
  const std::string many_lines(200000, 'n');
  for (const std::string& lines : {std::string("new"), many_lines, std::string()})
    for (const bool existed : {true, false}) {
      const std::string name = (dir / "log.txt").string();
      if (existed)
        write_bytes(name, earlier);
      else
        fs::remove(name);
      rt::channels units;
      rt::channel* ch = units.open(10, name, rt::open_mode::replace_clearing_meanwhile);
      ASSERT_NE(ch, nullptr);
      for (std::size_t at = 0; at < lines.size(); at += 100) ch->write_line(lines.substr(at, 100));
      EXPECT_TRUE(units.close(10));
      std::string want;
      for (std::size_t at = 0; at < lines.size(); at += 100) want += lines.substr(at, 100) + e;
      EXPECT_TRUE(read_bytes(name) == want) << lines.size() << " " << existed;
    }
  // A folder of that name is not opened.
  fs::create_directory(dir / "folder");
  rt::channels units;
  EXPECT_EQ(units.open(10, (dir / "folder").string(), rt::open_mode::replace_clearing_meanwhile),
            nullptr);
}

// Opening a unit that holds a file closes that file first (its lines are
// complete on disk), and replace empties an existing file.
TEST(Channels, ReopeningAUnitClosesItsFile) {
  temp_dir dir;
  const std::string e(rt::eol);
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
  write_bytes(b, "old contents\n");
  rt::channels units;
  rt::channel* ch = units.open(99, a, rt::open_mode::replace);
  ASSERT_NE(ch, nullptr);
  ch->write_line("line 1");
  ch->write_line("line 2");
  ch = units.open(99, b, rt::open_mode::replace);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(read_bytes(a), "line 1" + e + "line 2" + e);
  EXPECT_EQ(units.get(99), ch);
  EXPECT_EQ(read_bytes(b), "");
  // An open that fails leaves the unit closed: its earlier file is closed too.
  ch->write_line("b1");
  EXPECT_EQ(units.open(99, (dir / "missing.txt").string(), rt::open_mode::read), nullptr);
  EXPECT_EQ(units.get(99), nullptr);
  EXPECT_EQ(read_bytes(b), "b1" + e);
}

// replace_safely: the target keeps its contents until the file is closed and
// kept; abandoning leaves it intact; either way no temporary file stays.
TEST(Channels, ReplaceSafely) {
  const std::string e(rt::eol);
  for (bool keep : {true, false}) {
    temp_dir dir;
    const std::string p = (dir / "strfw.tb0").string();
    write_bytes(p, "old\n");
    rt::channels units;
    rt::channel* ch = units.open(999, p, rt::open_mode::replace_safely);
    ASSERT_NE(ch, nullptr);
    ch->write_line("new 1");
    ch->write_line("new 2");
    EXPECT_EQ(read_bytes(p), "old\n");
    EXPECT_TRUE(units.close(999, keep));
    EXPECT_EQ(read_bytes(p), keep ? "new 1" + e + "new 2" + e : std::string("old\n"));
    int files = 0;
    for (const auto& f : fs::directory_iterator(dir.path())) {
      ++files;
      EXPECT_EQ(f.path().filename(), "strfw.tb0");
    }
    EXPECT_EQ(files, 1);
  }
  // The end of a run that closes everything unkept abandons only the
  // replacement; other files are kept.
  temp_dir dir;
  write_bytes(dir / "t.tb0", "old\n");
  rt::channels units;
  units.open(999, (dir / "t.tb0").string(), rt::open_mode::replace_safely)->write_line("half");
  units.open(51, (dir / "log.txt").string(), rt::open_mode::replace)->write_line("log");
  units.close_all(false);
  EXPECT_EQ(read_bytes(dir / "t.tb0"), "old\n");
  EXPECT_EQ(read_bytes(dir / "log.txt"), "log" + e);
}

#ifndef _WIN32
// A write that fails (a full disk) is reported by the write or the close.
TEST(Channels, FailedWriteIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  rt::channel ch("/dev/full", rt::open_mode::replace);
  ASSERT_TRUE(ch.open());
  bool ok = true;
  for (int i = 0; i < 10000 && ok; ++i) ok = ch.write_line("a line that cannot be stored");
  ok = ch.close() && ok;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ch.failed());
}
#endif

// A free-format read over the lines of a file: blank lines are passed over,
// the rest of the last line is left, and a failure names the file and line.
TEST(Channels, FreeFormatReadOverLines) {
  temp_dir dir;
  const std::string p = (dir / "cfg.txt").string();
  write_bytes(p, "1\r\n\r\n   \r\n2, 3.5 ignored words\r\n'x y' 7\r\nbad 1.5\r\n");
  rt::channel ch(p, rt::open_mode::read);
  ASSERT_TRUE(ch.open());
  std::int32_t a = 0, b = 0;
  float x = 0;
  ASSERT_TRUE(ch.read_items(a, b, x));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(x, 3.5f);
  EXPECT_EQ(ch.line_number(), 4);
  rt::text<5> t;
  ASSERT_TRUE(ch.read_items(t, a));
  EXPECT_EQ(t, "x y");
  EXPECT_EQ(a, 7);
  auto r = ch.read_items(a);
  EXPECT_EQ(r.status, rt::read_status::bad_value);
  EXPECT_EQ(r.token, "bad");
  try {
    rt::stop_on_read_error(ch, r);
    FAIL() << "no stop";
  } catch (const rt::stop_signal& s) {
    EXPECT_EQ(s.message,
              "Error reading file " + p + " at line 6: item 1 'bad' is not a valid value");
    EXPECT_NE(s.status, 0);
  }
  r = ch.read_items(a);
  EXPECT_EQ(r.status, rt::read_status::end);
  try {
    rt::stop_on_read_error(ch, r);
  } catch (const rt::stop_signal& s) {
    EXPECT_EQ(s.message,
              "Error reading file " + p + " at line 6: the file ended before item 1 was read");
  }
}

}  // namespace
