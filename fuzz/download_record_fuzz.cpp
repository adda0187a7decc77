// The download walk on one arbitrary download file: the header value, then
// record by record the substitutions, the cut at 72 characters, the fourteen
// values, the rating curves, the hour index and the log line. The year
// processed is the year of the file's first record where that reads as four
// digits (so that real files reach the placing of records), else 2024.
//
// Every line is also read both ways a record can be read: a record that the
// scanner of the common shape takes must give exactly the values of the
// free-format read of the cleaned record. And every line that the pass over an
// hour filled passes over, after the line before, must be one the free-format
// read takes with the same values (the level and the discharge aside), and
// with a null discharge where the line before was placed and left its hour open.
// And the walk with every file walked ahead and merged must place and log
// exactly what the walk in order does.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "download_record.h"
#include "driver.h"
#include "fuzz_target.h"

namespace {

constexpr int stations = 2;

tarnbeck::area_tarnbeck& area() {
  static tarnbeck::area_tarnbeck* a = [] {
    auto* p = new tarnbeck::area_tarnbeck;
    p->create_tables(stations);
    p->nsta = stations;
    // Two sets of the same download: the second finds the hours of the first
    // filled (and a file walked ahead has its records merged over them).
    p->nsets = 2;
    for (int set = 1; set <= 2; ++set) {
      p->fln12(set, 101) = "download.csv";
      p->fln12(set, 102) = "no such download.csv";
    }
    // Two rated stations: one by its 05C prefix, one by its 07 prefix before 2021.
    p->nrating_curves = 2;
    p->sta_id(1) = "05CA002";
    p->coeff1(1) = 1.0f;
    p->coeff5(1) = 0.25f;
    p->sta_id(2) = "07AB001";
    p->coeff1(2) = -3.0f;
    p->coeff2(2) = 2.5f;
    return p;
  }();
  return *a;
}

std::int32_t year_of_first_record(std::string_view file) {
  std::size_t nl = file.find('\n');
  if (nl == std::string_view::npos) return 2024;
  std::string_view rec = file.substr(nl + 1);
  std::size_t comma = rec.find(',');
  if (comma == std::string_view::npos || rec.size() < comma + 5) return 2024;
  std::int32_t y = 0;
  for (std::size_t i = comma + 1; i < comma + 5; ++i) {
    if (rec[i] < '0' || rec[i] > '9') return 2024;
    y = y * 10 + (rec[i] - '0');
  }
  return y;
}

bool same(const rillex::record_values& x, const rillex::record_values& y) {
  return x.sta_key == y.sta_key && x.rec_year == y.rec_year && x.rec_month == y.rec_month &&
         x.rec_day == y.rec_day && x.hour == y.hour && x.minutes == y.minutes &&
         std::memcmp(&x.prvl_level, &y.prvl_level, sizeof(float)) == 0 &&
         std::memcmp(&x.prvl_flow, &y.prvl_flow, sizeof(float)) == 0;
}

// A line the scanner takes, then rec and a last line: the pass as it stands
// after the first (n == 0: the scanner did not take it).
struct scanned_first {
  std::string text;
  rillex::record_values v;
  rt::text<20> junk;
  rillex::record_pass pass;
  rillex::record_numbers numbers;
  std::size_t n = 0;
  scanned_first(std::string_view before, std::string_view rec) : text(before) {
    text += '\n';
    text += rec;
    text += "\nx\n";
    n = pass.scan(text.data(), text.size(), true, v, junk, numbers);
  }
};

// The pass over the line after a line the scanner takes, as the walk makes it:
// after a record that filled its hour, or (filled false) after one placed with
// its hour left open, where a record passed over must have a null discharge.
void pass_over(std::string_view before, std::string_view rec, bool filled) {
  scanned_first s(before, rec);
  if (s.n == 0) return;
  auto& [text, v, junk, pass, numbers, n] = s;
  if (filled)
    pass.filled(true);
  else
    pass.placed_open(false);
  rillex::record_values passed = v, read = v;
  read.prvl_flow = tarnbeck::missing;
  rt::text<20> passed_junk = junk, read_junk = junk;
  long lines = 0;
  if (!pass.pass_over(text.data() + n, text.size() - n, passed, passed_junk, lines)) return;
  if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
  char line[rillex::parse_line];
  const rt::read_result r =
      rillex::read_cleaned_record(rec.substr(0, rillex::record_read), read, read_junk, line);
  const bool flow_null = std::memcmp(&read.prvl_flow, &tarnbeck::missing, sizeof(float)) == 0;
  read.prvl_level = passed.prvl_level;
  read.prvl_flow = passed.prvl_flow;
  if (lines != 1 || !r || !same(passed, read) || passed_junk != read_junk ||
      (!filled && !flow_null)) {
    std::fprintf(stderr, "FINDING: the pass over an hour filled passed over '%.*s'\n",
                 static_cast<int>(rec.size()), rec.data());
    __builtin_trap();
  }
}

// The line after a line the scanner takes, read as a record of its shape in
// another hour: when taken so, as the free-format read reads it.
void next_hour(std::string_view before, std::string_view rec) {
  scanned_first s(before, rec);
  if (s.n == 0) return;
  auto& [text, v, junk, pass, numbers, n] = s;
  rillex::record_values fast = v, read = v;
  rt::text<20> fast_junk = junk, read_junk = junk;
  const std::size_t m = pass.next_hour(text.data() + n, text.size() - n, fast, fast_junk, numbers);
  if (!m) return;
  fast.prvl_level = fast.prvl_flow = read.prvl_level = read.prvl_flow = tarnbeck::missing;
  numbers.store(fast);
  if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
  char line[rillex::parse_line];
  const rt::read_result r =
      rillex::read_cleaned_record(rec.substr(0, rillex::record_read), read, read_junk, line);
  if (m != text.size() - n - 2 || !r || !same(fast, read) || fast_junk != read_junk) {
    std::fprintf(stderr, "FINDING: read as a record of another hour: '%.*s'\n",
                 static_cast<int>(rec.size()), rec.data());
    __builtin_trap();
  }
}

void both_ways(std::string_view file) {
  std::string_view before;
  bool first = true;
  fuzz::for_each_line(file, [&](std::string_view raw) {
    if (!first) {
      pass_over(before, raw, true);
      pass_over(before, raw, false);
      next_hour(before, raw);
    }
    before = raw;
    first = false;
  });

  rillex::record_values state;
  rt::text<20> junk;
  char line[rillex::parse_line];
  fuzz::for_each_line(file, [&](std::string_view rec) {
    if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
    rec = rec.substr(0, rillex::record_read);
    rillex::record_values scanned = state, read = state;
    scanned.prvl_level = scanned.prvl_flow = read.prvl_level = read.prvl_flow = tarnbeck::missing;
    const bool took = rillex::scan_common_record(rec, scanned, junk);
    const rt::read_result r = rillex::read_cleaned_record(rec, read, junk, line);
    if (took && (!r || !same(scanned, read))) {
      std::fprintf(stderr, "FINDING: the scanner and the free-format read differ on '%.*s'\n",
                   static_cast<int>(rec.size()), rec.data());
      __builtin_trap();
    }
    state = read;
  });
}

}  // namespace

RILLEX_FUZZ_TARGET(download_record) {
  const std::string_view file = fuzz::as_text(data, size);
  both_ways(file);
  fuzz::write_file("download.csv", file);
  tarnbeck::area_tarnbeck& a = area();
  a.year_key = year_of_first_record(file);
  a.jday_start = 1;
  a.nhours = 24 * (a.year_key % 4 == 0 ? 366 : 365);
  // The walk skips an hour already flagged, so the flags start clear; the
  // hourly values are only written.
  a.data_flag.fill_rows(1, tarnbeck::flag_rows, 0);

  fuzz::in_scratch here;
  // The walk with every file walked ahead and merged must place and log what
  // the walk in order alone does.
  std::string logs[2];
  std::vector<float> placed[2];
  const rillex::walking_ahead modes[] = {rillex::walking_ahead::never,
                                         rillex::walking_ahead::every_file};
  for (int k = 0; k < 2; ++k) {
    a.data_flag.fill_rows(1, tarnbeck::flag_rows, 0);
    {
      rt::context io(fuzz::null_out(), fuzz::empty_in());
      io.units.open(51, "log.txt", rt::open_mode::replace);
      rillex::driver d(io, a);
      d.walk_ahead = modes[k];
      fuzz::guarded([&] { d.read_downloads(); });
    }
    logs[k] = fuzz::read_file("log.txt");
    for (int st = 1; st <= stations; ++st)
      for (int h = 1; h <= tarnbeck::hour_rows; ++h)
        if (a.data_flag(h, st)) placed[k].push_back(a.outarray_temp(h, st));
  }
  // Compared bit for bit (a NaN equals itself here).
  if (logs[0] != logs[1] || placed[0].size() != placed[1].size() ||
      (!placed[0].empty() &&
       std::memcmp(placed[0].data(), placed[1].data(), placed[0].size() * sizeof(float)) != 0)) {
    std::fprintf(stderr, "FINDING: the walk ahead and the walk in order differ\n");
    __builtin_trap();
  }
  return 0;
}
