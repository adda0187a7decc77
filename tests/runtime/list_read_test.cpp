// The free-format reader on its own (the differential test against gfortran
// covers the breadth): records of the downloads, separators, quoted texts,
// failures, and the exactness of number conversion.
#include "runtime/list_read.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(ListRead, DownloadRecordAfterSubstitution) {
  rt::text<7> sta;
  std::int32_t y = 0, m = 0, d = 0, h = 0;
  rt::text<4> minutes;
  rt::text<20> junk;
  float level = -999.0f, flow = -999.0f;
  auto r = rt::read_items("05EC005,2019 03 01 00 00 00 07 00,2.064,,,1,,,,", sta, y, m, d, h,
                          minutes, junk, junk, junk, level, junk, junk, junk, flow);
  EXPECT_TRUE(r);
  EXPECT_EQ(sta, "05EC005");
  EXPECT_EQ(y, 2019);
  EXPECT_FLOAT_EQ(level, 2.064f);
  EXPECT_EQ(flow, -999.0f);
}

TEST(ListRead, NullItemsSlashAndFailures) {
  std::int32_t a = -1, b = -1, c = -1;
  EXPECT_TRUE(rt::read_items("1,,3", a, b, c));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 3);
  a = b = c = -1;
  EXPECT_TRUE(rt::read_items(",2 / 5", a, b, c));
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, -1);
  auto r = rt::read_items("7 1.5", a, b);
  EXPECT_EQ(r.status, rt::read_status::bad_value);
  EXPECT_EQ(r.item, 2);
  EXPECT_EQ(a, 7);
  r = rt::read_items("7", a, b);
  EXPECT_EQ(r.status, rt::read_status::end);
}

// The fourteen items of a download record after its substitutions, as the
// converter reads them from the first 72 characters padded to 80.
struct download {
  std::string rec;
  rt::text<7> sta;
  std::int32_t year = -1, month = -1, day = -1, hour = -1;
  rt::text<4> minutes;
  rt::text<20> junk;
  float level = -999.0f, flow = -999.0f;
  rt::read_result read(std::string_view r) {
    rec = r;
    rec.resize(80, ' ');
    return rt::read_items(rec, sta, year, month, day, hour, minutes, junk, junk, junk, level, junk,
                          junk, junk, flow);
  }
};

TEST(ListRead, DownloadRecords) {
  download d;
  EXPECT_TRUE(d.read("05AB001,2024 03 05 13 00 00 07 00,1.234,,,1,5.678,,,1"));
  EXPECT_EQ(d.sta, "05AB001");
  EXPECT_EQ(d.day, 5);
  EXPECT_EQ(d.hour, 13);
  EXPECT_EQ(d.level, 1.234f);
  EXPECT_EQ(d.flow, 5.678f);
  // A "+" of the zone offset stays attached to the offset hours.
  d = download();
  EXPECT_TRUE(d.read("05AB001,2024 03 05 13 00 00 +05 00,1.234,,,1,5.678,,,1"));
  EXPECT_EQ(d.flow, 5.678f);
  // Empty level and discharge leave -999.
  d = download();
  EXPECT_TRUE(d.read("05AB001,2024 03 05 13 00 00 07 00,,,,1,,,,"));
  EXPECT_EQ(d.level, -999.0f);
  EXPECT_EQ(d.flow, -999.0f);
  // A record that stops after the level: the items run out (end of the text).
  d = download();
  auto r = d.read("05AB001,2024 03 05 13 00 00 07 00,1.234");
  EXPECT_EQ(r.status, rt::read_status::end);
  EXPECT_EQ(r.item, 11);
  EXPECT_EQ(d.level, 1.234f);  // read before the failure: kept
  // Without a zone offset every later value moves two places.
  d = download();
  EXPECT_TRUE(d.read("05AB001,2024 03 05 13 00 00,1.234,2,3,4,5.678,6,7,8"));
  EXPECT_EQ(d.level, 3.0f);
  EXPECT_EQ(d.flow, 7.0f);
  // A station identifier longer than 7 characters keeps its first 7.
  d = download();
  EXPECT_TRUE(d.read("05AB001XYZ,2024 03 05 13 00 00 07 00,1.234,,,1,5.678,,,1"));
  EXPECT_EQ(d.sta, "05AB001");
  // A letter where the month should be.
  d = download();
  r = d.read("05AB001,2024 O3 05 13 00 00 07 00,1.234,,,1,5.678,,,1");
  EXPECT_EQ(r.status, rt::read_status::bad_value);
  EXPECT_EQ(r.item, 3);
  EXPECT_EQ(r.token, "O3");
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, -1);
}

TEST(ListRead, QuotedTexts) {
  struct c {
    const char* record;
    rt::read_status status;
    const char* a;  // the 6-character field after the read (it starts as "######")
    const char* b;
  };
  const c cases[] = {
      {"'a b' x", rt::read_status::ok, "a b   ", "x     "},
      {"\"a,b/c\",x", rt::read_status::ok, "a,b/c ", "x     "},
      {"'it''s' \"say \"\"hi\"\"\"", rt::read_status::ok, "it's  ", "say \"h"},
      {"'' ''", rt::read_status::ok, "      ", "      "},
      {"'toolongtext' 'x'/", rt::read_status::ok, "toolon", "x     "},
      {"'abc'def x", rt::read_status::bad_value, "######", "######"},  // glued to the quote
      {"x 'abc'5", rt::read_status::bad_value, "x     ", "######"},
      {"x 'abc", rt::read_status::end, "x     ", "######"},    // never closed
      {"a'b c\"d", rt::read_status::ok, "a'b   ", "c\"d   "},  // quotes inside a word
  };
  for (const auto& k : cases) {
    rt::text<6> a("######"), b("######");
    auto r = rt::read_items(k.record, a, b);
    EXPECT_EQ(r.status, k.status) << k.record;
    EXPECT_EQ(a.view(), k.a) << k.record;
    EXPECT_EQ(b.view(), k.b) << k.record;
  }
  rt::text<6> a;
  auto r = rt::read_items("'abc'def", a);
  EXPECT_EQ(r.token, "'abc'def");
}

// A source of several records, for reads that run over lines.
struct lines_source final : rt::record_source {
  std::vector<std::string> lines;
  std::size_t next_line = 0;
  bool next(std::string_view& r) override {
    if (next_line == lines.size()) return false;
    r = lines[next_line++];
    return true;
  }
};

TEST(ListRead, ReadsRunOverRecords) {
  lines_source src;
  src.lines = {"", "   ", "1,", "", ",3 'a", "b' 4 rest", "5"};
  std::int32_t a = 0, b = -1, c = 0, d = 0;
  rt::text<4> t("####");
  const rt::item items[] = {rt::int_item(a), rt::int_item(b), rt::int_item(c), rt::text_item(t),
                            rt::int_item(d)};
  EXPECT_TRUE(rt::read_list(src, items));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);  // the null item between "1," and ",3"
  EXPECT_EQ(c, 3);
  EXPECT_EQ(t, "ab");  // a record end adds nothing to a quoted text
  EXPECT_EQ(d, 4);
  // The next read starts on the next record: "rest" was left unread.
  std::int32_t e = 0;
  const rt::item one[] = {rt::int_item(e)};
  EXPECT_TRUE(rt::read_list(src, one));
  EXPECT_EQ(e, 5);
  EXPECT_EQ(rt::read_list(src, one).status, rt::read_status::end);
}

TEST(ListRead, Numbers) {
  struct c {
    const char* word;
    bool ok;
    std::int32_t value;
  };
  const c integers[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"+17", true, 17},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"1.", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"12a", false, 0},
      {"2*5", false, 0},  // repeat counts are not part of the format
  };
  for (const auto& k : integers) {
    std::int32_t v = 42;
    auto r = rt::read_items(k.word, v);
    EXPECT_EQ(bool(r), k.ok) << k.word;
    EXPECT_EQ(v, k.ok ? k.value : 42) << k.word;
  }
  struct f {
    const char* word;
    bool ok;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const f reals[] = {
      {"5", true, 5.0f},
      {"5.", true, 5.0f},
      {".5", true, 0.5f},
      {"-2.063", true, -2.063f},
      {"1e3", true, 1000.0f},
      {"1.5D-2", true, 0.015f},
      {"1.5d+2", true, 150.0f},
      {"2.5-1", true, 0.25f},
      {"2.5+1", true, 25.0f},
      {"+3.0E0", true, 3.0f},
      {"1e39", true, inf},
      {"-1e39", true, -inf},
      {"1e-50", true, 0.0f},
      {"1e99999999999", true, inf},
      {"-1d-99999999999", true, -0.0f},
      {"Infinity", true, inf},
      {"-inf", true, -inf},
      {".", false, 0},
      {".e3", false, 0},
      {"1.2.3", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"e5", false, 0},
      {"x1", false, 0},
      {"1.5x", false, 0},
      {"2*5.0", false, 0},
      {"0.000000000000000000000000000000000000000000001401298464324817", true, 1e-45f},
  };
  for (const auto& k : reals) {
    float v = 42.0f;
    auto r = rt::read_items(k.word, v);
    EXPECT_EQ(bool(r), k.ok) << k.word;
    EXPECT_EQ(v, k.ok ? k.value : 42.0f) << k.word;
  }
  float z = 1;
  EXPECT_TRUE(rt::read_items("-0.0", z));
  EXPECT_TRUE(std::signbit(z));
  float n = 0;
  EXPECT_TRUE(rt::read_items("NaN", n));
  EXPECT_TRUE(std::isnan(n));
  // A real written with very many digits is read exactly all the same.
  std::string longest(300, '0');
  longest.replace(0, 2, "1.");
  longest += "1e2";
  double dv = 0;
  EXPECT_TRUE(rt::read_items(longest, dv));
  EXPECT_EQ(dv, 100.0);
}

// Every real is the correctly rounded value of its text, bit for bit the
// value that std::from_chars gives, in the short forms converted without it
// as in the long ones.
TEST(ListRead, RealsAreCorrectlyRounded) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> ndig(1, 12), digit(0, 9), exp(-45, 40), point(0, 12);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int n = ndig(rng), pt = point(rng);
    for (int k = 0; k <= n; ++k) {
      if (k == pt) text.push_back('.');
      if (k < n) text.push_back(static_cast<char>('0' + digit(rng)));
    }
    if (i % 2) {
      text.push_back('e');
      text += std::to_string(exp(rng) / (i % 4 == 1 ? 1 : 4));
    }
    float want_f = 0;
    double want_d = 0;
    auto rf = std::from_chars(text.data(), text.data() + text.size(), want_f);
    auto rd = std::from_chars(text.data(), text.data() + text.size(), want_d);
    if (rf.ec != std::errc() || rd.ec != std::errc()) continue;  // out of range: tested above
    float got_f = -1;
    double got_d = -1;
    ASSERT_TRUE(rt::read_items(text, got_f)) << text;
    ASSERT_TRUE(rt::read_items(text, got_d)) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got_f), std::bit_cast<std::uint32_t>(want_f)) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got_d), std::bit_cast<std::uint64_t>(want_d)) << text;
  }
}

// Records of arbitrary characters from the format's alphabet, over one or
// several records: every read ends with a defined outcome, names a real item,
// and reports a word that lies inside its record.
TEST(ListRead, AnyCharactersGiveADefinedOutcome) {
  std::mt19937 rng(5);
  const std::string alphabet = " \t,,//''\"\"0123456789..eEdD+-xX*;";
  std::uniform_int_distribution<std::size_t> ch(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> len(0, 40), nrec(1, 4);
  for (int i = 0; i < 50000; ++i) {
    lines_source src;
    const int records = nrec(rng);
    for (int k = 0; k < records; ++k) {
      std::string r;
      for (int n = len(rng); n > 0; --n) r.push_back(alphabet[ch(rng)]);
      src.lines.push_back(r);
    }
    std::int32_t a = 0;
    float x = 0;
    double y = 0;
    rt::text<3> t;
    rt::text<40> u;
    const rt::item items[] = {rt::int_item(a), rt::text_item(t), rt::real_item(x),
                              rt::skip_item(), rt::real_item(y), rt::text_item(u)};
    const rt::read_result r = rt::read_list(src, items);
    if (r.status == rt::read_status::ok) {
      EXPECT_EQ(r.item, 0);
      continue;
    }
    ASSERT_GE(r.item, 1);
    ASSERT_LE(r.item, 6);
    if (r.status == rt::read_status::bad_value) {
      ASSERT_FALSE(r.token.empty());
      bool inside = false;
      for (const auto& l : src.lines)
        inside = inside || (r.token.data() >= l.data() &&
                            r.token.data() + r.token.size() <= l.data() + l.size());
      ASSERT_TRUE(inside) << "the reported word lies outside the records";
    }
  }
}

}  // namespace
