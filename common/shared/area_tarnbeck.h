// The shared state of a run: station tables, value matrices, the file-name
// table and the header values of the table being read or written. The driver,
// the streamflow reader and the table writer exchange their data through one
// record of this type, passed by reference.
//
// Every table checks its indexes (runtime/table.h) and names itself when one
// is outside its extent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table.h"
#include "runtime/text.h"

namespace tarnbeck {

using rt::matrix;
using rt::table;

// Extents of the data model.
inline constexpr int max_stations = 1899;  // download units are 100 + station within 1999
inline constexpr int max_sets = 120;       // download sets
inline constexpr int fln_entries = 1999;   // file-name table
inline constexpr int hour_rows = 8784;     // prepared hourly rows (366 days)
inline constexpr int flag_rows = 8808;     // rows of data_flag
inline constexpr int value_rows = 9999;    // rows of the value matrices
inline constexpr int max_rating_curves = 999;
inline constexpr float missing = -999.0f;

// Fixed entries of the file-name table fln.
inline constexpr int output_table_entry = 999;  // the streamflow table being read or written
inline constexpr int yearly_fill_entry = 900;   // the yearly-fill configuration

struct area_tarnbeck {
  // File names; see output_table_entry and yearly_fill_entry.
  table<rt::text<256>> fln{"fln", fln_entries};

  // Station tables, nsta entries each.
  table<float> xsta{"xsta"}, ysta{"ysta"};
  table<rt::text<7>> idsta{"idsta"};
  table<rt::text<12>> gname{"gname"};
  table<rt::text<10>> column_units{"column_units"}, column_type{"column_type"};
  table<float> coeff1{"coeff1"}, coeff2{"coeff2"}, coeff3{"coeff3"}, coeff4{"coeff4"},
      coeff5{"coeff5"};
  table<rt::text<12>> gage{"gage"};
  table<float> xstr{"xstr"}, ystr{"ystr"};
  table<float> xsta1{"xsta1"}, ysta1{"ysta1"};

  // Value matrices, (hour or data line, station).
  matrix<float> inarray{"inarray"}, outarray{"outarray"}, outarray_temp{"outarray_temp"};
  matrix<std::uint8_t> data_flag{
      "data_flag"};  // 0 or 1: the hour holds a value that downloads must not replace

  // Counts and header values of the table being written or read.
  std::int32_t no = 0;
  std::int32_t xcount_temp = 0;
  std::int32_t tb0_rows = 0;
  std::int32_t delta_t = 0;
  std::int32_t start_year = 0, start_month = 0, start_day = 0, start_hour = 0;
  rt::text<10> coordsys_temp;
  rt::text<10> ellipsoid_temp;
  std::int32_t utm_zone = 0;
  rt::text<40> written_by;
  rt::text<40> series_name;
  rt::text<30> source_file;
  float no_data_value = 0.0f;
  float unit_conversion = 0.0f;
  bool xy1_flag = false;
  rt::text<10> start_time;
  rt::text<3> filetype;
  // find_filetype's other results.
  std::int32_t filename_length = 0;
  rt::text<999> chars;

  // Run values of the driver.
  std::int32_t year_key = 0;
  rt::text<8> cday;
  rt::text<10> time;
  std::int32_t month_now = 0, day_now = 0;
  std::int32_t jday_start = 1;
  std::int32_t nhours = 0;
  rt::text<80> line;
  std::int32_t strlength = 0;
  std::int32_t nsta = 0;
  std::int32_t nsets = 0;
  std::int32_t delta_t_cfg = 0;
  bool found_output = false;
  table<rt::text<7>> sta_id{"sta_id", max_rating_curves};
  std::int32_t nrating_curves = 0;

  // Download file names, indexed (set, 100 + station).
  std::string& fln12(long set, long unit);
  void create_fln12(int stations);

  // Creates the station tables and value matrices for nsta stations.
  void create_tables(int stations);

 private:
  std::vector<std::string> fln12_;
  int fln12_stations_ = 0;
};

}  // namespace tarnbeck
