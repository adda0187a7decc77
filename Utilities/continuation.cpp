// Continuation: the table of an earlier run is merged before the downloads are
// read, and the yearly flow file replaces whole years of listed stations after.
#include <string>
#include <vector>

#include "driver.h"
#include "read_tb0.h"
#include "runtime/edit.h"
#include "runtime/fixed_read.h"

namespace rillex {

namespace {
// Brings flows from outside the day's downloads into outarray_temp, the hour-by-station array. The
// first step puts an earlier output table back before the downloads are read; the second runs
// after them and overwrites whole years for the stations that a yearly configuration lists. Both
// need the station list, for its count and names, and both stop the run on input that does not fit
// the arrays. The constant is also the row width of the yearly flow buffer.
constexpr int max_fill_stations = 10;
}

void driver::merge_earlier_table() {
  // Cleared first, so the early return for an absent table leaves it false.
  a.found_output = false;
  if (!rt::file_exists(a.fln(999).view())) return;
  tarnbeck::read_tb0(io, a, 999, 999);
  io.print(rt::list_line() << "found " << a.fln(999).sub(1, 40));
  a.found_output = true;

  const std::int32_t merged_deltat = a.delta_t;
  a.no = a.xcount_temp;
  const std::int32_t merged_rows = a.tb0_rows;
  io.print(rt::list_line() << merged_rows << merged_deltat << "hhhhhhh");
  // Checked before the copy, whose row indices run up to merged_rows.
  if (merged_rows > tarnbeck::hour_rows) {
    rt::stop("Program aborted in Rillex: the earlier table " + a.fln(999).str() + " holds " +
             std::to_string(merged_rows) + " hours, more than the " +
             std::to_string(tarnbeck::hour_rows) + " hours of a year");
  }
  // Column w of the table goes to station w by position; no names are compared here. A table with
  // fewer columns is accepted, and the stations after its last column stay untouched.
  if (a.no > a.nsta) {
    rt::stop("Program aborted in Rillex: the earlier table " + a.fln(999).str() + " has " +
             std::to_string(a.no) + " columns, more than the " + std::to_string(a.nsta) +
             " stations of the station list");
  }

  // Data line k of the table stands for the hour k - utc_shift steps into the
  // year (the table is written shifted to Universal Time): its values go back
  // to that hour, so that downloads fill the hours around them in the same
  // time base and the table is written shifted again.
  const std::int32_t steps = merged_rows / merged_deltat;
  for (std::int32_t k = utc_shift + 1; k <= steps; ++k) {
    const std::int32_t y = k * merged_deltat;
    const std::int32_t hour = y - utc_shift * merged_deltat;
    for (std::int32_t w = 1; w <= a.no; ++w) {
      const float v = a.inarray(y, w);
      // Zero is a value and is kept; a negative entry changes neither the flow nor the flag.
      if (v >= 0.0f) {
        a.outarray_temp(hour, w) = v;
        a.data_flag(hour, w) = 1;
      }
    }
  }
}

// A missing configuration is only reported: nfill stays 0 and the loops at the end do nothing. A
// missing flow file leaves have_flows false, so matches are printed but not filled.
void driver::fill_years() {
  std::string cfg;
  rt::put_i(cfg, a.year_key, 4, 4);
  cfg += "_PCdlyflw.cfg";
  a.fln(900) = cfg;
  io.print(rt::list_line() << "year_key = " << a.year_key);
  io.print(rt::list_line() << a.fln(900).sub(1, 17));

  std::int32_t nfill = 0;
  rt::text<128> outputfilename;
  std::vector<float> flow;  // (hour, configured station), hour after hour
  bool have_flows = false;
  // A year divisible by four has 366 * 24 = 8784 hours, any other 365 * 24 = 8760.
  const int nhours_year = a.year_key % 4 == 0 ? 8784 : 8760;

  if (!rt::file_exists(a.fln(900).view())) {
    io.print(rt::list_line() << a.fln(900).sub(1, 72));
    io.print(rt::list_line() << "does not exist - ctrl C to abort");
  } else {
    io.print_raw("");
    io.print(rt::list_line() << "Reading " << a.fln(900).sub(1, 50));
    rt::channel* ch =
        io.units.open(99, a.fln(900).view(), rt::open_mode::read, rt::byte_order_mark::pass_over);
    if (!ch) rt::stop("Program aborted in Rillex: " + cfg + " cannot be opened");
    std::string_view l;
    auto need_line = [&]() {
      if (!ch->read_line(l))
        rt::stop_on_read_error(*ch, rt::read_result{rt::read_status::end, 1, {}});
    };
    need_line();  // line 1: ignored
    need_line();
    rt::text<12> label;
    rt::text<48> other;
    label = rt::sub(l, 1, 12);
    other = rt::sub(l, 13, 60);
    io.print(rt::list_line() << label << other);
    need_line();
    junk = rt::sub(l, 1, 12);
    outputfilename = rt::sub(l, 13, 60);
    io.print(rt::list_line() << junk.sub(1, 12) << outputfilename.sub(1, 48));
    auto r = ch->read_items(junk, nfill);
    if (!r) rt::stop_on_read_error(*ch, r);
    io.print(rt::list_line() << junk.sub(1, 8) << nfill);
    // Tested before nfill bounds the loops over idsta and the places in a flow row.
    if (nfill < 0 || nfill > max_fill_stations || nfill > a.nsta) {
      rt::stop("Program aborted in Rillex: " + cfg + " line " + std::to_string(ch->line_number()) +
               " lists " + std::to_string(nfill) + " stations; at most " +
               std::to_string(std::min(max_fill_stations, a.nsta)) +
               " (10, and no more than the station list has) can be filled");
    }
    std::vector<rt::item> ids;
    ids.push_back(rt::text_item(junk));
    for (int e = 1; e <= nfill; ++e) ids.push_back(rt::text_item(a.idsta(e)));
    r = ch->read_list(ids);
    if (!r) rt::stop_on_read_error(*ch, r);
    io.units.close(99);

    if (rt::file_exists(outputfilename.view())) {
      io.print_raw("");
      io.print(rt::list_line() << "Reading " << outputfilename.sub(1, 50));
      rt::channel* yf = io.units.open(100, outputfilename.view(), rt::open_mode::read,
                                      rt::byte_order_mark::pass_over);
      if (!yf) {
        io.print(rt::list_line() << "Problems opening :" << outputfilename.sub(1, 40));
        rt::stop("Program aborted @ 42");
      }
      if (!yf->read_line(l))
        rt::stop_on_read_error(*yf, rt::read_result{rt::read_status::end, 1, {}});
      io.print(rt::list_line() << "Looking for " << static_cast<std::int32_t>(nhours_year)
                               << " of data");
      // Rows are ten wide whatever nfill is: hour 2 of station 3 lies at 1 * 10 + 2 = 12.
      flow.assign(static_cast<std::size_t>(nhours_year) * max_fill_stations, 0.0f);
      rt::channel* info = io.units.get(51);
      std::string echo;
      for (int k = 1; k <= nhours_year; ++k) {
        bool ok = yf->read_line(l);
        echo.clear();
        if (ok) {
          rt::text<16> datetime = rt::sub(l, 1, 16);
          echo.append(datetime.view());
          for (int e = 1; e <= nfill && ok; ++e) {
            float& v = flow[static_cast<std::size_t>((k - 1) * max_fill_stations + (e - 1))];
            // Columns 1 to 16 hold the time, then each station has 12: station 1 takes 17 to 28,
            // station 2 takes 29 to 40.
            std::size_t first = 17 + static_cast<std::size_t>(e - 1) * 12;
            ok = rt::read_fixed_real(rt::sub(l, first, first + 11), 3, v);
            rt::put_f(echo, v, 12, 3);
          }
        }
        // A file that ends early stops the run just as an unreadable value does, so a partial year
        // is never copied. The k reported is the hour, one less than the file's line.
        if (!ok) {
          io.print(rt::list_line() << "Problems reading " << outputfilename.sub(1, 40));
          io.print(rt::list_line() << "at nhours=" << static_cast<std::int32_t>(k));
          rt::stop("program aborted @ 99");
        }
        if (info) info->write_line(echo);
      }
      io.units.close(100);
      have_flows = true;
    }
  }

  for (int r = 1; r <= a.nsta; ++r) {
    for (int e = 1; e <= nfill; ++e) {
      if (!(a.idsta(e) == a.gname(r))) continue;
      io.print(rt::list_line() << "filling " << static_cast<std::int32_t>(e) << a.idsta(e)
                               << static_cast<std::int32_t>(r) << a.gname(r));
      if (!have_flows) continue;
      // Every hour is replaced without testing the value, so merged and downloaded flows of this
      // station are lost. If an id is listed twice, the later column wins.
      for (int k = 1; k <= nhours_year; ++k)
        a.outarray_temp(k, r) = flow[static_cast<std::size_t>((k - 1) * max_fill_stations + (e - 1))];
    }
  }
}

}  // namespace rillex
