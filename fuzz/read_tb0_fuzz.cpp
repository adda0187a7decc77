// read_tb0 on arbitrary bytes, and the merge of the loaded table into the
// hourly table as the converter does it. The table goes to a file first; its
// size decides the caller's storage: even sizes meet the converter's tables
// (8 stations, 9999 rows, merged by the driver), odd sizes meet station lists
// of 8 entries and no matrix yet (the reader creates it).
//
// The states live across inputs: creating the converter's tables for every
// input would cost more than the read. What the reader and the merge look at
// is set again for every input; the hourly table and its flags are only
// written by them, so what an earlier input left there changes nothing.
#include "driver.h"
#include "fuzz_target.h"
#include "read_tb0.h"

namespace {
constexpr int stations = 8;
}

RILLEX_FUZZ_TARGET(read_tb0) {
  fuzz::write_file("earlier.tb0", fuzz::as_text(data, size));
  fuzz::in_scratch here;
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  if (size % 2 == 0) {
    static tarnbeck::area_tarnbeck* a = [] {
      auto* p = new tarnbeck::area_tarnbeck;
      p->create_tables(stations);
      return p;
    }();
    a->nsta = stations;
    a->fln(999) = "earlier.tb0";
    rillex::driver d(io, *a);
    fuzz::guarded([&] { d.merge_earlier_table(); });
  } else {
    static auto* a = new tarnbeck::area_tarnbeck;
    a->gage.create(stations);
    a->xstr.create(stations);
    a->ystr.create(stations);
    a->inarray.release();
    a->fln(7) = "earlier.tb0";
    fuzz::guarded([&] { tarnbeck::read_tb0(io, *a, 36, 7); });
  }
  return 0;
}
