// Start-up: the run report's opening, the banner, the command line and the
// year key, the configuration file and the logs, and the run's hourly window.
#include <string>

#include "date_time.h"
#include "driver.h"
#include "julian_day.h"
#include "runtime/fixed_read.h"

namespace rillex {

namespace {

// The run report's heading, the modelling system's own run report when there
// is one, and the start line.
void open_run_report(rt::context& io, tarnbeck::area_tarnbeck& a) {
  rt::channel* report = io.units.open(general_unit, run_report, rt::open_mode::append);
  tarnbeck::date_time(io, a.cday, a.time);
  if (report)
    report->write_line((rt::list_line() << "Run Report                     hhmmss").str());

  const char* grib2_report = "..\\..\\grib2\\runReport.txt";
  if (rt::file_exists(grib2_report)) {
    if (rt::channel* grib2 = io.units.open(table_unit, grib2_report, rt::open_mode::read)) {
      io.print(rt::list_line() << "opened \\grib2\\runReport.txt");
      std::string_view l;
      std::string copy;
      while (grib2->read_line(l, 72)) {
        copy.assign(l);
        copy.resize(72, ' ');
        if (report) report->write_line(copy);
        io.print_raw(copy);
      }
    }
  }
  if (report) {
    report->write_line(
        (rt::list_line() << "Rillex.exe - started           " + hyphened(a.time)).str());
  }
  io.units.close(general_unit);
}

}  // namespace

std::string hyphened(const rt::text<10>& time) {
  return std::string(time.sub(1, 2)) + "-" + std::string(time.sub(3, 4)) + "-" +
         std::string(time.sub(5, 6));
}

void next_year_note(const std::function<void(const rt::list_line&)>& put) {
  put(rt::list_line() << "Continuing into the next year no longer allowed");
  put(rt::list_line() << "Only one year will be processed");
  put(rt::list_line() << "Please set up new event files etc..");
}

void driver::start_up(const std::vector<std::string>& args) {
  open_run_report(io, a);
  show_start_banner(io);
  take_command_line(args);

  if (!io.units.open(general_unit, cfgfile.trimmed(), rt::open_mode::read,
                     rt::byte_order_mark::pass_over)) {
    io.print(rt::list_line() << "Problems opening " << cfgfile.sub(1, a.strlength));
    io.print(rt::list_line() << "Check spelling");
    io.print(rt::list_line() << "year key = " << a.year_key << " strlength =" << a.strlength);
    rt::stop("Rillex stopped @ 128");
  }

  // The earlier log (often tens of megabytes) is cleared while the first
  // downloads are walked.
  io.units.open(info_unit, "wsc_info.txt", rt::open_mode::replace_clearing_meanwhile);
  io.units.open(problems_unit, "wsc_problems reading.txt", rt::open_mode::append);
  io.print_raw("");
  set_window();
}

// The command line: the configuration file name and its year key.
void driver::take_command_line(const std::vector<std::string>& args) {
  a.line = args.empty() ? std::string_view() : std::string_view(args[0]);
  a.strlength = static_cast<std::int32_t>(a.line.len_trim());
  cfgfile = a.line.sub(1, static_cast<std::size_t>(a.strlength));
  std::string_view key = a.line.sub(1, 4);
  if (!rt::read_fixed_int(key, a.year_key)) {
    rt::stop(
        "Input error: the configuration file name must begin with the four-digit year to "
        "process; '" +
            std::string(key) + "' is not a year",
        2);
  }
}

// The hourly window: nhours rows from 1 January of the year key up to today,
// or the whole year for a past year.
void driver::set_window() {
  a.start_day = 1;
  a.start_month = 1;
  a.jday_start = 1;

  rt::read_fixed_int(a.cday.sub(1, 4), start_year);
  rt::read_fixed_int(a.cday.sub(5, 6), a.month_now);
  rt::read_fixed_int(a.cday.sub(7, 8), a.day_now);
  a.start_year = start_year;
  io.print(rt::list_line() << "day_now " << a.day_now);
  io.print(rt::list_line() << "month_now " << a.month_now);
  io.print(rt::list_line() << "year_now " << start_year);

  jday = tarnbeck::julian_day(start_year, a.month_now, a.day_now);
  io.print(rt::list_line() << "julian_day " << jday);

  if (start_year > a.year_key) jday = a.year_key % 4 == 0 ? 367 : 366;
  if (start_year - a.year_key == 1) next_year_note([&](const rt::list_line& l) { io.print(l); });

  a.nhours = 24 * jday - 24;
  io.print(rt::list_line() << "OK = writing " << a.nhours << " hours of data");
  io.print(rt::list_line() << "Starting on julian day " << a.jday_start);
  io.print_raw("");
}

}  // namespace rillex
