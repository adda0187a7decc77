// The grid (r2c) header parsers on arbitrary header lines: every keyword line
// goes to the parser of each grid kind, a :Frame line to ParseFrameLine, and
// the value part of every line to ParseTimeStamp. A stop ends the line only:
// each line is handed to the parsers on its own.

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

// Every input starts from fresh, initialised records, kept from input to input.
records& fresh_records() {
  static auto* r = new records;
  fuzz::reset(r->shed);
  fuzz::reset(r->rain);
  fuzz::reset(r->swe);
  fuzz::reset(r->r2c);
  r->frame = {};
  r->stamp = {};
  tarnbeck::InitShedParam(r->shed);
  tarnbeck::InitRainParam(r->rain);
  tarnbeck::InitSWEParam(r->swe);
  tarnbeck::InitR2CParam(r->r2c);
  tarnbeck::InitFrameRecord(r->frame);
  tarnbeck::InitTimeStamp(r->stamp);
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
  fuzz::for_each_line(fuzz::as_text(data, size), [&](std::string_view raw) {
    rec.line = raw;
    tarnbeck::Detab(rec.line.as_field());
    rec.line = rt::trim_left(rec.line.view());
    if (rec.line(1) != ':') {
      fuzz::guarded([&] { tarnbeck::ParseTimeStamp(io, rec.stamp, rec.line.view()); });
      return;
    }
    tarnbeck::SplitLine(rec.line.view(), rec.keyword.as_field(), rec.value.as_field());
    tarnbeck::ToLowerCase(rec.keyword.as_field());
    const int keyLen = static_cast<int>(rec.keyword.len_trim());
    const auto k = rec.keyword.view();
    const auto v = rec.value.view();
    fuzz::guarded([&] { check_result(tarnbeck::ParseShedParam(io, rec.shed, k, keyLen, v)); });
    fuzz::guarded([&] { check_result(tarnbeck::ParseRainParam(io, rec.rain, k, keyLen, v)); });
    fuzz::guarded([&] { check_result(tarnbeck::ParseSWEParam(io, rec.swe, k, keyLen, v)); });
    fuzz::guarded([&] { check_result(tarnbeck::ParseR2CParam(io, rec.r2c, k, keyLen, v)); });
    fuzz::guarded([&] {
      rt::text<4096> rest = rec.value;
      check_result(tarnbeck::ParseFrameLine(io, rec.frame, k, keyLen, rest.as_field()));
    });
    fuzz::guarded([&] {
      const int r = tarnbeck::ParseTimeStamp(io, rec.stamp, v);
      if (r != 0 && r != 1) __builtin_trap();
    });
  });
  for (const tarnbeck::EnSimParam* p : {static_cast<const tarnbeck::EnSimParam*>(&rec.shed),
                                        static_cast<const tarnbeck::EnSimParam*>(&rec.rain),
                                        static_cast<const tarnbeck::EnSimParam*>(&rec.swe),
                                        static_cast<const tarnbeck::EnSimParam*>(&rec.r2c)})
    if (p->attCount < 0 || p->attCount > tarnbeck::max_attributes) __builtin_trap();
  tarnbeck::IsLatLong(rec.r2c.coordSys);
  return 0;
}
