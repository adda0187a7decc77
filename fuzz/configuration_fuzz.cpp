// The configuration file on arbitrary bytes, for a list of two stations: the
// count of the download entries, the header lines, the output name (and the
// merge of an earlier table when that name exists) and every download name.
// Even sizes run for the current year in March (today's set and the month
// starts are added), odd sizes for a past year.
#include <memory>

#include "driver.h"
#include "fuzz_target.h"

RILLEX_FUZZ_TARGET(configuration) {
  fuzz::write_file("run.cfg", fuzz::as_text(data, size));
  fuzz::in_scratch here;
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  // One state for all inputs: the step sets everything it reads but these.
  static tarnbeck::area_tarnbeck* a = [] {
    auto* p = new tarnbeck::area_tarnbeck;
    p->create_tables(2);
    return p;
  }();
  a->nsta = 2;
  a->idsta(1) = "05BB001";
  a->idsta(2) = "05CA002";
  rillex::driver d(io, *a);
  d.cfgfile = "run.cfg";
  a->year_key = 2024;
  a->cday = "20240315";
  a->month_now = 3;
  a->day_now = 15;
  d.start_year = size % 2 == 0 ? 2024 : 2025;
  fuzz::guarded([&] {
    d.read_configuration();
    d.merge_earlier_table();
    d.name_downloads();
  });
  return 0;
}
