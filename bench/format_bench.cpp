// The EnSim format library: splitting and counting header lines, and loading
// a year of hourly streamflow rows with the table reader.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "EF_ParseUtilities.h"
#include "area_tarnbeck.h"
#include "year_table.h"
#include "read_tb0.h"
#include "write_tb0.h"

namespace {

// The length grows by 11 characters a column after a 23-character start: 10 columns make 133
// characters, 300 make 3323. The longest value therefore still fits the 4096-character field that
// BM_SplitLine splits into; a larger argument there needs a wider field.
std::string location_line(int columns) {
  std::string line = "   :ColumnLocationX    ";
  for (int k = 0; k < columns; ++k) line += "  -115.5700";
  return line;
}

void BM_SplitLine(benchmark::State& state) {
  const std::string line = location_line(static_cast<int>(state.range(0)));
  rt::text<128> keyword;
  rt::text<4096> value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarnbeck::SplitLine(line, keyword.as_field(), value.as_field()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_SplitLine)->Arg(10)->Arg(300);

void BM_CountWords(benchmark::State& state) {
  const std::string line = location_line(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tarnbeck::CountWords(line));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_CountWords)->Arg(10)->Arg(300);

// The table is written once, outside the timed loop, and every iteration then reads that same file
// back through entry 999 of the file names.
void BM_ReadTb0(benchmark::State& state) {
  const int stations = static_cast<int>(state.range(0));
  std::ostringstream out;
  std::istringstream in;
  rt::context io(out, in);
  tarnbeck::area_tarnbeck a;
  bench::fill_year_table(a, stations);
  // Numbering from 101 keeps the names distinct and seven characters long up to 899 stations.
  for (int k = 1; k <= stations; ++k) {
    a.gname(k) = "05BB" + std::to_string(100 + k);
    a.column_units(k) = "cms";
    a.column_type(k) = "float";
  }
  a.ellipsoid_temp = "GRS80";
  a.written_by = "rillex_bench";
  a.series_name = "flows";
  a.delta_t = 1;
  a.xcount_temp = stations;
  a.tb0_rows = tarnbeck::hour_rows;
  const std::string name =
      (std::filesystem::temp_directory_path() / "rillex_bench_read_tb0.tb0").string();
  a.fln(999) = name;
  tarnbeck::write_tb0(io, a, 999, 999, 1, stations, 14);
  tarnbeck::write_tb0(io, a, 999, 999, 0, stations, 14);
  // Closing keeps the finished table under its name and frees unit 999, which the reads below use
  // again.
  io.units.close(999);

  for (auto _ : state) {
    // Emptied each time so that a failure report holds only the messages of the read that stopped,
    // and the text does not grow with the iterations.
    out.str("");
    try {
      tarnbeck::read_tb0(io, a, 999, 999);
    } catch (const rt::stop_signal& s) {
      // A stopped read marks this benchmark as failed instead of ending the program; the break
      // still leads to the removal of the file.
      state.SkipWithError((s.message + "\n" + out.str()).c_str());
      break;
    }
  }
  std::filesystem::remove(name);
  // An item is one table value, so the rates for 4 and 100 stations compare directly.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tarnbeck::hour_rows) *
                          stations);
}
BENCHMARK(BM_ReadTb0)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
