// The streamflow table reader: header through the EnSim parsers, then the
// data lines as free-format records into inarray.
#include "read_tb0.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "runtime/edit.h"
#include "runtime/list_write.h"

namespace tarnbeck {

namespace {

// Bounds header lines only: read_line cuts a longer one here and passes over its rest. The data
// lines go through read_list, which has its own record limit.
constexpr std::size_t line_width = 4096;

// The records and lines of one call. Every call starts from fresh records, so
// that no column list of an earlier table (or of one that was refused) can
// stand in for a list the current table lacks.
struct reader_state {
  FlowParam header;
  FlowColumnMetaData columns;
  rt::text<line_width> line;
  rt::text<128> keyword;
  rt::text<line_width> value;
};

// Looks at column 1 only, so the caller has to remove tabs and leading blanks first.
bool continues_header(const rt::text<line_width>& l) {
  return l(1) == '#' || l(1) == ':' || l.len_trim() == 0;
}

// A table that does not fit the caller's storage, or whose header does not
// describe its columns: the console says what and the run stops.
[[noreturn]] void refuse(rt::context& io, const rt::text<256>& name, const rt::list_line& what) {
  io.print(rt::list_line() << "ERROR: the table " << name.trimmed() << " cannot be loaded:");
  io.print(what);
  io.print_raw("");
  rt::stop(" Stopped in read_flow_ef");
}

// Has to run before inarray is created and before the station copy, both of which rely on
// xcount_temp. An inarray that exists already also limits the columns; one still to be created
// gets exactly the width needed. A list longer than xcount_temp passes, a shorter one is refused:
// 3 names for 5 columns stop the run.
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
    // The second condition writes out the unfinished last line: 300 columns give lines of 256 and
    // 44 fields, and exactly 256 columns give one line.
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
  // Rows are numbered from 1, so the start is held there: a failure in row 1 shows that row alone,
  // one in row 48 shows rows 46 to 48.
  for (long k = std::max(1L, r - 2); k <= r; ++k) print_row(io, a, k);
  io.print_raw("");
  rt::stop("Program aborted in strfw @ 368");
}

}  // namespace

// Goes through the file three times, with a rewind between: the header for time step and columns,
// a count of the data lines for the rows needed, then the values. The sizes are checked before
// anything is stored in inarray or the station tables. Each failure ends the run, so a return
// means the table was loaded and the unit closed.
void read_tb0(rt::context& io, area_tarnbeck& a, int unit_number, int file_number) {
  const rt::text<256> name = a.fln(file_number);

  if (!rt::file_exists(name.view())) {
    io.print(rt::list_line() << "ERROR: the recorded stream hydrographs (STR) file " << name);
    io.print(rt::list_line() << "is NOT found");
    rt::stop(" Program STOPPED in read_flow_ef");
  }
  // Opening closes whatever file the unit held before.
  rt::channel* ch = io.units.open(unit_number, name.view(), rt::open_mode::read);
  if (!ch) {
    io.print(rt::list_line() << "Problems opening " << name);
    io.print_raw("");
    rt::stop(" Stopped in read_flow_ef");
  }
  const header_source source(*ch);

  auto state = std::make_unique<reader_state>();
  auto& [header, columns, line, keyword, value] = *state;
  InitFlowParam(header);
  // Stands in for a comment line, so that the loop condition lets the first read happen.
  line = "#";
  bool end_found = false;
  bool in_columns = false;
  // Ends at :EndHeader or at the first line that is neither blank nor starts with # or a colon.
  // Reading one line too far does no harm, as the file is rewound afterwards.
  while (!end_found && continues_header(line)) {
    std::string_view raw;
    if (!ch->read_line(raw, line_width)) {
      io.print_raw("ERROR: Premature EndOfFile encountered");
      io.print(rt::list_line() << "in file " << name.sub(1, 50));
      io.print(rt::list_line() << "Delete the file & try again");
      rt::stop(" Stopped in read_flow_ef @ 99");
    }
    line = raw;
    // Tabs go first so that an indented keyword reaches column 1.
    Detab(line.as_field());
    line = rt::trim_left(line.view());
    if (line(1) != ':') continue;

    // The line starts with a colon here, so at least one piece is found and keyword and value are
    // both set anew; nothing of the previous line remains in them.
    SplitLine(line.view(), keyword.as_field(), value.as_field());
    // The keyword tables hold lower-case entries and compare exactly. The value keeps its case.
    ToLowerCase(keyword.as_field());
    const int keyLen = static_cast<int>(keyword.len_trim());
    if (keyword == ":endheader") {
      end_found = true;
    } else if (keyword == ":columnmetadata") {
      in_columns = true;
    } else if (keyword == ":endcolumnmetadata") {
      in_columns = false;
    } else {
      const int r = in_columns
                        ? ParseFlowColumnMetaData(io, columns, keyword.view(), keyLen, value.view())
                        : ParseFlowParam(io, header, keyword.view(), keyLen, value.view());
      // Only a negative result stops the run, such as the -1 of read_first_word for a missing
      // value. A result of 0, which parse_keyword gives for a keyword not in its table, lets the
      // line pass.
      if (r < 0) {
        // Like every console line, these end at their last character.
        io.print_raw("ERROR parsing " + name.str());
        io.print_raw("   in line: " + line.str());
        rt::stop(" Stopped in read_flow_ef");
      }
    }
  }

  a.delta_t = header.deltaT;
  a.xcount_temp = columns.colCount;
  io.print(rt::list_line() << "no of flow stations found =" << a.xcount_temp);
  // The step is also the stride of the data loop below, which would not advance with 0.
  if (a.delta_t <= 0) {
    // Without a time step the data lines have no rows to go to.
    refuse(io, name,
           rt::list_line() << "its header has no positive :DeltaT (found" << a.delta_t << ")");
  }

  ch->rewind();
  // One matrix row per hour: 365 data lines at a step of 24 need 8,760 rows. The product is formed
  // in 64 bits and compared with the room before it is narrowed into tb0_rows.
  const std::int64_t rows = static_cast<std::int64_t>(a.delta_t) * CountDataLinesAfterHeader(*ch);
  const std::int64_t room = a.inarray.exists() ? static_cast<std::int64_t>(a.inarray.rows())
                                               : static_cast<std::int64_t>(value_rows);
  if (rows > room) {
    refuse(io, name,
           rt::list_line() << "its data lines cover" << rows << "hours, but only" << room
                           << "fit in inarray");
  }
  a.tb0_rows = static_cast<std::int32_t>(rows);
  io.print_raw("");
  io.print(rt::list_line() << "In read_tb0 fln = " << name.sub(1, 40));
  io.print(rt::list_line() << "no of data lines found =" << a.tb0_rows);
  check_columns(io, a, name, columns);

  ch->rewind();
  GoToStartOfData(*ch);

  // An existing array is kept with its own size, which may exceed this table.
  if (!a.inarray.exists()) {
    try {
      a.inarray.create(static_cast<std::size_t>(a.tb0_rows),
                       static_cast<std::size_t>(a.xcount_temp));
    } catch (const std::bad_alloc&) {
      rt::stop("Error with allocation of inarray");
    }
  }

  for (long j = 1; j <= a.xcount_temp; ++j) {
    a.gage(j) = columns.colName(j);
    a.xstr(j) = columns.colLocX(j);
    a.ystr(j) = columns.colLocY(j);
  }
  io.print(rt::list_line() << "xcount_temp or # cols =" << a.xcount_temp);

  if (a.xcount_temp > 0) {
    std::vector<rt::item> items(static_cast<std::size_t>(a.xcount_temp));
    // Each data line goes to the row of the hour that ends its step: with a step of 24, rows 24,
    // 48, 72 and so on. The rows between are not written here.
    for (long r = a.delta_t; r <= a.tb0_rows; r += a.delta_t) {
      float* row = a.inarray.row(r);
      // The items point straight into the matrix row, so they are set again for each row; j counts
      // from 0 here.
      for (std::size_t j = 0; j < items.size(); ++j) items[j] = rt::real_item(row[j]);
      const rt::read_result res = ch->read_list(items);
      if (!res) stop_on_data(io, a, r, res.item);
    }
  }

  // Closing destroys the channel, so ch must not be used after this.
  if (!io.units.close(unit_number)) {
    io.print(rt::list_line() << "Problem closing unit 36 fln=" << name);
    io.print_raw("");
    rt::stop(" program aborted in rdflow @ 623");
  }
}

}  // namespace tarnbeck
