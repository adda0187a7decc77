// The tb0 header parsers on arbitrary header lines, classified as the table
// readers do: keyword lines go to the flow header parser outside the column
// block and to the column parsers of every table kind inside it.

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "ensim_records.h"
#include "fuzz_target.h"

namespace {

struct records {
  tarnbeck::FlowParam header;
  tarnbeck::FlowColumnMetaData flow_columns;
  tarnbeck::ResvColumnMetaData resv_columns;
  tarnbeck::DivColumnMetaData div_columns;
  rt::text<4096> line;
  rt::text<128> keyword;
  rt::text<4096> value;
};

// Every input starts from fresh, initialised records, kept from input to input.
records& fresh_records() {
  static auto* r = new records;
  fuzz::reset(r->header);
  r->flow_columns = {};
  r->resv_columns = {};
  r->div_columns = {};
  tarnbeck::InitFlowParam(r->header);
  tarnbeck::InitFlowColumnMetaData(r->flow_columns);
  tarnbeck::InitResvColumnMetaData(r->resv_columns);
  tarnbeck::InitDivColumnMetaData(r->div_columns);
  return *r;
}

void check_result(int r) {
  if (r < -1 || r > 1) __builtin_trap();
}

}  // namespace

RILLEX_FUZZ_TARGET(tb0_header) {
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  records& rec = fresh_records();
  bool in_columns = false;
  fuzz::guarded([&] {
    fuzz::for_each_line(fuzz::as_text(data, size), [&](std::string_view raw) {
      rec.line = raw;
      tarnbeck::Detab(rec.line.as_field());
      rec.line = rt::trim_left(rec.line.view());
      if (rec.line(1) != ':') return;
      tarnbeck::SplitLine(rec.line.view(), rec.keyword.as_field(), rec.value.as_field());
      tarnbeck::ToLowerCase(rec.keyword.as_field());
      const int keyLen = static_cast<int>(rec.keyword.len_trim());
      if (rec.keyword == ":columnmetadata") {
        in_columns = true;
      } else if (rec.keyword == ":endcolumnmetadata") {
        in_columns = false;
      } else if (in_columns) {
        check_result(tarnbeck::ParseFlowColumnMetaData(io, rec.flow_columns, rec.keyword.view(),
                                                       keyLen, rec.value.view()));
        check_result(tarnbeck::ParseResvColumnMetaData(io, rec.resv_columns, rec.keyword.view(),
                                                       keyLen, rec.value.view()));
        check_result(tarnbeck::ParseDivColumnMetaData(io, rec.div_columns, rec.keyword.view(),
                                                      keyLen, rec.value.view()));
      } else {
        check_result(
            tarnbeck::ParseFlowParam(io, rec.header, rec.keyword.view(), keyLen, rec.value.view()));
        tarnbeck::GetBoolean(rec.value.view());
      }
    });
  });
  if (rec.header.attCount < 0 || rec.header.attCount > tarnbeck::max_attributes) __builtin_trap();
  return 0;
}
