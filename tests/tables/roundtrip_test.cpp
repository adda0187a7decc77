// Every table the writer writes, the reader reads back: random tables of every
// projection and both layouts the converter uses, through write_tb0 and read_tb0.
#include <cmath>
#include <memory>
#include <random>

#include "area_tarnbeck.h"
#include "read_tb0.h"
#include "test_support.h"
#include "write_tb0.h"

namespace {

using test_support::in_scratch_dir;

// Gives both tests their write-and-read step. The caller fills a state and sets its file name, and
// the helper passes it through the writer, completes the file and reads it into a second state,
// which the test compares with the first. A null result must be checked before use.
class RoundTrip : public in_scratch_dir {
 protected:
  // Writes the table w holds into fln(999) (header, then data) and reads it
  // back into a fresh shared state; null, with a failure, when the reader stops.
  std::unique_ptr<tarnbeck::area_tarnbeck> write_and_read(tarnbeck::area_tarnbeck& w, int cols,
                                                          int code) {
    // The flag 1 writes the header and 0 the data, in that order and to the same unit. The unit
    // has to be closed before the reader opens the file.
    tarnbeck::write_tb0(io, w, 999, 999, 1, cols, code);
    tarnbeck::write_tb0(io, w, 999, 999, 0, cols, code);
    if (!io.units.close(999, true)) {
      ADD_FAILURE() << "the table could not be completed";
      return nullptr;
    }
    // The new state shares nothing with w but the file name, so whatever matches later has come
    // through the file.
    auto r = std::make_unique<tarnbeck::area_tarnbeck>();
    r->create_tables(cols);
    r->fln(999) = w.fln(999);
    try {
      tarnbeck::read_tb0(io, *r, 999, 999);
    } catch (const rt::stop_signal& s) {
      // A stop becomes a test failure that carries the reader's console text, so the trial that
      // caused it can be understood.
      ADD_FAILURE() << "read_tb0 stopped: " << s.message << "\n" << console.str();
      return nullptr;
    }
    return r;
  }
};

// Half a unit of the last written decimal, plus the float's own rounding.
bool close_enough(float got, float want, int decimals) {
  // For a value of 90,000 with 3 decimals this allows 0.0005 + 0.09 = 0.0905; near zero only the
  // half unit remains.
  double tol = 0.5 * std::pow(10.0, -decimals) + 1e-6 * std::fabs(want);
  return std::fabs(static_cast<double>(got) - want) <= tol;
}

TEST_F(RoundTrip, RandomTablesReadBackAsWritten) {
  // A fixed seed, so that a failing trial comes up again on the next run.
  std::mt19937 rng(20241217);
  io.clock = [] { return rt::clock_reading{2024, 3, 15, 10, 30, 0, 0}; };
  struct projection {
    const char* name;
    int location_decimals;
  };
  const projection projections[] = {{"UTM", 2}, {"LatLong", 4}, {"Lambert", 0}, {"Cartesian", 2}};
  for (int trial = 0; trial < 40; ++trial) {
    const projection& p = projections[trial % 4];
    // The projection goes by trial % 4 and the code by trial % 2, so UTM and Lambert are written
    // with code 14, LatLong and Cartesian with 13, ten trials each.
    const int code = trial % 2 ? 13 : 14;
    // rows may be 0: a table with a header and no data must read back as well.
    std::uniform_int_distribution<int> cols_d(1, 25), rows_d(0, 60), dt_d(1, 3);
    const int cols = cols_d(rng), rows = rows_d(rng), dt = dt_d(rng);
    SCOPED_TRACE(std::string(p.name) + " code " + std::to_string(code) + " trial " +
                 std::to_string(trial));

    auto w = std::make_unique<tarnbeck::area_tarnbeck>();
    w->create_tables(cols);
    w->fln(999) = "t.tb0";
    w->coordsys_temp = p.name;
    w->ellipsoid_temp = "GRS80";
    w->utm_zone = 17;
    w->written_by = "Rillex = rillex.exe";
    w->series_name = "WSC provisional flows";
    w->source_file = "ON_nnAAnnn_daily_hydrometric.csv";
    w->no_data_value = -999.0f;
    w->unit_conversion = 1.0f;
    w->start_year = 2024;
    w->start_month = w->start_day = 1;
    w->delta_t = dt;
    w->tb0_rows = rows;
    w->xcount_temp = cols;
    std::uniform_real_distribution<float> coord(-1.0e5f, 9.0e5f), value(0.0f, 9.0e4f);
    std::uniform_int_distribution<int> letter(0, 35);
    for (int k = 1; k <= cols; ++k) {
      std::string name;
      for (int c = 0; c < 7; ++c) name += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[letter(rng)];
      w->gname(k) = name;
      w->column_units(k) = "cms";
      w->column_type(k) = "float";
      // With 4 decimals the range is scaled down to -100 to 900. Near 900,000 neighbouring floats
      // are 0.0625 apart, too coarse to say anything about a fourth decimal.
      w->xsta(k) = coord(rng) / (p.location_decimals == 4 ? 1000.0f : 1.0f);
      w->ysta(k) = coord(rng) / (p.location_decimals == 4 ? 1000.0f : 1.0f);
      // Every fifth cell down a column holds the no-data value, which has to come back as the
      // plain number -999.
      for (int r = 1; r <= rows; ++r) w->outarray(r, k) = (r + k) % 5 == 0 ? -999.0f : value(rng);
    }
    const auto r = write_and_read(*w, cols, code);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xcount_temp, cols);
    EXPECT_EQ(r->delta_t, dt);
    // The reader counts hours, not data lines: 20 rows at a step of 3 give 60.
    EXPECT_EQ(r->tb0_rows, rows * dt);
    for (int k = 1; k <= cols; ++k) {
      EXPECT_EQ(r->gage(k), w->gname(k)) << "column " << k;
      EXPECT_TRUE(close_enough(r->xstr(k), w->xsta(k), p.location_decimals))
          << r->xstr(k) << " vs " << w->xsta(k);
      EXPECT_TRUE(close_enough(r->ystr(k), w->ysta(k), p.location_decimals));
      for (int row = 1; row <= rows; ++row) {
        // Data row n is stored at hour n * dt, so with a step of 3 row 4 is found in inarray row
        // 12.
        float got = r->inarray(row * dt, k), want = w->outarray(row, k);
        ASSERT_TRUE(close_enough(got, want, 3))
            << "row " << row << " column " << k << ": " << got << " vs " << want;
      }
    }
  }
}

TEST_F(RoundTrip, TheWidestTableReadsBackWhole) {
  // As many columns as the station tables can hold: every name, location and
  // value comes back (the header's column lines run to about 24,000 characters).
  const int cols = tarnbeck::max_stations, rows = 30;
  io.clock = [] { return rt::clock_reading{2024, 3, 15, 10, 30, 0, 0}; };
  auto w = std::make_unique<tarnbeck::area_tarnbeck>();
  w->create_tables(cols);
  w->fln(999) = "wide.tb0";
  w->written_by = "Rillex = rillex.exe";
  w->series_name = "WSC provisional flows";
  w->source_file = "ON_nnAAnnn_daily_hydrometric.csv";
  w->coordsys_temp = "UTM";
  w->ellipsoid_temp = "GRS80";
  w->utm_zone = 17;
  w->no_data_value = -999.0f;
  w->unit_conversion = 1.0f;
  w->start_year = 2024;
  w->start_month = w->start_day = 1;
  // With a step of one hour, data rows and inarray rows have the same numbers, so the checks below
  // need no conversion.
  w->delta_t = 1;
  w->tb0_rows = rows;
  w->xcount_temp = cols;
  for (int k = 1; k <= cols; ++k) {
    // Eight digits behind an "S", different for each column: column 7 is "S10000007". A lost or
    // shifted name is therefore noticed.
    w->gname(k) = std::to_string(10000000 + k).insert(0, 1, 'S');  // the 9 characters written
    w->column_units(k) = "cms";
    w->column_type(k) = "float";
    // Neighbouring columns differ by 1, while close_enough() allows about 0.505 here, so a
    // location taken from the next column fails.
    w->xsta(k) = 500000.0f + static_cast<float>(k);
    w->ysta(k) = 5600000.0f - static_cast<float>(k);
    // The value tells where it belongs: row 5 of column 12 holds 12.005. The no-data value is
    // scattered among them.
    for (int r = 1; r <= rows; ++r)
      w->outarray(r, k) = (r + k) % 7 == 0 ? -999.0f : static_cast<float>(k) + 0.001f * r;
  }
  const auto r = write_and_read(*w, cols, 13);
  ASSERT_TRUE(r);
  // Checked before the loops, which go through all cols columns of the state that was read.
  ASSERT_EQ(r->xcount_temp, cols);
  EXPECT_EQ(r->tb0_rows, rows);
  // The first difference of each kind is shown; a count would hide which it was.
  for (int k = 1; k <= cols; ++k) {
    ASSERT_EQ(r->gage(k).str(), w->gname(k).str()) << "column " << k;
    ASSERT_TRUE(close_enough(r->xstr(k), w->xsta(k), 2) && close_enough(r->ystr(k), w->ysta(k), 2))
        << "column " << k << ": " << r->xstr(k) << " " << r->ystr(k);
    for (int row = 1; row <= rows; ++row)
      ASSERT_TRUE(close_enough(r->inarray(row, k), w->outarray(row, k), 3))
          << "row " << row << " column " << k << ": " << r->inarray(row, k) << " vs "
          << w->outarray(row, k);
  }
}

}  // namespace
