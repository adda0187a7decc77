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

using tarnbeck::area_tarnbeck;

// Powers by repeated squaring, in single precision, as the runtime computes them.
float powi(float x, int n) {
  float r = 1.0f;
  while (n) {
    if (n & 1) r *= x;
    x *= x;
    n >>= 1;
  }
  return r;
}

// Level to discharge by rating curve e: a polynomial without constant term.
float rating_polynomial(const area_tarnbeck& a, int e, float L) {
  return a.coeff1(e) * L + a.coeff2(e) * (L * L) + a.coeff3(e) * powi(L, 3) +
         a.coeff4(e) * powi(L, 4) + a.coeff5(e) * powi(L, 5);
}

// The stations whose levels go through their rating curves: numbers that begin
// with 05C, and those that begin with 07 before 2021.
bool rated_station(const rt::text<7>& sta_key, std::int32_t rec_year) {
  return (sta_key(1) == '0' && sta_key(2) == '5' && sta_key(3) == 'C') ||
         (sta_key(1) == '0' && sta_key(2) == '7' && rec_year < 2021);
}

// The rating curves of the station number seen last, in table order: a
// download holds one station, so the table is searched about once a file.
struct curve_cache {
  rt::text<7> of;
  bool known = false;
  std::vector<int> curves;

  const std::vector<int>& of_station(const area_tarnbeck& a, const rt::text<7>& sta_key) {
    if (!known || of.view() != sta_key.view()) {
      curves.clear();
      for (int e = 1; e <= a.nrating_curves; ++e)
        if (a.sta_id(e) == sta_key) curves.push_back(e);
      of = sta_key;
      known = true;
    }
    return curves;
  }
};

// The station's curves in turn: the first that gives a discharge sets it, and
// a discharge beyond 10000 becomes missing. A missing level (-999.0) computes
// no discharge.
void apply_rating_curves(const area_tarnbeck& a, const std::vector<int>& curves, float level,
                         float& flow) {
  for (int e : curves) {
    if (flow <= 0.0f && level != 0.0f && level != tarnbeck::missing) {
      flow = rating_polynomial(a, e, level);
      if (flow < 0.0f) flow = 0.0f;
    }
    if (std::fabs(flow) > 10000.0f) flow = tarnbeck::missing;
  }
}

// The day of the year of the date seen last: records come in runs of a day.
struct day_cache {
  std::int32_t year = 0, month = 0, day = 0, jday = 0;

  std::int32_t of(std::int32_t y, std::int32_t m, std::int32_t d) {
    if (m != month || d != day || y != year) {
      year = y;
      month = m;
      day = d;
      jday = tarnbeck::julian_day(y, m, d);
    }
    return jday;
  }
};

// One pass over the downloads: the values and caches that carry over from one
// record, and one file, to the next.
struct download_walk {
  download_walk(rt::context& io, area_tarnbeck& a, rt::text<20>& junk, downloads_ahead& files)
      : io(io), a(a), junk(junk), files(files), info(io.units.get(info_unit)) {}

  rt::context& io;
  area_tarnbeck& a;
  rt::text<20>& junk;
  downloads_ahead& files;
  rt::channel* info;
  const bool any_curves = a.nrating_curves > 0;

  record_values v;  // keeps its contents from one record to the next
  record_numbers numbers;
  record_pass pass;
  char line[parse_line];
  std::string log;
  curve_cache curves;
  day_cache days;

  void read_file(int set, int station);
  bool read_record(rt::channel& file, std::string_view name72, bool& numbers_pending);
  void report_unreadable(std::string_view name72, std::string_view rec);
  bool hour_index(std::int32_t& nhr);
  bool level_counts();
  void place(int station, std::int32_t nhr, bool numbers_pending);
};

void download_walk::read_file(int set, int station) {
  const int unit = download_unit(station);
  const std::string& name = a.fln12(set, unit);
  std::string_view contents;
  rt::channel* file = files.next(contents) ? io.units.open_contents(unit, name, contents)
                                           : io.units.open(unit, name, rt::open_mode::read);
  if (!file) return;
  pass.clear();
  std::string_view name72 = std::string_view(name).substr(0, 72);
  if (info)
    info->write_line(
        rt::trim_right((rt::list_line() << "Opened unit=" << static_cast<std::int32_t>(unit)
                                        << " filename = " << name72)
                           .str()));
  io.print(rt::list_line() << name72);

  // The header: one value is read and discarded.
  const rt::item header[] = {rt::skip_item()};
  file->read_list(header);

  bool numbers_pending = false;
  while (read_record(*file, name72, numbers_pending)) {
    std::int32_t nhr = 0;
    if (!hour_index(nhr) || a.data_flag(nhr, station)) continue;
    place(station, nhr, numbers_pending);
    if (a.data_flag(nhr, station))
      pass.filled(true);
    else
      pass.placed_open(level_counts());
  }
  io.units.close(unit);
}

// Reads the next record into v; false at the end of the file. The records of
// an hour filled already that read as the record before are passed over. A
// record of the common shape is read where it lies in the buffer, its level and
// discharge left in numbers (numbers_pending): they count only for a record
// that reaches its hour. Any other goes through the free-format read of its
// cleaned text.
bool download_walk::read_record(rt::channel& file, std::string_view name72, bool& numbers_pending) {
  v.prvl_flow = tarnbeck::missing;
  v.prvl_level = tarnbeck::missing;
  const char* at;
  std::size_t avail;
  bool at_eof;
  if (!file.peek(at, avail, at_eof)) return false;
  long lines;
  while (std::size_t n = pass.pass_over(at, avail, v, junk, lines)) {
    file.advance_lines(n, lines);
    if (pass.placed_again() && info)
      for (long k = 0; k < lines; ++k) info->write_line(log);  // the line of the record taken
    if (!file.peek(at, avail, at_eof)) return false;
  }
  numbers_pending = false;
  if (std::size_t n = pass.scan(at, avail, at_eof, v, junk, numbers)) {
    file.advance_line(n);
    numbers_pending = true;
    return true;
  }
  std::string_view rec;
  if (!file.read_line(rec, record_read)) return false;
  if (!read_cleaned_record(rec, v, junk, line)) report_unreadable(name72, rec);
  return true;
}

// The failure report of an unreadable record: the record, the last values
// read, the work line; then the run waits for Enter.
void download_walk::report_unreadable(std::string_view name72, std::string_view rec) {
  io.print(rt::list_line() << "Error");
  io.print(rt::list_line() << "Reading" << name72);
  io.print(rt::list_line() << rec);
  io.print(rt::list_line() << "last values:");
  io.print(rt::list_line() << v.sta_key << v.rec_year << v.rec_month << v.rec_day << v.hour
                           << v.prvl_level << v.prvl_flow);
  io.print(rt::list_line() << std::string_view(line, parse_line));
  io.print(rt::list_line() << "@ 544 in rillex - hit enter to continue");
  io.wait_for_enter();
}

// The hour index of the record: (day of the year - 1) x 24 + hour, a reading at
// hour 0 counting as hour 24 of the day before (v.hour becomes 24). False for
// a record of another year, of an invalid date, or before the prepared rows.
bool download_walk::hour_index(std::int32_t& nhr) {
  if (v.rec_year != a.year_key) return false;
  // A month outside the calendar is not a date of the year: skipped like a
  // record of another year.
  if (v.rec_month < 1 || v.rec_month > 12) return false;
  std::int32_t rec_jday = days.of(v.rec_year, v.rec_month, v.rec_day);
  if (rec_jday < a.jday_start) return false;
  if (v.hour == 0) {  // midnight closes the previous day
    v.hour = 24;
    --rec_jday;
  }
  // In 64 bits: a damaged record's day or hour may lie near the integer limits.
  const std::int64_t index = (std::int64_t{rec_jday} - a.jday_start) * 24 + std::int64_t{v.hour};
  // Hours before the year, and past its prepared rows (invalid dates), are not stored.
  if (index < 1 || index > tarnbeck::hour_rows) return false;
  nhr = static_cast<std::int32_t>(index);
  return true;
}

// Whether a rating curve computes the record's discharge from its level.
bool download_walk::level_counts() {
  return any_curves && rated_station(v.sta_key, v.rec_year) &&
         !curves.of_station(a, v.sta_key).empty();
}

// A record that reaches an hour not filled yet: its discharge (from its level
// where the station's rating curve applies) fills the hour when positive, and
// the record is logged.
void download_walk::place(int station, std::int32_t nhr, bool numbers_pending) {
  if (numbers_pending) numbers.store(v);
  if (any_curves && rated_station(v.sta_key, v.rec_year))
    apply_rating_curves(a, curves.of_station(a, v.sta_key), v.prvl_level, v.prvl_flow);

  if (v.prvl_flow > 0.0f) {
    a.outarray_temp(nhr, station) = v.prvl_flow;
    a.data_flag(nhr, station) = 1;
  }
  if (info) {
    put_placed_record(log, nhr, v.sta_key, v.rec_year, v.rec_month, v.rec_day, v.hour, v.prvl_flow);
    info->write_line(log);
  }
}

}  // namespace

void driver::read_downloads() {
  io.print(rt::list_line() << "Loop through stations:" << a.nsets << a.nsta);
  io.print(rt::list_line() << "# downloads =" << a.nsets);
  io.print(rt::list_line() << "# stations =" << a.nsta);

  // The files are read ahead, in the order of the walk.
  std::vector<std::string> names;
  for (int set = 1; set <= a.nsets; ++set)
    for (int station = 1; station <= a.nsta; ++station)
      names.push_back(a.fln12(set, download_unit(station)));
  downloads_ahead files(std::move(names));

  download_walk walk(io, a, junk, files);
  for (int set = 1; set <= a.nsets; ++set) {
    for (int station = 1; station <= a.nsta; ++station) walk.read_file(set, station);
    io.print(rt::list_line() << "last Jul. day " << static_cast<std::int32_t>(a.nhours / 24)
                             << "  # hours =" << a.nhours);
  }
}

}  // namespace rillex
