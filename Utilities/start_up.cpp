// Start-up: the run report's opening, the banner, the command line and the
// year key, the configuration file and the logs, and the run's hourly window.
#include <string>

#include "date_time.h"
#include "driver.h"
#include "julian_day.h"
#include "runtime/edit.h"
#include "runtime/fixed_read.h"

namespace rillex {

namespace {

// hh-mm-ss from a time text hhmmss.sss.
std::string hyphened(const rt::text<10>& time) {
  return std::string(time.sub(1, 2)) + "-" + std::string(time.sub(3, 4)) + "-" +
         std::string(time.sub(5, 6));
}

}  // namespace

void driver::start_up(const std::vector<std::string>& args) {
  // The run report: append the heading and the start line.
  rt::channel* report = io.units.open(99, run_report, rt::open_mode::append);
  tarnbeck::date_time(io, a.cday, a.time);
  if (report) report->write_line((rt::list_line() << "Run Report                     hhmmss").str());

  const char* grib2_report = "..\\..\\grib2\\runReport.txt";
  if (rt::file_exists(grib2_report)) {
    if (rt::channel* grib2 = io.units.open(999, grib2_report, rt::open_mode::read)) {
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
  if (report) report->write_line((rt::list_line() << "Rillex.exe - started           " + hyphened(a.time)).str());
  io.units.close(99);

  show_start_banner(io);

  // The command line: the configuration file name and its year key.
  a.line = args.empty() ? std::string_view() : std::string_view(args[0]);
  a.strlength = static_cast<std::int32_t>(a.line.len_trim());
  cfgfile = a.line.sub(1, static_cast<std::size_t>(a.strlength));
  std::string_view key = a.line.sub(1, 4);
  if (!rt::read_fixed_int(key, a.year_key)) {
    rt::stop("Input error: the configuration file name must begin with the four-digit year to "
             "process; '" + std::string(key) + "' is not a year",
             2);
  }

  if (!io.units.open(99, cfgfile.trimmed(), rt::open_mode::read, rt::byte_order_mark::pass_over)) {
    io.print(rt::list_line() << "Problems opening " << cfgfile.sub(1, a.strlength));
    io.print(rt::list_line() << "Check spelling");
    io.print(rt::list_line() << "year key = " << a.year_key << " strlength =" << a.strlength);
    rt::stop("Rillex stopped @ 128");
  }

  io.units.open(51, "wsc_info.txt", rt::open_mode::replace);
  io.units.open(53, "wsc_problems reading.txt", rt::open_mode::append);
  io.print_raw("");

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
  if (start_year - a.year_key == 1) {
    io.print(rt::list_line() << "Continuing into the next year no longer allowed");
    io.print(rt::list_line() << "Only one year will be processed");
    io.print(rt::list_line() << "Please set up new event files etc..");
  }

  a.nhours = 24 * jday - 24;
  io.print(rt::list_line() << "OK = writing " << a.nhours << " hours of data");
  io.print(rt::list_line() << "Starting on julian day " << a.jday_start);
  io.print_raw("");
}

void driver::shut_down() {
  show_end_banner(io);

  rt::channel* report = io.units.open(99, run_report, rt::open_mode::append);
  auto put = [&](const rt::list_line& l) {
    if (report) report->write_line(l.str());
  };
  if (start_year - a.year_key == 1) {
    put(rt::list_line() << "Note:");
    put(rt::list_line() << "Continuing into the next year no longer allowed");
    put(rt::list_line() << "Only one year will be processed");
    put(rt::list_line() << "Please set up new event files etc..");
  }
  tarnbeck::date_time(io, a.cday, a.time);
  put(rt::list_line() << "Rillex.exe - normal ending     " + hyphened(a.time));
  io.units.close(99);
  rt::stop("Normal ending", 0);
}

}  // namespace rillex
