// ParseEventParam on arbitrary event-file lines. Keywords are handed on as
// written (not lower-cased), so that the one mixed-case keyword is reached;
// an unknown keyword stops the run, a defined outcome.
#include <memory>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "fuzz_target.h"

RILLEX_FUZZ_TARGET(event_param) {
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  auto e = std::make_unique<tarnbeck::EventParam>();
  tarnbeck::InitEventParam(*e);
  auto keyword = std::make_unique<rt::text<128>>();
  auto value = std::make_unique<rt::text<4096>>();
  fuzz::guarded([&] {
    fuzz::for_each_line(fuzz::as_text(data, size), [&](std::string_view line) {
      if (tarnbeck::SplitLine(line, keyword->as_field(), value->as_field()) == 0) return;
      const int keyLen = static_cast<int>(keyword->len_trim());
      const int r = tarnbeck::ParseEventParam(io, *e, keyword->view(), keyLen, value->view());
      if (r != 1 && r != -1) __builtin_trap();
    });
  });
  return 0;
}
