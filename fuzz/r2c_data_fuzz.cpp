// An ASCII r2c file on arbitrary bytes: its header lines through
// ParseR2CParam up to :EndHeader, then LoadAttributeData with the header's
// grid size and attribute count, as a grid reader of the system does it.
//
// Grids of more than 65,536 values but within the limit are passed over
// after their header: the fuzzer soon learns to ask for millions of cells,
// and filling those for every input would leave no time for anything else.
// Grids past the limit are still loaded (they are refused before any value
// is created); the loading of large grids has tests of its own.
#include <cstddef>
#include <memory>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "ensim_records.h"
#include "fuzz_target.h"

RILLEX_FUZZ_TARGET(r2c_data) {
  fuzz::write_file("grid.r2c", fuzz::as_text(data, size));
  fuzz::in_scratch here;
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  std::ostream silent(nullptr);
  io.diag = &silent;
  static auto* p = new tarnbeck::R2CParam;
  fuzz::reset(*p);
  tarnbeck::InitR2CParam(*p);
  rt::channel* ch = io.units.open(30, "grid.r2c", rt::open_mode::read);
  if (!ch) return 0;
  const tarnbeck::header_source source(*ch);
  auto line = std::make_unique<rt::text<4096>>();
  rt::text<128> keyword;
  auto value = std::make_unique<rt::text<4096>>();
  fuzz::guarded([&] {
    std::string_view raw;
    while (ch->read_line(raw, 4096)) {
      *line = raw;
      tarnbeck::Detab(line->as_field());
      *line = rt::trim_left(line->view());
      if ((*line)(1) != ':') continue;
      tarnbeck::SplitLine(line->view(), keyword.as_field(), value->as_field());
      tarnbeck::ToLowerCase(keyword.as_field());
      if (keyword == ":endheader") break;
      const int r = tarnbeck::ParseR2CParam(io, *p, keyword.view(),
                                            static_cast<int>(keyword.len_trim()), value->view());
      if (r < -1 || r > 1) __builtin_trap();
    }
    const std::size_t values = tarnbeck::grid_values(p->xCount, p->yCount, p->attCount);
    if (values > 65'536 && values <= tarnbeck::max_grid_values) return;
    tarnbeck::LoadAttributeData(*p, p->xCount, p->yCount, *ch);
  });
  return 0;
}
