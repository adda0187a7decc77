// The grid (r2c) header parsers on arbitrary header lines: every keyword line
// goes to the parser of each grid kind, a :Frame line to ParseFrameLine, and
// the value part of every line to ParseTimeStamp. A stop ends the line only:
// each line is handed to the parsers on its own.
#include <memory>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "ensim_records.h"
#include "fuzz_target.h"

namespace {

struct records {
  tarnbeck::ShedParam shed;
  tarnbeck::RainParam rain;
  tarnbeck::SWEParam swe;
  tarnbeck::R2CParam r2c;
  tarnbeck::FrameRecord frame;
  tarnbeck::TimeStamp stamp;
  rt::text<4096> line;
  rt::text<128> keyword;
  rt::text<4096> value;
};

// Every input starts from fresh records, kept from input to input.
records& fresh_records() {
  static auto* r = new records;
  fuzz::reset(r->shed);
  fuzz::reset(r->rain);
  fuzz::reset(r->swe);
  fuzz::reset(r->r2c);
  r->frame = {};
  r->stamp = {};
  return *r;
}

void check_result(int r) {
  if (r < -1 || r > 1) __builtin_trap();
}

}  // namespace

RILLEX_FUZZ_TARGET(r2c_header) {
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  std::ostream silent(nullptr);
  io.diag = &silent;
  records& rec = fresh_records();
  auto& shed = rec.shed;
  auto& rain = rec.rain;
  auto& swe = rec.swe;
  auto& r2c = rec.r2c;
  auto& frame = rec.frame;
  auto& stamp = rec.stamp;
  auto& line = rec.line;
  auto& keyword = rec.keyword;
  auto& value = rec.value;
  tarnbeck::InitShedParam(shed);
  tarnbeck::InitRainParam(rain);
  tarnbeck::InitSWEParam(swe);
  tarnbeck::InitR2CParam(r2c);
  tarnbeck::InitFrameRecord(frame);
  tarnbeck::InitTimeStamp(stamp);
  fuzz::for_each_line(fuzz::as_text(data, size), [&](std::string_view raw) {
    line = raw;
    tarnbeck::Detab(line.as_field());
    line = rt::trim_left(line.view());
    if (line(1) != ':') {
      fuzz::guarded([&] { tarnbeck::ParseTimeStamp(io, stamp, line.view()); });
      return;
    }
    tarnbeck::SplitLine(line.view(), keyword.as_field(), value.as_field());
    tarnbeck::ToLowerCase(keyword.as_field());
    const int keyLen = static_cast<int>(keyword.len_trim());
    const auto k = keyword.view();
    const auto v = value.view();
    fuzz::guarded([&] { check_result(tarnbeck::ParseShedParam(io, shed, k, keyLen, v)); });
    fuzz::guarded([&] { check_result(tarnbeck::ParseRainParam(io, rain, k, keyLen, v)); });
    fuzz::guarded([&] { check_result(tarnbeck::ParseSWEParam(io, swe, k, keyLen, v)); });
    fuzz::guarded([&] { check_result(tarnbeck::ParseR2CParam(io, r2c, k, keyLen, v)); });
    fuzz::guarded([&] {
      rt::text<4096> rest = value;
      check_result(tarnbeck::ParseFrameLine(io, frame, k, keyLen, rest.as_field()));
    });
    fuzz::guarded([&] {
      const int r = tarnbeck::ParseTimeStamp(io, stamp, v);
      if (r != 0 && r != 1) __builtin_trap();
    });
  });
  for (const tarnbeck::EnSimParam* p : {static_cast<const tarnbeck::EnSimParam*>(&shed),
                                        static_cast<const tarnbeck::EnSimParam*>(&rain),
                                        static_cast<const tarnbeck::EnSimParam*>(&swe),
                                        static_cast<const tarnbeck::EnSimParam*>(&r2c)})
    if (p->attCount < 0 || p->attCount > tarnbeck::max_attributes) __builtin_trap();
  tarnbeck::IsLatLong(r2c.coordSys);
  return 0;
}
