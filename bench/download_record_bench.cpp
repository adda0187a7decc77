// Reading download records: the scanner of the common shape where the records
// lie in a buffer, against the free-format read of each cleaned line that
// every record took before. Records per second over a month of 5-minute
// records of the real-time layout.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "download_record.h"
#include "placed_record_line.h"

namespace {

// 30 days of 5-minute records of one station: levels and discharges of
// varying length, now and then an empty discharge. A river's discharge changes
// little from one reading to the next (smooth); the other kind jumps at every
// reading, which takes the pass over an hour filled at its worst.
std::string month_of_records(bool smooth = false) {
  std::string text;
  char buf[96];
  for (int n = 0; n < 30 * 288; ++n) {
    const int day = 1 + n / 288, hour = n % 288 / 12, minute = n % 12 * 5;
    const double level = 1.0 + (n % 997) / 1000.0;
    const double flow = smooth ? 40.0 + 30.0 * std::sin(n / 700.0) + (n * 7919 % 200) / 1000.0
                               : 0.5 + (n * 7919 % 200000) / 1000.0;
    if (n % 150 == 0)
      std::snprintf(buf, sizeof buf, "05BB001,2024-03-%02dT%02d:%02d:00-07:00,%.3f,,,1,,,,\n", day,
                    hour, minute, level);
    else
      std::snprintf(buf, sizeof buf, "05BB001,2024-03-%02dT%02d:%02d:00-07:00,%.3f,,,1,%.3f,,,1\n",
                    day, hour, minute, level, flow);
    text += buf;
  }
  return text;
}

void BM_ScanCommonLine(benchmark::State& state) {
  const std::string text = month_of_records(state.range(0) != 0);
  rillex::record_values v;
  rillex::record_numbers numbers;
  rt::text<20> junk;
  std::int64_t records = 0;
  for (auto _ : state) {
    const char* p = text.data();
    std::size_t avail = text.size();
    while (std::size_t n = rillex::scan_common_line(p, avail, true, v, junk, numbers)) {
      p += n;
      avail -= n;
      ++records;
    }
    numbers.store(v);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ScanCommonLine)->ArgName("smooth")->Arg(1)->Arg(0);

// The record path of the walk over a month of 5-minute records, every hour
// filled by its first record: the first record of each hour is read as a
// record of the shape before in another hour, the other eleven are passed over.
void BM_PassOverFilledHours(benchmark::State& state) {
  const std::string text = month_of_records(state.range(0) != 0);
  rillex::record_values v;
  rillex::record_numbers numbers;
  rillex::record_pass pass;
  rt::text<20> junk;
  std::int64_t records = 0;
  for (auto _ : state) {
    const char* p = text.data();
    std::size_t avail = text.size();
    pass.clear();
    while (avail) {
      long lines;
      std::size_t n = pass.pass_over(p, avail, v, junk, lines);
      if (n) {
        records += lines;
      } else {
        n = pass.next_hour(p, avail, v, junk, numbers);
        if (!n) n = pass.scan(p, avail, true, v, junk, numbers);
        if (!n) break;
        ++records;
      }
      p += n;
      avail -= n;
    }
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PassOverFilledHours)->ArgName("smooth")->Arg(1)->Arg(0);

// The log line of a placed record, as the walk writes one for every hour.
void BM_PutPlacedRecord(benchmark::State& state) {
  rt::text<7> sta_key;
  sta_key = "05BB001";
  std::string log;
  std::int32_t nhr = 0;
  float flow = 0.5f;
  for (auto _ : state) {
    nhr = nhr % 8784 + 1;
    flow = flow < 2000.0f ? flow * 1.37f : 0.5f;
    rillex::put_placed_record(log, nhr, sta_key, 2024, 1 + nhr % 12, 1 + nhr % 28, 1 + nhr % 24,
                              flow);
    benchmark::DoNotOptimize(log.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PutPlacedRecord);

void BM_ReadCleanedRecord(benchmark::State& state) {
  const std::string text = month_of_records();
  std::vector<std::string_view> lines;
  for (std::size_t b = 0, nl; (nl = text.find('\n', b)) != std::string::npos; b = nl + 1)
    lines.emplace_back(text.data() + b, nl - b);
  rillex::record_values v;
  rt::text<20> junk;
  char line[rillex::parse_line];
  std::int64_t records = 0;
  for (auto _ : state) {
    for (std::string_view rec : lines) {
      benchmark::DoNotOptimize(rillex::read_cleaned_record(rec, v, junk, line));
      ++records;
    }
  }
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadCleanedRecord);

}  // namespace
