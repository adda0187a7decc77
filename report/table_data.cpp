// Loading a streamflow table for the report: values and header record through
// read_tb0, in one reading of the file.
#include "table_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "area_tarnbeck.h"
#include "read_tb0.h"
#include "runtime/channels.h"
#include "runtime/context.h"

namespace report {

namespace {

constexpr int table_unit = 999;
constexpr int table_entry = 999;
constexpr std::size_t max_path = 256;  // the width of an entry of fln

// The reader's progress lines say nothing about a refusal; its other console
// lines are the cause and are handed on.
std::string cause_lines(const std::string& console) {
  static constexpr const char* progress[] = {"no of flow stations found", "In read_tb0 fln",
                                             "no of data lines found", "xcount_temp or # cols"};
  std::string out;
  std::istringstream in(console);
  for (std::string l; std::getline(in, l);) {
    const std::string_view t = rt::trim_left(l);
    bool skip = t.empty();
    for (const char* p : progress) skip = skip || t.starts_with(p);
    if (!skip) out += "  " + std::string(t) + "\n";
  }
  return out;
}

// The file can be read at all: a clear message before the reader's own.
void check_readable(const std::string& path) {
  const std::string native = rt::native_path(path);
  std::error_code ec;
  const auto status = std::filesystem::status(std::filesystem::u8path(native), ec);
  if (!std::filesystem::exists(status)) throw load_error{path + ": no such file"};
  if (std::filesystem::is_directory(status)) throw load_error{path + ": a folder, not a table"};
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) throw load_error{path + ": cannot be opened (" + std::strerror(errno) + ")"};
  std::fclose(f);
  if (path.size() > max_path)
    throw load_error{path + ": the path is longer than the 256 characters of a file name"};
}

std::int64_t hours_since_1970(const tarnbeck::TimeStamp& t) {
  const std::int64_t days = tarnbeck::JDate(t.year, t.month, t.day) - tarnbeck::JDate(1970, 1, 1);
  return days * 24 + t.hour;
}

void take_start_date(rt::context& io, table_data& t, std::string_view value) {
  tarnbeck::TimeStamp ts;
  tarnbeck::InitTimeStamp(ts);
  bool read = false;
  try {
    read = tarnbeck::ParseTimeStamp(io, ts, value) == 1;
  } catch (const rt::stop_signal&) {
    // A part that is no number: the message below says more than the parser's.
  }
  if (!read || ts.year < 1 || ts.month < 1 || ts.month > 12 || ts.day < 1 || ts.day > 31 ||
      ts.hour < 0 || ts.hour > 24) {
    throw load_error{t.file + ": the :StartDate value '" + std::string(rt::trim_right(value)) +
                     "' is not a date and hour (YYYY/MM/DD HH:MM:SS)"};
  }
  t.has_start = true;
  t.start_hour = hours_since_1970(ts);
}

// One series per column from the reader's matrix (row k x delta_t holds line k).
void take_values(const tarnbeck::area_tarnbeck& a, table_data& t) {
  t.delta_t = a.delta_t;
  t.lines = a.tb0_rows / a.delta_t;
  t.stations.resize(static_cast<std::size_t>(a.xcount_temp));
  for (int j = 1; j <= a.xcount_temp; ++j) {
    station& s = t.stations[static_cast<std::size_t>(j - 1)];
    s.name = a.gage(j).str();
    s.x = a.xstr(j);
    s.y = a.ystr(j);
    s.values.resize(static_cast<std::size_t>(t.lines));
  }
  for (int k = 1; k <= t.lines; ++k) {
    const float* row = a.inarray.row(static_cast<long>(k) * a.delta_t);
    for (std::size_t j = 0; j < t.stations.size(); ++j) t.stations[j].values[k - 1] = row[j];
  }
}

}  // namespace

table_data load_table(const std::string& path) {
  check_readable(path);
  table_data t;
  t.file = path;
  std::ostringstream console;
  std::istringstream no_input;
  rt::context io(console, no_input);
  io.diag = &console;
  try {
    auto a = std::make_unique<tarnbeck::area_tarnbeck>();
    // Room for as many columns as the converter's station tables hold.
    a->gage.create(tarnbeck::max_stations);
    a->xstr.create(tarnbeck::max_stations);
    a->ystr.create(tarnbeck::max_stations);
    a->fln(table_entry) = path;
    auto header = std::make_unique<tarnbeck::tb0_header>();
    tarnbeck::read_tb0(io, *a, table_unit, table_entry, header.get());
    if (a->xcount_temp == 0) {
      throw load_error{path + ": the header describes no columns (no :ColumnName line " +
                       "between :ColumnMetaData and :EndHeader); there is nothing to report"};
    }
    take_values(*a, t);
    t.name = header->param.name.str();
    t.projection = header->param.coordSys.projection.str();
    if (header->has_start_date) take_start_date(io, t, header->start_date);
  } catch (const rt::stop_signal& s) {
    // The reader's channel is still open where it stopped.
    const rt::channel* ch = io.units.get(table_unit);
    const std::string where = ch && ch->line_number() > 0
                                  ? " (stopped at line " + std::to_string(ch->line_number()) + ")"
                                  : "";
    throw load_error{path + ": the table cannot be read" + where + ":\n" +
                     cause_lines(console.str()) + "  " + std::string(rt::trim_left(s.message))};
  } catch (const std::bad_alloc&) {
    throw load_error{path + ": the table does not fit in memory"};
  }
  return t;
}

std::string format_hour(std::int64_t hour) {
  std::int64_t day = hour / 24, h = hour % 24;
  if (h < 0) {
    h += 24;
    --day;
  }
  std::int32_t y = 0, m = 0, d = 0;
  tarnbeck::GDate(static_cast<std::int32_t>(tarnbeck::JDate(1970, 1, 1) + day), y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:00", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d), static_cast<int>(h));
  return buf;
}

}  // namespace report
