// EF_Module, table side: the records' Init routines, the common-header,
// coordinate-system and table header parsers, the column parsers of every
// table kind, and the routines that skip a header and count the data lines.
#include "EF_Module.h"

#include <algorithm>
#include <string>

#include "EF_ParseUtilities.h"
#include "EF_keywords.h"
#include "runtime/list_write.h"

namespace tarnbeck {

// ---------------------------------------------------------------------------
// Init routines

void InitAttribute(AttributeParam& a) {
  a.name = "Unknown";
  a.units = "Unknown";
  a.index = 0;
  a.spare = 0;
}

void InitEnSimParam(EnSimParam& p) {
  p.attCount = 0;
  p.fileType = "Unknown";
  p.application = "Unknown";
  p.writtenBy = "Unknown";
  p.creationDate = "Unknown";
  p.dataType = "Unknown";
  p.version = "Unknown";
  p.name = "Unknown";
}

void InitCoordSysParam(CoordSysParam& c) {
  c.projection = "Cartesian";
  c.ellipsoid = "Unknown";
  c.zone = 0;
}

void InitTB0Param(TB0Param& p) {
  InitEnSimParam(p);
  InitCoordSysParam(p.coordSys);
  p.deltaT = 0;
  p.unitConversion = 0.0f;
}

void InitFlowParam(FlowParam& p) {
  InitTB0Param(p);
  p.routingDeltaT = 0;
  p.fillFlag = "n";
}

void InitTB0ColumnMetaData(TB0ColumnMetaData& c) {
  c.colCount = 0;
}

void InitFlowColumnMetaData(FlowColumnMetaData& c) {
  InitTB0ColumnMetaData(c);
}

// ---------------------------------------------------------------------------
// Reading values

namespace {

// The channel whose header is being read, set by a header_source for as long
// as a reader drives the parsers. It stays hidden state on purpose: the
// parsers keep the system's signatures (io, record, keyword, keyLen, value),
// which carry no file, and it lets their read-error reports name the file and
// the line. The run is single-threaded; header_source restores the one before.
const rt::channel* current_source = nullptr;

// Width of the value field a single header value is taken from.
constexpr std::size_t value_field = 128;

// A value as a report shows it: trimmed, and cut when it is very long.
std::string shown_value(std::string_view value) {
  constexpr std::size_t longest = 200;
  const std::string_view v = rt::trim_right(rt::trim_left(value));
  if (v.size() <= longest) return std::string(v);
  return std::string(v.substr(0, longest)) + "...";
}

}  // namespace

header_source::header_source(const rt::channel& ch) : previous_(current_source) {
  current_source = &ch;
}

header_source::~header_source() {
  current_source = previous_;
}

namespace ef {

std::string_view given_keyword(std::string_view keyword, int keyLen) {
  return keyword.substr(
      0, static_cast<std::size_t>(std::clamp<long>(keyLen, 0, static_cast<long>(keyword.size()))));
}

namespace {
// "file <name> at line <n>, " while a header_source is active.
std::string where_read() {
  if (!current_source) return {};
  return "file " + current_source->name() + " at line " +
         std::to_string(current_source->line_number()) + ", ";
}
}  // namespace

void stop_on_value(std::string_view subject, std::string_view value, const rt::read_result& r) {
  rt::stop_on_read_error(
      where_read() + std::string(subject) + " with the value '" + shown_value(value) + "'", r);
}

void stop_on_form(std::string_view what) {
  rt::stop("Error reading " + where_read() + std::string(what), 2);
}

int read_word(std::string_view keyword, std::string_view word, rt::item field) {
  word = rt::trim_right(word.substr(0, std::min(word.size(), value_field)));
  if (word.empty()) return -1;
  const rt::read_result r = rt::read_list(word, std::span<const rt::item>(&field, 1));
  if (!r) stop_on_value("header keyword " + std::string(keyword), word, r);
  return 1;
}

int read_first_word(std::string_view keyword, std::string_view value, rt::item field) {
  const split_result s = split_line(value);
  return s.words == 0 ? -1 : read_word(keyword, s.keyword, field);
}

void read_items_of(std::string_view keyword, std::string_view value,
                   std::span<const rt::item> items) {
  const rt::read_result r = rt::read_list(value, items);
  if (!r) stop_on_value("header keyword " + std::string(keyword), value, r);
}

namespace {

// :FileType: the kind of file, then ascii or binary.
int parse_file_type(rt::context& io, EnSimParam& p, std::string_view value,
                    std::string_view expected, std::string_view shown) {
  rt::text<value_field> word;
  // Static: 32 KB is too large for the stack of a header parser, and a line
  // costs no allocation this way (the run is single-threaded).
  static rt::text<32768> rest;
  if (SplitLine(value, word.as_field(), rest.as_field()) == 0) return -1;
  p.fileType = word;
  if (!(word == expected)) {
    io.print(rt::list_line() << "ERROR in file: ");
    io.print(rt::list_line() << "Expected: " << shown << " Found: " << word);
    return -1;
  }
  if (SplitLine(rest.view(), word.as_field(), rest.as_field()) == 0) return -1;
  ToLowerCase(word.as_field());
  if (word == "ascii") {
    p.dataFormat = 0;
  } else if (word == "binary") {
    p.dataFormat = 1;
  } else {
    io.print(rt::list_line() << " Stopped: "
                             << "invalid file format");
    return -1;
  }
  return 1;
}

// :AttributeName: the attribute's number, then its name.
int parse_attribute_name(rt::context& io, EnSimParam& p, std::string_view keyword,
                         std::string_view value) {
  rt::text<value_field> word;
  std::string rest;
  {
    const split_result s = split_line(value);
    word = s.keyword;
    rest = s.value;
  }
  if (word.len_trim() == 0) return -1;
  if (!IsNumber(word.view())) {
    io.print(rt::list_line() << "Read '" << word.trimmed() << "'"
                             << " but expected a number");
    return -1;
  }
  if (p.attCount >= max_attributes) {
    io.print(rt::list_line() << "Too many :AttributeName lines: the list holds "
                             << std::to_string(max_attributes) << " attributes; '"
                             << rt::trim_right(value) << "' is refused");
    return -1;
  }
  ++p.attCount;
  AttributeParam& a = p.attList(p.attCount);
  read_word(keyword, word.view(), rt::as_item(a.index));
  return read_first_word(keyword, rest, rt::as_item(a.name));
}

// After :FileType, which parse_ensim_param tries first.
constexpr keyword_entry<EnSimParam> ensim_keys[] = {
    {":application", first_word<&EnSimParam::application>},
    {":writtenby", first_word<&EnSimParam::writtenBy>},
    {":creationdate", first_word<&EnSimParam::creationDate>},
    {":datatype", first_word<&EnSimParam::dataType>},
    {":version", first_word<&EnSimParam::version>},
    {":name", first_word<&EnSimParam::name>},
    {":attributename", parse_attribute_name},
};

constexpr keyword_entry<CoordSysParam> coord_sys_keys[] = {
    {":projection", first_word<&CoordSysParam::projection>},
    {":ellipsoid", first_word<&CoordSysParam::ellipsoid>},
    {":zone", first_word<&CoordSysParam::zone>},
};

}  // namespace

int parse_ensim_param(rt::context& io, EnSimParam& p, std::string_view keyword, int keyLen,
                      std::string_view value, std::string_view expected, std::string_view shown) {
  if (rt::trim_right(given_keyword(keyword, keyLen)) == ":filetype")
    return parse_file_type(io, p, value, expected, shown);
  return parse_keyword(ensim_keys, io, p, keyword, keyLen, value);
}

int parse_coord_sys(rt::context& io, CoordSysParam& c, std::string_view keyword, int keyLen,
                    std::string_view value) {
  return parse_keyword(coord_sys_keys, io, c, keyword, keyLen, value);
}

}  // namespace ef

// ---------------------------------------------------------------------------
// Table headers

namespace {

using ef::column_list;
using ef::first_word;
using ef::keyword_entry;
using ef::parse_keyword;

constexpr keyword_entry<FlowParam> flow_keys[] = {
    {":routingdeltat", first_word<&FlowParam::routingDeltaT>},
    {":fillflag", first_word<&FlowParam::fillFlag>},
};

constexpr keyword_entry<TB0Param> tb0_keys[] = {
    {":deltat", first_word<&TB0Param::deltaT>},
    {":unitconversion", first_word<&TB0Param::unitConversion>},
    {":name", first_word<&TB0Param::name>},
};

constexpr float missing_elevation = -999.0f;  // the system's missing value

// :ColumnUnits also starts the elevations afresh, every one missing.
int column_units(rt::context& io, TB0ColumnMetaData& c, std::string_view keyword,
                 std::string_view value) {
  const int r = column_list<&TB0ColumnMetaData::colUnits>(io, c, keyword, value);
  if (r == 1) {
    c.elevation.release();
    c.elevation.create(static_cast<std::size_t>(c.colCount), missing_elevation);
  }
  return r;
}

constexpr keyword_entry<TB0ColumnMetaData> tb0_column_keys[] = {
    {":columnlocationx", column_list<&TB0ColumnMetaData::colLocX>},
    {":columnlocationy", column_list<&TB0ColumnMetaData::colLocY>},
    {":columnlocationx1", column_list<&TB0ColumnMetaData::colLocX1>},
    {":columnlocationy1", column_list<&TB0ColumnMetaData::colLocY1>},
    {":columnname", column_list<&TB0ColumnMetaData::colName>},
    {":columntype", column_list<&TB0ColumnMetaData::colType>},
    {":columnunits", column_units},
    {":elevation", column_list<&TB0ColumnMetaData::elevation>},
};

constexpr keyword_entry<FlowColumnMetaData> flow_column_keys[] = {
    {":coeff1", column_list<&FlowColumnMetaData::colCoeff1>},
    {":coeff2", column_list<&FlowColumnMetaData::colCoeff2>},
    {":coeff3", column_list<&FlowColumnMetaData::colCoeff3>},
    {":coeff4", column_list<&FlowColumnMetaData::colCoeff4>},
    {":value1", column_list<&FlowColumnMetaData::colValue1>},
};

constexpr keyword_entry<ResvColumnMetaData> resv_column_keys[] = {
    {":coeff1", column_list<&ResvColumnMetaData::colCoeff1>},
    {":coeff2", column_list<&ResvColumnMetaData::colCoeff2>},
    {":coeff3", column_list<&ResvColumnMetaData::colCoeff3>},
    {":coeff4", column_list<&ResvColumnMetaData::colCoeff4>},
    {":coeff5", column_list<&ResvColumnMetaData::colCoeff5>},
    {":coeff6", column_list<&ResvColumnMetaData::colCoeff6>},
    {":coeff7", column_list<&ResvColumnMetaData::colCoeff7>},
};

constexpr keyword_entry<DivColumnMetaData> div_column_keys[] = {
    {":value1", column_list<&DivColumnMetaData::colValue1>},
};

}  // namespace

int ParseFlowParam(rt::context& io, FlowParam& p, std::string_view keyword, int keyLen,
                   std::string_view subString) {
  return ef::parse_keyword_or(flow_keys, ParseTB0Param, io, p, keyword, keyLen, subString);
}

int ParseTB0Param(rt::context& io, TB0Param& p, std::string_view keyword, int keyLen,
                  std::string_view subString) {
  int r = parse_keyword(tb0_keys, io, p, keyword, keyLen, subString);
  if (r == 0) r = ParseEnSimParamTB0(io, p, keyword, keyLen, subString);
  if (r == 0) r = ParseCoordSysParamTB0(io, p, keyword, keyLen, subString);
  return r;
}

int ParseEnSimParamTB0(rt::context& io, EnSimParam& p, std::string_view keyword, int keyLen,
                       std::string_view subString) {
  return ef::parse_ensim_param(io, p, keyword, keyLen, subString, "tb0", "TB0");
}

int ParseCoordSysParamTB0(rt::context& io, TB0Param& p, std::string_view keyword, int keyLen,
                          std::string_view subString) {
  return ef::parse_coord_sys(io, p.coordSys, keyword, keyLen, subString);
}

int ParseFlowColumnMetaData(rt::context& io, FlowColumnMetaData& c, std::string_view keyword,
                            int keyLen, std::string_view subString) {
  return ef::parse_keyword_or(flow_column_keys, ParseTB0ColumnMetaData, io, c, keyword, keyLen,
                              subString);
}

int ParseTB0ColumnMetaData(rt::context& io, TB0ColumnMetaData& c, std::string_view keyword,
                           int keyLen, std::string_view subString) {
  return parse_keyword(tb0_column_keys, io, c, keyword, keyLen, subString);
}

int ParseResvColumnMetaData(rt::context& io, ResvColumnMetaData& c, std::string_view keyword,
                            int keyLen, std::string_view subString) {
  return ef::parse_keyword_or(resv_column_keys, ParseTB0ColumnMetaData, io, c, keyword, keyLen,
                              subString);
}

int ParseDivColumnMetaData(rt::context& io, DivColumnMetaData& c, std::string_view keyword,
                           int keyLen, std::string_view subString) {
  return ef::parse_keyword_or(div_column_keys, ParseTB0ColumnMetaData, io, c, keyword, keyLen,
                              subString);
}

bool GetBoolean(std::string_view text) {
  rt::text<256> local(text);
  ToLowerCase(local.as_field());
  return local(1) == 'y' || local(1) == 't';
}

// ---------------------------------------------------------------------------
// Finding the data lines

namespace {

// A line with its tabs made blanks and its leading blanks removed, as far as
// the tests below need it: leading blanks and tabs are passed over.
std::string_view without_leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Comment, keyword and blank lines belong to the header.
bool in_header(std::string_view line) {
  return line.empty() || line[0] == '#' || line[0] == ':';
}

// The first word of a keyword line, in any letter case, is :EndHeader.
bool is_end_header(std::string_view line) {
  constexpr std::string_view end = ":endheader";
  const std::string_view word = line.substr(0, line.find_first_of(" \t"));
  if (word.size() != end.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != end[i]) return false;
  }
  return true;
}

}  // namespace

void GoToStartOfData(rt::channel& unit) {
  constexpr std::size_t line_width = 32768;
  std::string_view line = "#";
  bool end_found = false;
  while (!end_found && in_header(line)) {
    std::string_view raw;
    if (!unit.read_line(raw, line_width)) return;
    line = without_leading_space(raw);
    end_found = !line.empty() && line[0] == ':' && is_end_header(line);
  }
}

int CountDataLinesAfterHeader(rt::channel& unit) {
  constexpr std::size_t line_width = 256;
  int count = 0;
  GoToStartOfData(unit);
  std::string_view raw;
  while (unit.read_line(raw, line_width)) {
    const std::string_view line = without_leading_space(raw);
    if (!line.empty() && line[0] != '#') ++count;
  }
  return count;
}

}  // namespace tarnbeck
