// The yearly fill on arbitrary bytes for the year 2023 (8760 hours): the
// input is the configuration "2023_PCdlyflw.cfg", and, after a line holding
// only "#####", the yearly flow file, written as "flows.txt" (the name the
// seed configurations give; without the mark there is no flow file). Four
// stations, the first two of which the seeds list.
#include <memory>

#include "driver.h"
#include "fuzz_target.h"

namespace {
constexpr int stations = 4;
constexpr std::string_view mark = "\n#####\n";
}  // namespace

RILLEX_FUZZ_TARGET(yearly_fill) {
  const std::string_view in = fuzz::as_text(data, size);
  const std::size_t m = in.find(mark);
  fuzz::write_file("2023_PCdlyflw.cfg", in.substr(0, m));
  if (m == std::string_view::npos) {
    fuzz::remove_file("flows.txt");
  } else {
    fuzz::write_file("flows.txt", in.substr(m + mark.size()));
  }
  static tarnbeck::area_tarnbeck* a = [] {
    auto* p = new tarnbeck::area_tarnbeck;
    p->create_tables(stations);
    p->nsta = stations;
    p->year_key = 2023;
    return p;
  }();
  static const char* ids[stations] = {"05BB001", "05CA002", "07AB001", "05BH004"};
  for (int i = 1; i <= stations; ++i) a->gname(i) = a->idsta(i) = ids[i - 1];
  fuzz::in_scratch here;
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  rillex::driver d(io, *a);
  fuzz::guarded([&] { d.fill_years(); });
  return 0;
}
