// The data call of the tb0 writer: a year of hourly rows in the layout of the
// streamflow table (F11.3), written to a real file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "area_tarnbeck.h"
#include "year_table.h"
#include "write_tb0.h"

namespace {

void BM_WriteTb0Data(benchmark::State& state) {
  const int stations = static_cast<int>(state.range(0));
  std::ostringstream out;
  std::istringstream in;
  rt::context io(out, in);
  tarnbeck::area_tarnbeck a;
  bench::fill_year_table(a, stations);
  a.xcount_temp = stations;
  a.tb0_rows = tarnbeck::hour_rows;
  const std::string name =
      (std::filesystem::temp_directory_path() / "rillex_bench_write_tb0.tb0").string();
  a.fln(999) = name;

  for (auto _ : state) {
    tarnbeck::write_tb0(io, a, 999, 999, 1, stations, 14);
    tarnbeck::write_tb0(io, a, 999, 999, 0, stations, 14);
    // Not kept: the temporary file is dropped without being synced to disk.
    io.units.close(999, false);
  }
  const auto values = static_cast<std::int64_t>(tarnbeck::hour_rows) * stations;
  state.SetItemsProcessed(state.iterations() * values);
  state.SetBytesProcessed(state.iterations() * (values * 12 + tarnbeck::hour_rows * 21));
}
BENCHMARK(BM_WriteTb0Data)->Arg(50)->Arg(1899)->Unit(benchmark::kMillisecond);

}  // namespace
