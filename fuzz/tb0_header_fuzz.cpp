// The tb0 header parsers on arbitrary header lines, classified as the table
// readers do: keyword lines go to the flow header parser outside the column
// block and to the column parsers of every table kind inside it.
#include <memory>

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

// Every input starts from fresh records, kept from input to input.
records& fresh_records() {
  static auto* r = new records;
  fuzz::reset(r->header);
  r->flow_columns = {};
  r->resv_columns = {};
  r->div_columns = {};
  return *r;
}

void check_result(int r) {
  if (r < -1 || r > 1) __builtin_trap();
}

}  // namespace

RILLEX_FUZZ_TARGET(tb0_header) {
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  records& rec = fresh_records();
  auto& header = rec.header;
  auto& flow_columns = rec.flow_columns;
  auto& resv_columns = rec.resv_columns;
  auto& div_columns = rec.div_columns;
  auto& line = rec.line;
  auto& keyword = rec.keyword;
  auto& value = rec.value;
  tarnbeck::InitFlowParam(header);
  tarnbeck::InitFlowColumnMetaData(flow_columns);
  tarnbeck::InitResvColumnMetaData(resv_columns);
  tarnbeck::InitDivColumnMetaData(div_columns);
  bool in_columns = false;
  fuzz::guarded([&] {
    fuzz::for_each_line(fuzz::as_text(data, size), [&](std::string_view raw) {
      line = raw;
      tarnbeck::Detab(line.as_field());
      line = rt::trim_left(line.view());
      if (line(1) != ':') return;
      tarnbeck::SplitLine(line.view(), keyword.as_field(), value.as_field());
      tarnbeck::ToLowerCase(keyword.as_field());
      const int keyLen = static_cast<int>(keyword.len_trim());
      if (keyword == ":columnmetadata") {
        in_columns = true;
      } else if (keyword == ":endcolumnmetadata") {
        in_columns = false;
      } else if (in_columns) {
        check_result(tarnbeck::ParseFlowColumnMetaData(io, flow_columns, keyword.view(), keyLen,
                                                       value.view()));
        check_result(tarnbeck::ParseResvColumnMetaData(io, resv_columns, keyword.view(), keyLen,
                                                       value.view()));
        check_result(tarnbeck::ParseDivColumnMetaData(io, div_columns, keyword.view(), keyLen,
                                                      value.view()));
      } else {
        check_result(tarnbeck::ParseFlowParam(io, header, keyword.view(), keyLen, value.view()));
        tarnbeck::GetBoolean(value.view());
      }
    });
  });
  if (header.attCount < 0 || header.attCount > tarnbeck::max_attributes) __builtin_trap();
  return 0;
}
