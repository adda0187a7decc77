// The download walk: every download file of every set and station, record by
// record, into the hourly table; the first positive discharge of each hour wins.
// Records of the common shape are read where they lie in the file's buffer
// (download_record.h); most records are passed over, their hour being filled
// already, so their numbers are converted only for a record that is placed.
// The files are shared between the walk in order and a second thread that
// walks files ahead of it, each file read and walked in pieces by one thread;
// the walk in order merges what the second thread made.
#include <cmath>
#include <string>
#include <vector>

#include "download_record.h"
#include "downloads_ahead.h"
#include "driver.h"
#include "julian_day.h"
#include "placed_record_line.h"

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

// Reads records and their hours; one for the walk in order, one for the walk
// ahead. The values and caches carry over from one record, and one file, to
// the next. Each in cache lines of its own (the two are used on two threads).
struct alignas(64) record_reader {
  explicit record_reader(const area_tarnbeck& a) : a(a) {}

  const area_tarnbeck& a;
  const bool any_curves = a.nrating_curves > 0;
  record_values v;  // keeps its contents from one record to the next
  rt::text<20> junk;
  record_numbers numbers;
  record_pass pass;
  char line[parse_line];
  curve_cache curves;
  day_cache days;

  enum class got { none, scanned, read, unreadable };
  template <typename Sink>
  got read_record(rt::channel& file, Sink& sink, std::string_view& rec, bool& numbers_pending);
  bool hour_index(std::int32_t& nhr);
  const std::vector<int>* rating_curves();
  // Whether a rating curve computes the record's discharge from its level.
  bool level_counts();
  // The discharge of a record that reaches an hour not filled yet, from its
  // level where the station's rating curve applies.
  float placed_flow(bool numbers_pending);
};

// Reads the next record into v. The records that read as the record before and
// change nothing are passed over, and so are those placed again as it was
// (sink.again()). A record of the common shape is read where it lies in the
// buffer (one that differs from the record before only in its hour and
// numbers, by a comparison), its level and discharge left in numbers (numbers_pending): they
// count only for a record that reaches its hour. Any other goes through the
// free-format read of its cleaned text (rec).
template <typename Sink>
record_reader::got record_reader::read_record(rt::channel& file, Sink& sink, std::string_view& rec,
                                              bool& numbers_pending) {
  v.prvl_flow = tarnbeck::missing;
  v.prvl_level = tarnbeck::missing;
  numbers_pending = false;
  const char* at;
  std::size_t avail;
  bool at_eof;
  if (!file.peek(at, avail, at_eof)) return got::none;
  long lines;
  while (std::size_t n = pass.pass_over(at, avail, v, junk, lines)) {
    file.advance_lines(n, lines);
    if (pass.placed_again()) sink.again(lines);
    if (!file.peek(at, avail, at_eof)) return got::none;
  }
  // A record of the same shape in another hour: its hour and numbers read.
  std::size_t n = pass.next_hour(at, avail, v, junk, numbers);
  if (!n) n = pass.scan(at, avail, at_eof, v, junk, numbers);
  if (n) {
    file.advance_line(n);
    numbers_pending = true;
    return got::scanned;
  }
  if (!file.read_line(rec, record_read)) return got::none;
  return read_cleaned_record(rec, v, junk, line) ? got::read : got::unreadable;
}

// The hour index of the record: (day of the year - 1) x 24 + hour, a reading at
// hour 0 counting as hour 24 of the day before (v.hour becomes 24). False for
// a record of another year, of an invalid date, or before the prepared rows.
bool record_reader::hour_index(std::int32_t& nhr) {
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

// The rating curves that may compute the record's discharge from its level, or
// none for a station whose levels go through no curve.
const std::vector<int>* record_reader::rating_curves() {
  if (!any_curves || !rated_station(v.sta_key, v.rec_year)) return nullptr;
  return &curves.of_station(a, v.sta_key);
}

bool record_reader::level_counts() {
  const std::vector<int>* c = rating_curves();
  return c && !c->empty();
}

float record_reader::placed_flow(bool numbers_pending) {
  if (numbers_pending) numbers.store(v);
  if (const std::vector<int>* c = rating_curves())
    apply_rating_curves(a, *c, v.prvl_level, v.prvl_flow);
  return v.prvl_flow;
}

// The records of one download file, after its header, read by r and handed to
// the sink: each record that reaches an hour the sink holds open is placed,
// and the first positive discharge fills its hour. The sink decides what an
// hour filled is, what placing does and what becomes of an unreadable record;
// false from sink.first() gives the file up.
template <typename Sink>
bool walk_records(rt::channel& file, record_reader& r, Sink& sink) {
  // The header: one value is read and discarded.
  const rt::item header[] = {rt::skip_item()};
  file.read_list(header);

  bool first = true, numbers_pending;
  std::string_view rec;
  for (;;) {
    const record_reader::got got = r.read_record(file, sink, rec, numbers_pending);
    if (got == record_reader::got::none) return true;
    if (first && !sink.first(got)) return false;
    first = false;
    if (got == record_reader::got::unreadable) sink.unreadable(rec);
    std::int32_t nhr = 0;
    if (!r.hour_index(nhr) || sink.filled(nhr)) continue;
    sink.place(nhr, r.placed_flow(numbers_pending));
    if (sink.filled(nhr))
      r.pass.filled(true);
    else
      r.pass.placed_open(r.level_counts());
  }
}

// The failure report of an unreadable record: the record, the last values
// read, the work line. The run then waits for Enter.
std::string unreadable_report(const record_reader& r, std::string_view name72,
                              std::string_view rec) {
  const record_values& v = r.v;
  std::string text;
  auto add = [&text](const rt::list_line& l) {
    if (!text.empty()) text += '\n';
    text += rt::trim_right(l.str());
  };
  add(rt::list_line() << "Error");
  add(rt::list_line() << "Reading" << name72);
  add(rt::list_line() << rec);
  add(rt::list_line() << "last values:");
  add(rt::list_line() << v.sta_key << v.rec_year << v.rec_month << v.rec_day << v.hour
                      << v.prvl_level << v.prvl_flow);
  add(rt::list_line() << std::string_view(r.line, parse_line));
  add(rt::list_line() << "@ 544 in rillex - hit enter to continue");
  return text;
}

// The log line of a placed record.
void put_placed(std::string& log, const record_values& v, std::int32_t nhr) {
  put_placed_record(log, nhr, v.sta_key, v.rec_year, v.rec_month, v.rec_day, v.hour, v.prvl_flow);
}

// One pass over the downloads, in order: set by set, station by station. The
// thread that walks files ahead takes some of them; the walk in order merges
// what it made.
struct download_walk {
  download_walk(rt::context& io, area_tarnbeck& a, rt::text<20>& junk)
      : io(io), a(a), junk(junk), info(io.units.get(info_unit)) {
    in_order.junk = junk;
  }
  ~download_walk() { junk = in_order.junk; }

  rt::context& io;
  area_tarnbeck& a;
  rt::text<20>& junk;
  rt::channel* info;
  record_reader in_order{a};
  std::string log;
  // The walk ahead's reader, and the hours the records of its file filled.
  record_reader ahead{a};
  std::vector<std::uint8_t> filled_here;

  void read_file(int set, int station, downloads_ahead& files);
  void opened(int unit, std::string_view name72);
  void report(const std::string& text);
  bool walk_ahead(const std::string& name, walked_file& out);
  void merge(const walked_file& f, int station);
};

// The walk in order places into the hourly table as it reads.
struct in_order_sink {
  download_walk& w;
  int station;
  std::string_view name72;

  bool first(record_reader::got) const { return true; }
  void unreadable(std::string_view rec) { w.report(unreadable_report(w.in_order, name72, rec)); }
  bool filled(std::int32_t nhr) const { return w.a.data_flag(nhr, station); }
  void place(std::int32_t nhr, float flow) {
    if (flow > 0.0f) {
      w.a.outarray_temp(nhr, station) = flow;
      w.a.data_flag(nhr, station) = 1;
    }
    if (w.info) {
      put_placed(w.log, w.in_order.v, nhr);
      w.info->write_line(w.log);
    }
  }
  // Records placed again as the record before: its log line again.
  void again(long lines) {
    if (w.info)
      for (long k = 0; k < lines; ++k) w.info->write_line(w.log);
  }
};

// A walk ahead keeps what it would place in the file's result, and the reports
// of unreadable records for the merge to show. It begins from values it does
// not know (those the file before left), so it takes only a file whose first
// record the scanner reads, which sets them all.
struct ahead_sink {
  record_reader& r;
  walked_file& out;
  std::vector<std::uint8_t>& filled_here;
  std::string_view name72;
  bool logged;
  std::string line;

  bool first(record_reader::got got) {
    out.any_record = true;
    return got == record_reader::got::scanned;
  }
  void unreadable(std::string_view rec) {
    out.reports.push_back(unreadable_report(r, name72, rec));
  }
  bool filled(std::int32_t nhr) const { return filled_here[static_cast<std::size_t>(nhr)]; }
  void place(std::int32_t nhr, float flow) {
    if (flow > 0.0f) filled_here[static_cast<std::size_t>(nhr)] = 1;
    if (logged) {
      put_placed(line, r.v, nhr);
      out.log += line;
      out.log += rt::eol;
    }
    out.placed.push_back({nhr, flow, static_cast<std::uint32_t>(out.log.size())});
  }
  void again(long lines) {
    const walked_file::placement p = out.placed.back();
    for (long k = 0; k < lines; ++k) {
      if (logged) {
        out.log += line;
        out.log += rt::eol;
      }
      out.placed.push_back({p.nhr, p.flow, static_cast<std::uint32_t>(out.log.size())});
    }
  }
  // Opens every hour again for the next file.
  void reopen() {
    for (const auto& p : out.placed) filled_here[static_cast<std::size_t>(p.nhr)] = 0;
  }
};

void download_walk::opened(int unit, std::string_view name72) {
  if (info)
    info->write_line(
        rt::trim_right((rt::list_line() << "Opened unit=" << static_cast<std::int32_t>(unit)
                                        << " filename = " << name72)
                           .str()));
  io.print(rt::list_line() << name72);
}

void download_walk::read_file(int set, int station, downloads_ahead& files) {
  const int unit = download_unit(station);
  const std::string& name = a.fln12(set, unit);
  const std::string_view name72 = std::string_view(name).substr(0, 72);
  const walked_file* walked = nullptr;
  if (files.next(walked) == downloads_ahead::file_state::walked) {
    opened(unit, name72);
    merge(*walked, station);
    return;
  }
  rt::channel* file = io.units.open(unit, name, rt::open_mode::read);
  if (!file) return;
  in_order.pass.clear();
  opened(unit, name72);
  in_order_sink sink{*this, station, name72};
  walk_records(*file, in_order, sink);
  io.units.close(unit);
}

// Runs on the thread that walks ahead: the file is opened, read in pieces and
// walked as it is read.
bool download_walk::walk_ahead(const std::string& name, walked_file& out) {
  if (filled_here.empty()) filled_here.assign(tarnbeck::hour_rows + 1, 0);
  out.clear();
  rt::channel file(name, rt::open_mode::read);
  if (!file.open()) return false;  // the walk in order passes it over as before
  ahead.pass.clear();
  ahead_sink sink{ahead,           out, filled_here, std::string_view(name).substr(0, 72),
                  info != nullptr, {}};
  const bool walked = walk_records(file, ahead, sink);
  sink.reopen();
  if (!walked) return false;
  out.v = ahead.v;
  out.junk = ahead.junk;
  return true;
}

// Places what a walk ahead kept, where the hour is still open, as the walk in
// order would have, and carries on from the values the file left.
void download_walk::merge(const walked_file& f, int station) {
  // The log lines of the records placed go out in runs.
  const std::string_view lines = f.log;
  std::uint32_t run = 0, from = 0;
  for (const walked_file::placement& p : f.placed) {
    if (!a.data_flag(p.nhr, station)) {
      if (p.flow > 0.0f) {
        a.outarray_temp(p.nhr, station) = p.flow;
        a.data_flag(p.nhr, station) = 1;
      }
    } else {
      if (info && from > run) info->write_lines(lines.substr(run, from - run));
      run = p.log_end;
    }
    from = p.log_end;
  }
  if (info && from > run) info->write_lines(lines.substr(run, from - run));
  for (const std::string& text : f.reports) report(text);
  if (f.any_record) {
    in_order.v = f.v;
    in_order.junk = f.junk;
  }
}

// Shows the report of an unreadable record and waits for Enter.
void download_walk::report(const std::string& text) {
  io.print_raw(text);
  io.wait_for_enter();
}

}  // namespace

void driver::read_downloads() {
  io.print(rt::list_line() << "Loop through stations:" << a.nsets << a.nsta);
  io.print(rt::list_line() << "# downloads =" << a.nsets);
  io.print(rt::list_line() << "# stations =" << a.nsta);

  download_walk walk(io, a, junk);
  // The files are shared with the thread that walks ahead.
  std::vector<std::string> names;
  for (int set = 1; set <= a.nsets; ++set)
    for (int station = 1; station <= a.nsta; ++station)
      names.push_back(a.fln12(set, download_unit(station)));
  downloads_ahead files(
      std::move(names),
      [&walk](const std::string& name, walked_file& out) { return walk.walk_ahead(name, out); },
      walk_ahead);

  for (int set = 1; set <= a.nsets; ++set) {
    for (int station = 1; station <= a.nsta; ++station) walk.read_file(set, station, files);
    io.print(rt::list_line() << "last Jul. day " << static_cast<std::int32_t>(a.nhours / 24)
                             << "  # hours =" << a.nhours);
  }
}

}  // namespace rillex
