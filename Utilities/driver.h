// The converter's own state for one run and the steps of the run, in order.
// Each step works on the shared state and reports through the console and the
// logs; a fatal condition ends the run with rt::stop().
#pragma once

#include <string>
#include <vector>

#include "area_tarnbeck.h"
#include "runtime/context.h"

namespace rillex {

inline constexpr const char* run_report = "runReport.txt";
// Held while a run works in the folder: a second run started meanwhile stops at once.
inline constexpr const char* run_lock = "rillex.lock";
// The exit status of a run that found another run working in its folder.
inline constexpr int status_folder_busy = 4;
inline constexpr const char* station_list = "flow_station_list.xyz";
inline constexpr const char* rating_table = "strfw\\wsc_data\\rating_curve_coefficients.txt";
inline constexpr const char* download_suffix = "_daily_hydrometric.csv";
inline constexpr int utc_shift = 4;

struct driver {
  driver(rt::context& io, tarnbeck::area_tarnbeck& a) : io(io), a(a) {}

  rt::context& io;
  tarnbeck::area_tarnbeck& a;

  // The driver's own values.
  rt::text<80> cfgfile;
  std::int32_t start_year = 0;  // the clock's year
  std::int32_t jday = 0;
  rt::text<20> junk;
  rt::text<72> seg1, seg2, seg3;
  std::int32_t seg1_len = 0, seg3_len = 0;
  std::vector<std::string> entries;  // the configuration's download entries, in file order

  void start_up(const std::vector<std::string>& args);      // run report, banner, window
  void read_stations();                                      // station list, tables
  void read_configuration();                                 // header, download names
  void set_up_header_and_rating_curves();                    // output header, curves
  void read_downloads();                                     // the download walk
  void merge_earlier_table();                                // continuation from the last run
  void fill_years();                                         // the yearly fill
  void write_outputs();                                      // streamflow and forecast tables
  [[noreturn]] void shut_down();                             // end banner, run report, stop

  // Reads the label and one value of a configuration header line.
  void read_header_line(rt::channel& ch, rt::item value);
};

// Month number of a three-letter month name ("Jan" ... "Dec", exact case); 0 for any other text.
int IMONTH(std::string_view month_key);

// The console banners.
void show_start_banner(rt::context& io);
void show_end_banner(rt::context& io);

}  // namespace rillex
