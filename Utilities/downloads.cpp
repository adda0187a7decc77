// The download walk: every download file of every set and station, record by
// record, into the hourly table; the first positive discharge of each hour wins.
#include <cmath>
#include <cstring>
#include <string>

#include "driver.h"
#include "julian_day.h"
#include "runtime/edit.h"

namespace rillex {

namespace {

constexpr std::size_t record_read = 120;  // characters of a record that are read
constexpr std::size_t record_parsed = 72;  // characters of a record that are parsed
constexpr std::size_t parse_line = 80;     // the work line the record is parsed from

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
  rt::text<7> sta_key;
  std::int32_t rec_year = 0, rec_month = 0, rec_day = 0, hour = 0;
  rt::text<4> minutes;
  float prvl_level = tarnbeck::missing, prvl_flow = tarnbeck::missing;
  const rt::item items[] = {
      rt::text_item(sta_key), rt::int_item(rec_year), rt::int_item(rec_month),
      rt::int_item(rec_day),  rt::int_item(hour),     rt::text_item(minutes),
      rt::text_item(junk),    rt::text_item(junk),    rt::text_item(junk),
      rt::real_item(prvl_level), rt::text_item(junk), rt::text_item(junk),
      rt::text_item(junk),    rt::real_item(prvl_flow)};

  char line[parse_line];
  std::string log;
  const bool any_curves = a.nrating_curves > 0;

  for (int set = 1; set <= a.nsets; ++set) {
    for (int station = 1; station <= a.nsta; ++station) {
      const int unit = 100 + station;
      const std::string& name = a.fln12(set, unit);
      rt::channel* ch = io.units.open(unit, name, rt::open_mode::read);
      if (!ch) continue;
      std::string_view name72 = std::string_view(name).substr(0, 72);
      if (info)
        info->write_line(rt::trim_right(
            (rt::list_line() << "Opened unit=" << static_cast<std::int32_t>(unit)
                             << " filename = " << name72)
                .str()));
      io.print(rt::list_line() << name72);

      // The header: one value is read and discarded.
      {
        const rt::item header[] = {rt::skip_item()};
        ch->read_list(header);
      }

      std::string_view rec;
      while (ch->read_line(rec, record_read)) {
        prvl_flow = tarnbeck::missing;
        prvl_level = tarnbeck::missing;

        // Clean the first 72 characters: "-" and ":" become blanks, and so does
        // a "T" from position 8 on.
        std::size_t n = std::min(rec.size(), record_parsed);
        for (std::size_t k = 0; k < n; ++k) {
          char c = rec[k];
          if (c == '-' || c == ':' || (c == 'T' && k >= 7)) c = ' ';
          line[k] = c;
        }
        std::memset(line + n, ' ', parse_line - n);

        auto r = rt::read_list(std::string_view(line, parse_line), items);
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

        if (rec_year != a.year_key) continue;
        // A month outside the calendar is not a date of the year: skipped like
        // a record of another year.
        if (rec_month < 1 || rec_month > 12) continue;
        std::int32_t rec_jday = tarnbeck::julian_day(rec_year, rec_month, rec_day);

        if (any_curves &&
            (sta_key.sub(1, 3) == "05C" || (sta_key.sub(1, 2) == "07" && rec_year < 2021))) {
          for (int e = 1; e <= a.nrating_curves; ++e) {
            if (!(a.sta_id(e) == sta_key)) continue;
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

        if (rec_jday < a.jday_start) continue;
        if (hour == 0) {  // midnight closes the previous day
          hour = 24;
          --rec_jday;
        }
        std::int32_t nhr = (rec_jday - a.jday_start) * 24 + hour;
        // Hours before the year, and past its prepared rows (invalid dates), are not stored.
        if (nhr < 1 || nhr > tarnbeck::hour_rows) continue;
        if (a.data_flag(nhr, station)) continue;
        if (prvl_flow > 0.0f) {
          a.outarray_temp(nhr, station) = prvl_flow;
          a.data_flag(nhr, station) = 1;
        }
        if (info) {
          log.clear();
          rt::put_i(log, nhr, 5);
          rt::put_a(log, sta_key.view(), 15);
          rt::put_i(log, rec_year, 5);
          rt::put_i(log, rec_month, 5);
          rt::put_i(log, rec_day, 5);
          rt::put_i(log, hour, 5);
          rt::put_f(log, prvl_flow, 12, 3);
          info->write_line(log);
        }
      }
      io.units.close(unit);
    }
    io.print(rt::list_line() << "last Jul. day " << static_cast<std::int32_t>(a.nhours / 24)
                             << "  # hours =" << a.nhours);
  }
}

}  // namespace rillex
