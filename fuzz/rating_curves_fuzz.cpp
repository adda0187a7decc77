// The rating-curve table on arbitrary bytes, for eight stations (so at most
// eight curves are held): the heading, the curves and the refusal of more.
#include <memory>

#include "driver.h"
#include "fuzz_target.h"

namespace {
constexpr int stations = 8;
}

RILLEX_FUZZ_TARGET(rating_curves) {
  fuzz::write_file("strfw/wsc_data/rating_curve_coefficients.txt", fuzz::as_text(data, size));
  static tarnbeck::area_tarnbeck* a = [] {
    auto* p = new tarnbeck::area_tarnbeck;
    p->create_tables(stations);
    p->nsta = stations;
    return p;
  }();
  fuzz::in_scratch here;
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  rillex::driver d(io, *a);
  fuzz::guarded([&] {
    d.set_up_output_header();
    d.read_rating_curves();
  });
  if (a->nrating_curves < 0 || a->nrating_curves > stations) __builtin_trap();
  return 0;
}
