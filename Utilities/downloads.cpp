// The download walk: every download file of every set and station, record by
// record, into the hourly table; the first positive discharge of each hour wins.
// Records of the common shape are read where they lie in the file's buffer
// (download_record.h); most records are passed over, their hour being filled
// already, so their numbers are converted only for a record that is placed.
// The files are read whole ahead of the walk, in its order, by a second thread.
#include <cmath>
#include <string>
#include <vector>

#include "download_record.h"
#include "driver.h"
#include "julian_day.h"

namespace rillex {

namespace {

// Level to discharge by a rating curve: a polynomial without constant term,
// in single precision, powers by repeated squaring as the runtime computes them.
float powi(float x, int n) {
  float r = 1.0f;
  while (n) {
    if (n & 1) r *= x;
    x *= x;
    n >>= 1;
  }
  return r;
}

}  // namespace

int IMONTH(std::string_view month_key) {
  static constexpr const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view key = month_key.substr(0, 3);
  for (int m = 0; m < 12; ++m)
    if (key == names[m]) return m + 1;
  return 0;
}

void driver::read_downloads() {
  io.print(rt::list_line() << "Loop through stations:" << a.nsets << a.nsta);
  io.print(rt::list_line() << "# downloads =" << a.nsets);
  io.print(rt::list_line() << "# stations =" << a.nsta);

  rt::channel* info = io.units.get(51);

  // The record's values keep their contents from one record to the next.
  record_values v;
  rt::text<7>& sta_key = v.sta_key;
  std::int32_t &rec_year = v.rec_year, &rec_month = v.rec_month, &rec_day = v.rec_day,
               &hour = v.hour;
  float &prvl_level = v.prvl_level, &prvl_flow = v.prvl_flow;

  record_numbers numbers;
  record_pass pass;
  char line[parse_line];
  std::string log;
  const bool any_curves = a.nrating_curves > 0;
  // The rating curves of the station number seen last, in table order: a
  // download holds one station, so the table is searched about once a file.
  rt::text<7> curves_of;
  bool curves_known = false;
  std::vector<int> curves;
  // The day of the year of the date seen last: records come in runs of a day.
  std::int32_t day_of[3] = {0, 0, 0}, day_jday = 0;

  // The files are read ahead, in the order of the walk.
  std::vector<std::string> names;
  for (int set = 1; set <= a.nsets; ++set)
    for (int station = 1; station <= a.nsta; ++station)
      names.push_back(a.fln12(set, 100 + station));
  downloads_ahead files(std::move(names));

  for (int set = 1; set <= a.nsets; ++set) {
    for (int station = 1; station <= a.nsta; ++station) {
      const int unit = 100 + station;
      const std::string& name = a.fln12(set, unit);
      std::string_view contents;
      rt::channel* file = files.next(contents) ? io.units.open_contents(unit, name, contents)
                                               : io.units.open(unit, name, rt::open_mode::read);
      if (!file) continue;
      pass.clear();
      std::string_view name72 = std::string_view(name).substr(0, 72);
      if (info)
        info->write_line(
            rt::trim_right((rt::list_line() << "Opened unit=" << static_cast<std::int32_t>(unit)
                                            << " filename = " << name72)
                               .str()));
      io.print(rt::list_line() << name72);

      // The header: one value is read and discarded.
      {
        const rt::item header[] = {rt::skip_item()};
        file->read_list(header);
      }

      for (;;) {
        prvl_flow = tarnbeck::missing;
        prvl_level = tarnbeck::missing;

        // A record of the common shape is read where it lies in the buffer;
        // any other goes through the free-format read of its cleaned text.
        // Its level and discharge are taken only for a record that reaches
        // its hour: they count for nothing else, and most records are passed
        // over, their hour being filled already.
        const char* at;
        std::size_t avail;
        bool at_eof;
        if (!file->peek(at, avail, at_eof)) break;
        long lines;
        if (std::size_t n = pass.pass_over(at, avail, v, junk, lines)) {
          file->advance_lines(n, lines);
          continue;
        }
        bool numbers_pending = false;
        if (std::size_t n = pass.scan(at, avail, at_eof, v, junk, numbers)) {
          file->advance_line(n);
          numbers_pending = true;
        } else {
          std::string_view rec;
          if (!file->read_line(rec, record_read)) break;
          auto r = read_cleaned_record(rec, v, junk, line);
          if (!r) {
            io.print(rt::list_line() << "Error");
            io.print(rt::list_line() << "Reading" << name72);
            io.print(rt::list_line() << rec);
            io.print(rt::list_line() << "last values:");
            io.print(rt::list_line() << sta_key << rec_year << rec_month << rec_day << hour
                                     << prvl_level << prvl_flow);
            io.print(rt::list_line() << std::string_view(line, parse_line));
            io.print(rt::list_line() << "@ 544 in rillex - hit enter to continue");
            io.wait_for_enter();
          }
        }

        if (rec_year != a.year_key) continue;
        // A month outside the calendar is not a date of the year: skipped like
        // a record of another year.
        if (rec_month < 1 || rec_month > 12) continue;
        if (rec_month != day_of[1] || rec_day != day_of[2] || rec_year != day_of[0]) {
          day_of[0] = rec_year;
          day_of[1] = rec_month;
          day_of[2] = rec_day;
          day_jday = tarnbeck::julian_day(rec_year, rec_month, rec_day);
        }
        std::int32_t rec_jday = day_jday;

        if (rec_jday < a.jday_start) continue;
        if (hour == 0) {  // midnight closes the previous day
          hour = 24;
          --rec_jday;
        }
        // In 64 bits: a damaged record's day or hour may lie near the integer limits.
        const std::int64_t hour_index =
            (std::int64_t{rec_jday} - a.jday_start) * 24 + std::int64_t{hour};
        // Hours before the year, and past its prepared rows (invalid dates), are not stored.
        if (hour_index < 1 || hour_index > tarnbeck::hour_rows) continue;
        const auto nhr = static_cast<std::int32_t>(hour_index);
        if (a.data_flag(nhr, station)) continue;
        if (numbers_pending) numbers.store(v);

        // Rating-curve discharge. It changes nothing but the discharge, which
        // counts for nothing in a record passed over above: it can come last.
        if (any_curves && ((sta_key(1) == '0' && sta_key(2) == '5' && sta_key(3) == 'C') ||
                           (sta_key(1) == '0' && sta_key(2) == '7' && rec_year < 2021))) {
          if (!curves_known || curves_of.view() != sta_key.view()) {
            curves.clear();
            for (int e = 1; e <= a.nrating_curves; ++e)
              if (a.sta_id(e) == sta_key) curves.push_back(e);
            curves_of = sta_key;
            curves_known = true;
          }
          for (int e : curves) {
            // A missing level (-999.0) computes no discharge.
            if (prvl_flow <= 0.0f && prvl_level != 0.0f && prvl_level != tarnbeck::missing) {
              const float L = prvl_level;
              prvl_flow = a.coeff1(e) * L + a.coeff2(e) * (L * L) + a.coeff3(e) * powi(L, 3) +
                          a.coeff4(e) * powi(L, 4) + a.coeff5(e) * powi(L, 5);
              if (prvl_flow < 0.0f) prvl_flow = 0.0f;
            }
            if (std::fabs(prvl_flow) > 10000.0f) prvl_flow = tarnbeck::missing;
          }
        }

        if (prvl_flow > 0.0f) {
          a.outarray_temp(nhr, station) = prvl_flow;
          a.data_flag(nhr, station) = 1;
        }
        if (info) {
          put_placed_record(log, nhr, sta_key, rec_year, rec_month, rec_day, hour, prvl_flow);
          info->write_line(log);
        }
        pass.filled(a.data_flag(nhr, station));
      }
      io.units.close(unit);
    }
    io.print(rt::list_line() << "last Jul. day " << static_cast<std::int32_t>(a.nhours / 24)
                             << "  # hours =" << a.nhours);
  }
}

}  // namespace rillex
