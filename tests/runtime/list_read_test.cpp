#include "runtime/list_read.h"

#include <gtest/gtest.h>

namespace {

TEST(ListRead, DownloadRecordAfterSubstitution) {
  rt::text<7> sta;
  std::int32_t y = 0, m = 0, d = 0, h = 0;
  rt::text<4> minutes;
  rt::text<20> junk;
  float level = -999.0f, flow = -999.0f;
  auto r = rt::read_items("05EC005,2019 03 01 00 00 00 07 00,2.064,,,1,,,,", sta, y, m, d, h, minutes,
                          junk, junk, junk, level, junk, junk, junk, flow);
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

}  // namespace
