// The streamflow table reader: header through the EnSim parsers, then the
// data lines as free-format records into inarray.
#include "read_tb0.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "runtime/edit.h"
#include "runtime/list_write.h"

namespace tarnbeck {

namespace {

// A header line is read whole up to the width the header parsers take whole
// (a column list of the station limit, 1,899 names, is about 23,000
// characters); a data line up to the longest record a free-format read takes.
// A longer line is refused rather than cut, so that no column can be lost.
constexpr std::size_t header_line_limit = split_buffer;
constexpr std::size_t data_line_limit = rt::max_record;

// The records of one call. Every call starts from fresh records, so that no
// column list of an earlier table (or of one that was refused) can stand in
// for a list the current table lacks.
struct reader_state {
  FlowParam header;
  FlowColumnMetaData columns;
  bool has_start_date = false;
  std::string start_date;
};

bool continues_header(std::string_view l) {
  return l.empty() || l[0] == '#' || l[0] == ':';
}

// A table that does not fit the caller's storage, or whose header does not
// describe its columns: the console says what and the run stops.
[[noreturn]] void refuse(rt::context& io, const rt::text<256>& name, const rt::list_line& what) {
  io.print(rt::list_line() << "ERROR: the table " << name.trimmed() << " cannot be loaded:");
  io.print(what);
  io.print_raw("");
  rt::stop(" Stopped in read_flow_ef");
}

void check_columns(rt::context& io, area_tarnbeck& a, const rt::text<256>& name,
                   const FlowColumnMetaData& columns) {
  const std::int64_t n = a.xcount_temp;
  auto room = static_cast<std::int64_t>(std::min({a.gage.size(), a.xstr.size(), a.ystr.size()}));
  if (a.inarray.exists()) room = std::min(room, static_cast<std::int64_t>(a.inarray.cols()));
  if (n > room) {
    refuse(io, name,
           rt::list_line() << "it has" << a.xcount_temp << "columns, but only" << room
                           << "fit in the station tables");
  }
  const struct {
    const char* keyword;
    std::size_t entries;
  } lists[] = {{":ColumnName", columns.colName.size()},
               {":ColumnLocationX", columns.colLocX.size()},
               {":ColumnLocationY", columns.colLocY.size()}};
  for (const auto& l : lists) {
    if (static_cast<std::int64_t>(l.entries) < n) {
      refuse(io, name,
             rt::list_line() << "the header lists" << static_cast<std::int32_t>(l.entries)
                             << l.keyword << " entries for" << a.xcount_temp << "columns");
    }
  }
}

// One matrix row as the read-failure report shows it: fields of F10.3, 256 to a line.
void print_row(rt::context& io, const area_tarnbeck& a, long r) {
  constexpr int per_line = 256;
  std::string out;
  for (long j = 1; j <= a.xcount_temp; ++j) {
    rt::put_f(out, a.inarray(r, j), 10, 3);
    if (j % per_line == 0 || j == a.xcount_temp) {
      io.print_raw(out);
      out.clear();
    }
  }
}

[[noreturn]] void stop_on_data(rt::context& io, const area_tarnbeck& a, long r, int column) {
  io.print(rt::list_line() << "In strfw");
  io.print(rt::list_line() << " NEW format flow file");
  io.print(rt::list_line() << a.start_time);
  io.print(rt::list_line() << " problems reading the hydrograph at hour "
                           << static_cast<std::int32_t>(r / a.delta_t));
  io.print(rt::list_line() << " and column" << column << "  no=" << a.no);
  io.print(rt::list_line() << "Weird hidden characters in the file will do this");
  io.print(rt::list_line() << "last values read:");
  for (long k = std::max(1L, r - 2); k <= r; ++k) print_row(io, a, k);
  io.print_raw("");
  rt::stop("Program aborted in strfw @ 368");
}

[[noreturn]] void refuse_long_line(rt::context& io, const rt::text<256>& name, long line,
                                   std::size_t limit) {
  refuse(io, name,
         rt::list_line() << "line " + std::to_string(line) + " has more than " +
                                std::to_string(limit) +
                                " characters, the most a table line may hold");
}

// The data lines as free-format records, each read whole.
class data_lines final : public rt::record_source {
 public:
  data_lines(rt::context& io, rt::channel& ch, const rt::text<256>& name)
      : io_(io), ch_(ch), name_(name) {}
  bool next(std::string_view& record) override {
    if (!ch_.read_line(record, data_line_limit)) return false;
    if (ch_.line_cut()) refuse_long_line(io_, name_, ch_.line_number(), data_line_limit);
    return true;
  }

 private:
  rt::context& io_;
  rt::channel& ch_;
  const rt::text<256>& name_;
};

// The table's file, opened on unit_number; a file that is missing or cannot
// be opened stops the run.
rt::channel& open_table(rt::context& io, const rt::text<256>& name, int unit_number) {
  if (!rt::file_exists(name.view())) {
    io.print(rt::list_line() << "ERROR: the recorded stream hydrographs (STR) file " << name);
    io.print(rt::list_line() << "is NOT found");
    rt::stop(" Program STOPPED in read_flow_ef");
  }
  rt::channel* ch =
      io.units.open(unit_number, name.view(), rt::open_mode::read, rt::byte_order_mark::pass_over);
  if (!ch) {
    io.print(rt::list_line() << "Problems opening " << name);
    io.print_raw("");
    rt::stop(" Stopped in read_flow_ef");
  }
  return *ch;
}

// One header line that begins with ":" (tabs made blanks, leading blanks
// gone), handed to the parser of its part of the header. Returns false at
// :EndHeader.
bool parse_header_line(rt::context& io, reader_state& st, const rt::text<256>& name,
                       const std::string& line, bool& in_columns) {
  rt::text<128> keyword;
  std::string value;
  {
    const split_result split = split_line(line);
    keyword = split.keyword;
    value.assign(split.value);
  }
  ToLowerCase(keyword.as_field());
  const int keyLen = static_cast<int>(keyword.len_trim());
  if (keyword == ":endheader") return false;
  if (keyword == ":startdate") {
    // No parser keeps it; the caller that asks for the header reads it.
    st.has_start_date = true;
    st.start_date = value;
  }
  if (keyword == ":columnmetadata") {
    in_columns = true;
  } else if (keyword == ":endcolumnmetadata") {
    in_columns = false;
  } else {
    const int r = in_columns
                      ? ParseFlowColumnMetaData(io, st.columns, keyword.view(), keyLen, value)
                      : ParseFlowParam(io, st.header, keyword.view(), keyLen, value);
    if (r < 0) {
      // Like every console line, these end at their last character.
      io.print_raw("ERROR parsing " + name.str());
      io.print_raw("   in line: " + line);
      rt::stop(" Stopped in read_flow_ef");
    }
  }
  return true;
}

// The header, up to :EndHeader or the first line that is not a header line.
void read_header(rt::context& io, rt::channel& ch, const rt::text<256>& name, reader_state& st) {
  InitFlowParam(st.header);
  std::string line = "#";
  bool in_columns = false;
  while (continues_header(line)) {
    std::string_view raw;
    if (!ch.read_line(raw, header_line_limit)) {
      io.print_raw("ERROR: Premature EndOfFile encountered");
      io.print(rt::list_line() << "in file " << name.sub(1, 50));
      io.print(rt::list_line() << "Delete the file & try again");
      rt::stop(" Stopped in read_flow_ef @ 99");
    }
    if (ch.line_cut()) refuse_long_line(io, name, ch.line_number(), header_line_limit);
    // Tabs become blanks, and the leading blanks go.
    line.assign(rt::trim_right(raw));
    std::replace(line.begin(), line.end(), '\t', ' ');
    line.erase(0, std::min(line.size(), line.find_first_not_of(' ')));
    if (line.empty() || line[0] != ':') continue;
    if (!parse_header_line(io, st, name, line, in_columns)) return;
  }
}

// tb0_rows: delta_t hours for each data line; they must fit inarray when the
// caller prepared it.
void count_rows(rt::context& io, area_tarnbeck& a, rt::channel& ch, const rt::text<256>& name) {
  ch.rewind();
  const std::int64_t rows = static_cast<std::int64_t>(a.delta_t) * CountDataLinesAfterHeader(ch);
  if (rows > std::numeric_limits<std::int32_t>::max()) {
    refuse(io, name,
           rt::list_line() << "its data lines cover" << rows << "hours, too many to count");
  }
  a.tb0_rows = static_cast<std::int32_t>(rows);
  io.print_raw("");
  io.print(rt::list_line() << "In read_tb0 fln = " << name.sub(1, 40));
  io.print(rt::list_line() << "no of data lines found =" << a.tb0_rows);
  // An inarray prepared by the caller bounds the table; one made here fits it.
  if (a.inarray.exists() && rows > static_cast<std::int64_t>(a.inarray.rows())) {
    refuse(io, name,
           rt::list_line() << "its data lines cover" << rows << "hours, but only"
                           << static_cast<std::int64_t>(a.inarray.rows()) << "fit in inarray");
  }
}

void create_inarray(area_tarnbeck& a) {
  if (a.inarray.exists()) return;
  try {
    a.inarray.create(static_cast<std::size_t>(a.tb0_rows), static_cast<std::size_t>(a.xcount_temp));
  } catch (const std::bad_alloc&) {
    rt::stop("Error with allocation of inarray");
  } catch (const std::length_error&) {
    rt::stop("Error with allocation of inarray");
  }
}

// The data lines into rows delta_t, 2 x delta_t, ... of inarray.
void read_data(rt::context& io, area_tarnbeck& a, rt::channel& ch, const rt::text<256>& name) {
  if (a.xcount_temp <= 0) return;
  std::vector<rt::item> items(static_cast<std::size_t>(a.xcount_temp));
  data_lines lines(io, ch, name);
  for (long r = a.delta_t; r <= a.tb0_rows; r += a.delta_t) {
    float* row = a.inarray.row(r);
    for (std::size_t j = 0; j < items.size(); ++j) items[j] = rt::real_item(row[j]);
    const rt::read_result res = rt::read_list(lines, items);
    if (!res) stop_on_data(io, a, r, res.item);
  }
}

}  // namespace

void read_tb0(rt::context& io, area_tarnbeck& a, int unit_number, int file_number,
              tb0_header* header) {
  const rt::text<256> name = a.fln(file_number);
  rt::channel& ch = open_table(io, name, unit_number);
  const header_source source(ch);

  auto state = std::make_unique<reader_state>();
  read_header(io, ch, name, *state);
  const FlowColumnMetaData& columns = state->columns;
  a.delta_t = state->header.deltaT;
  a.xcount_temp = columns.colCount;
  io.print(rt::list_line() << "no of flow stations found =" << a.xcount_temp);
  if (header) {
    header->param = std::move(state->header);
    header->has_start_date = state->has_start_date;
    header->start_date = std::move(state->start_date);
  }
  if (a.delta_t <= 0) {
    // Without a time step the data lines have no rows to go to.
    refuse(io, name,
           rt::list_line() << "its header has no positive :DeltaT (found" << a.delta_t << ")");
  }
  count_rows(io, a, ch, name);
  check_columns(io, a, name, columns);

  ch.rewind();
  GoToStartOfData(ch);
  create_inarray(a);
  for (long j = 1; j <= a.xcount_temp; ++j) {
    a.gage(j) = columns.colName(j);
    a.xstr(j) = columns.colLocX(j);
    a.ystr(j) = columns.colLocY(j);
  }
  io.print(rt::list_line() << "xcount_temp or # cols =" << a.xcount_temp);
  read_data(io, a, ch, name);

  if (!io.units.close(unit_number)) {
    io.print(rt::list_line() << "Problem closing unit 36 fln=" << name);
    io.print_raw("");
    rt::stop(" program aborted in rdflow @ 623");
  }
}

}  // namespace tarnbeck
