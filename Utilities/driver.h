// The converter's own state for one run and the steps of the run, in the order
// run() (Rillex.cpp) calls them; step driver::X lives in X.cpp. Each step
// works on the shared state and reports through the console and the logs; a
// fatal condition ends the run with rt::stop().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "area_tarnbeck.h"
#include "downloads_ahead.h"
#include "runtime/context.h"
#include "shell/folder_busy.h"

namespace rillex {

// Files of the working directory.
inline constexpr const char* run_report = "runReport.txt";
// Held while a run works in the folder (shell/folder_busy.h).
using shell::run_lock;
inline constexpr const char* station_list = "flow_station_list.xyz";
inline constexpr const char* rating_table = "strfw\\wsc_data\\rating_curve_coefficients.txt";
inline constexpr const char* download_suffix = "_daily_hydrometric.csv";
inline constexpr int utc_shift = 4;

// File channels. The general channel holds one file at a time: opening a file
// on it closes the one before.
inline constexpr int general_unit = 99;
inline constexpr int table_unit = 999;        // the streamflow tables, read and written
inline constexpr int info_unit = 51;          // wsc_info.txt
inline constexpr int problems_unit = 53;      // wsc_problems reading.txt
inline constexpr int yearly_flow_unit = 100;  // the yearly flow file
// The download of station i (1-based).
constexpr int download_unit(int station) {
  return 100 + station;
}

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
  // The download files walked ahead of the walk in order (downloads_ahead.h):
  // those the second thread comes to first; every file or none in tests.
  walking_ahead walk_ahead = walking_ahead::when_free;

  // The steps, in order.
  void start_up(const std::vector<std::string>& args);  // run report, banner, window
  void read_stations();                                 // station list, tables
  void read_configuration();                            // download entries, header
  void merge_earlier_table();                           // the table of the last run
  void name_downloads();                                // every download file's name
  void set_up_output_header();                          // header values, column metadata
  void read_rating_curves();                            // levels to flows
  void read_downloads();                                // the download walk
  void fill_years();                                    // the yearly fill
  void write_outputs();                                 // streamflow and forecast tables
  [[noreturn]] void shut_down();                        // end banner, run report, stop

  // Parts of the steps.
  void take_command_line(const std::vector<std::string>& args);  // start_up: cfgfile, year key
  void set_window();                                 // start_up: the hourly window
  void read_configuration_header(rt::channel& cfg);  // read_configuration
  // Reads the label and one value of a configuration header line.
  void read_header_line(rt::channel& ch, rt::item value);
};

// "Program aborted in Rillex: <what>": the run stops on an input it cannot use.
[[noreturn]] void abort_run(std::string_view what);
// The same for line `line` of `file`: "... <file> line <n>: <what>".
[[noreturn]] void abort_at_line(std::string_view file, long line, std::string_view what);
// Reads the next line of ch into l; the end of the file stops the run with
// the read-error report of ch.
void need_line(rt::channel& ch, std::string_view& l);

// The result of a read that found the end of the file.
inline constexpr rt::read_result end_of_file{rt::read_status::end, 1, {}};

// hh-mm-ss from a time text hhmmss.sss.
std::string hyphened(const rt::text<10>& time);
// The note on a run for the year before the clock's, line by line through put.
void next_year_note(const std::function<void(const rt::list_line&)>& put);

// Month number of a three-letter month name ("Jan" ... "Dec", exact case); 0 for any other text.
int IMONTH(std::string_view month_key);

// The console banners.
void show_start_banner(rt::context& io);
void show_end_banner(rt::context& io);

}  // namespace rillex
