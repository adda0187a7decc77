// The two inner loops of a run: parsing a download record into its fourteen
// items, and writing a value in a fixed-point layout.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "runtime/edit.h"
#include "runtime/list_read.h"
#include "runtime/text.h"

namespace {

// A download record after its substitutions ("-", ":" and the "T" of the time
// stamp made blanks), cut to 72 characters and padded to 80 as the converter
// parses it.
std::string download_record() {
  std::string r = "05EC005,2019 03 01 00 05 00 07 00,2.063,,,1,5.678,,,1";
  r.resize(80, ' ');
  return r;
}

void BM_ReadDownloadRecord(benchmark::State& state) {
  const std::string record = download_record();
  rt::text<7> sta_key;
  std::int32_t year = 0, month = 0, day = 0, hour = 0;
  rt::text<4> minutes;
  rt::text<20> junk;
  float level = 0, flow = 0;
  for (auto _ : state) {
    level = flow = -999.0f;
    auto r = rt::read_items(record, sta_key, year, month, day, hour, minutes, junk, junk, junk,
                            level, junk, junk, junk, flow);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(flow);
    benchmark::ClobberMemory();
  }
  if (!(flow == 5.678f && year == 2019 && level == 2.063f))
    state.SkipWithError("the record was not read as expected");
}
BENCHMARK(BM_ReadDownloadRecord);

void BM_PutF11_3(benchmark::State& state) {
  std::string out;
  out.reserve(64);
  float v = 1234.5678f;
  for (auto _ : state) {
    out.clear();
    rt::put_f(out, v, 11, 3);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != "   1234.568") state.SkipWithError("unexpected text");
}
BENCHMARK(BM_PutF11_3);

// A spread of values, as a table column holds them: the missing value,
// small and large flows.
void BM_PutF11_3_Column(benchmark::State& state) {
  float values[64];
  for (int i = 0; i < 64; ++i)
    values[i] = i % 8 == 0 ? -999.0f : static_cast<float>(i * i) * 1.37f + 0.004f * i;
  std::string out;
  out.reserve(64 * 11);
  for (auto _ : state) {
    out.clear();
    for (float v : values) rt::put_f(out, v, 11, 3);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PutF11_3_Column);

void BM_PutE12_6(benchmark::State& state) {
  std::string out;
  out.reserve(64);
  float v = 1234.5678f;
  for (auto _ : state) {
    out.clear();
    rt::put_e(out, v, 12, 6);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PutE12_6);

}  // namespace
