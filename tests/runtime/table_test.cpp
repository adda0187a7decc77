// Tables and matrices indexed from 1: every index outside the extent stops the
// run with a message that names the table, and whole-row operations see the
// same extents.
#include "runtime/table.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using test_support::stop_message;

TEST(Table, IndexesFromOneAndNamesItselfWhenAnIndexIsOutside) {
  rt::table<int> t("xsta", 3);
  t(1) = 5;
  t(3) = 7;
  EXPECT_EQ(t.data()[0], 5);
  EXPECT_EQ(t.data()[2], 7);
  EXPECT_EQ(stop_message([&] { t(0); }), "Internal limit: index 0 outside the xsta extent 1..3");
  EXPECT_EQ(stop_message([&] { t(4); }), "Internal limit: index 4 outside the xsta extent 1..3");
  t.release();
  EXPECT_FALSE(t.exists());
  EXPECT_EQ(stop_message([&] { t(1); }), "Internal limit: index 1 outside the xsta extent 1..0");
}

TEST(Matrix, RowsAndColumnsAreCheckedApartAndNamed) {
  rt::matrix<float> m("outarray");
  m.create(2, 3, -999.0f);
  m(2, 3) = 1.5f;
  EXPECT_EQ(m.row(2)[2], 1.5f);
  m.fill_rows(1, 2, 0.0f);
  EXPECT_EQ(m(2, 3), 0.0f);
  EXPECT_EQ(stop_message([&] { m(3, 1); }),
            "Internal limit: index 3 outside the outarray row extent 1..2");
  EXPECT_EQ(stop_message([&] { m(1, 0); }),
            "Internal limit: index 0 outside the outarray column extent 1..3");
  EXPECT_EQ(stop_message([&] { m.check_extent(2, 4); }),
            "Internal limit: index 4 outside the outarray column extent 1..3");
  m.check_extent(2, 3);
  m.check_extent(0, 9);  // an empty loop touches nothing
  m.release();
  EXPECT_FALSE(m.exists());
  EXPECT_EQ(stop_message([&] { m.row(1); }),
            "Internal limit: index 1 outside the outarray row extent 1..0");
}

TEST(Matrix, StorageOfEverySizeComesClearedAndHoldsItsValues) {
  // Small storage, storage around the size from which it is mapped on its own
  // (and advised for huge pages), and the size of a year's hours for 1,899
  // stations; created cleared or filled, written at both ends, created again
  // and swapped.
  const std::size_t sizes[][2] = {{1, 1}, {2, 3}, {8784, 29}, {8784, 30}, {8784, 61}, {8808, 1899}};
  for (const auto& sz : sizes) {
    for (const float fill : {0.0f, -999.0f}) {
      rt::matrix<float> m("outarray"), other("outarray_temp");
      m.create(sz[0], sz[1], fill);
      const auto rows = static_cast<long>(sz[0]), cols = static_cast<long>(sz[1]);
      EXPECT_EQ(m(1, 1), fill);
      EXPECT_EQ(m(rows, cols), fill);
      EXPECT_EQ(m(rows / 2 + 1, cols / 2 + 1), fill);
      m(1, 1) = 1.0f;
      m(rows, cols) = 2.0f;
      m.fill_rows(rows, rows, 3.0f);
      EXPECT_EQ(m(rows, 1), 3.0f);
      other.create(1, 1);
      other.swap_values(m);
      EXPECT_EQ(other(1, 1), rows > 1 ? 1.0f : 3.0f);
      EXPECT_EQ(other(rows, cols), 3.0f);
      m.create(sz[0], sz[1]);  // created again: cleared
      EXPECT_EQ(m(rows, cols), 0.0f);
    }
  }
}

}  // namespace
