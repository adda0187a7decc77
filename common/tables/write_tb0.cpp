// The tb0 header block and data lines. Every line is built in one reused
// string with the edit descriptors and handed to the channel whole.
#include "write_tb0.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "date_time.h"
#include "runtime/edit.h"
#include "runtime/list_write.h"

namespace tarnbeck {

namespace {

// A number layout: Fw.d or Ew.d.
struct number_layout {
  bool exponent;
  int w, d;
};

constexpr number_layout F(int w, int d) {
  return {false, w, d};
}
constexpr number_layout E(int w, int d) {
  return {true, w, d};
}

// The value layouts of the data lines by format code; 7, 9 and every code
// outside 0 to 14 take E12.6.
constexpr number_layout kByCode[] = {F(5, 0),  F(5, 1), F(5, 2),  F(6, 3),  F(7, 4),
                                     F(8, 5),  F(9, 6), E(12, 6), E(10, 3), E(12, 6),
                                     F(10, 0), F(8, 3), F(9, 3),  F(9, 3),  F(11, 3)};

number_layout data_layout(int format_code) {
  if (format_code < 0 || format_code > 14) return E(12, 6);
  return kByCode[format_code];
}

inline void put_number(std::string& s, number_layout l, float v) {
  if (l.exponent) {
    rt::put_e(s, v, l.w, l.d);
  } else {
    rt::put_f(s, v, l.w, l.d);
  }
}

// The numbers of a table in one layout, with the text of the last one kept:
// the same value again (a run of missing hours, a steady flow) is copied
// rather than formatted anew. The same bits give the same text.
class number_writer {
 public:
  explicit number_writer(number_layout l) : l_(l) {}
  void put(std::string& s, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    if (known_ && bits == bits_) {
      s.append(text_, length_);
      return;
    }
    const std::size_t at = s.size();
    put_number(s, l_, v);
    length_ = std::min(s.size() - at, sizeof text_);
    known_ = length_ == s.size() - at;
    std::memcpy(text_, s.data() + at, length_);
    bits_ = bits;
  }

 private:
  number_layout l_;
  bool known_ = false;
  std::uint32_t bits_ = 0;
  std::size_t length_ = 0;
  char text_[64];
};

constexpr int kLead = 20;             // blanks before the values of a data line
constexpr int kValuesPerLine = 9999;  // a longer row goes on over further lines
constexpr std::string_view kHashes = "########################################";
constexpr std::string_view kRule = "#---------------------------------------";
static_assert(kHashes.size() == 40 && kRule.size() == 40);

// Writes one line, or ends the run when the file refuses it.
void emit(rt::channel& ch, std::string_view line) {
  if (!ch.write_line(line)) {
    rt::stop("Program aborted in write_tb0: unable to write file " + ch.name() +
             " (disk full or device error)");
  }
}

// Starts a line with text left-justified in a field of width w.
void start(std::string& s, std::string_view text, std::size_t w) {
  s.clear();
  s.append(text.substr(0, w));
  s.append(w - std::min(text.size(), w), ' ');
}

void put_text(std::string& s, std::string_view text, std::size_t w) {
  rt::put_a(s, text, static_cast<int>(w));
}

// The header's lines, each built in one reused string.
struct header_writer {
  rt::channel& ch;
  std::string s;

  // A line of text left-justified in 40 columns.
  void line(std::string_view text) {
    start(s, text, 40);
    emit(ch, s);
  }
  void comment() { line("#"); }
  // A keyword in 20 columns and a text in w.
  void keyword_text(std::string_view key, std::string_view text, std::size_t w) {
    start(s, key, 20);
    put_text(s, text, w);
    emit(ch, s);
  }
};

// From the file type to the missing value.
void write_identity(rt::context& io, const area_tarnbeck& a, header_writer& h) {
  rt::text<8> cday;
  rt::text<10> time;
  date_time(io, cday, time);
  std::string& s = h.s;

  h.line(kHashes);
  h.line(":FileType tb0  ASCII  EnSim 1.0");
  h.comment();
  h.line("# DataType               Time Series");
  h.comment();
  h.line(":Application             TARNBECK");
  h.line(":Version                 2.1.23");
  h.keyword_text(":WrittenBy", a.written_by.view(), 40);

  start(s, ":CreationDate", 20);
  s.append(cday.sub(1, 4)).append("-").append(cday.sub(5, 6)).append("-").append(cday.sub(7, 8));
  s.append("  ").append(time.sub(1, 2)).append(":").append(time.sub(3, 4));
  emit(h.ch, s);

  h.comment();
  h.line(kRule);
  h.keyword_text(":SourceFile", a.source_file.view(), 40);
  h.comment();
  h.keyword_text(":Name", a.series_name.view(), 40);
  h.comment();

  start(s, ":NoDataValue", 20);
  rt::put_f(s, a.no_data_value, 10, 1);
  emit(h.ch, s);
}

// The projection, its ellipsoid (UTM and LatLong) and zone (UTM).
void write_projection(const area_tarnbeck& a, header_writer& h) {
  const rt::text<10>& cs = a.coordsys_temp;
  const bool utm = cs.sub(1, 3) == "UTM";
  const bool ellipsoid =
      utm || cs == "LATLONG" || cs.sub(1, 7) == "LatLong" || cs.sub(1, 7) == "LATLONG";
  h.keyword_text(":Projection", cs.view(), 10);
  if (ellipsoid) h.keyword_text(":Ellipsoid", a.ellipsoid_temp.view(), 10);
  if (utm) {
    start(h.s, ":Zone", 20);
    rt::put_i(h.s, a.utm_zone, 16);
    emit(h.ch, h.s);
  }
  h.comment();
}

// The start date and hour, the time step and the unit conversion.
void write_time(const area_tarnbeck& a, header_writer& h) {
  std::string& s = h.s;
  start(s, ":StartDate", 20);
  rt::put_i(s, a.start_year, 4, 4);
  s.push_back('/');
  rt::put_i(s, a.start_month, 2, 2);
  s.push_back('/');
  rt::put_i(s, a.start_day, 2, 2);
  s.append("  ");
  rt::put_i(s, a.start_hour, 2, 2);
  s.append(":00:00");
  emit(h.ch, s);

  start(s, ":deltaT", 20);
  rt::put_i(s, a.delta_t, 10);
  emit(h.ch, s);

  start(s, ":UnitConversion", 20);
  rt::put_f(s, a.unit_conversion, 16, 7);
  emit(h.ch, s);
  h.comment();
}

// The column metadata: one entry per column in each row.
void write_columns(const area_tarnbeck& a, header_writer& h, int columns) {
  std::string& s = h.s;
  const rt::text<10>& cs = a.coordsys_temp;
  const bool latlong = cs == "LATLONG" || cs.sub(1, 7) == "LatLong";
  number_layout location = F(12, 2);
  if (latlong) {
    location = F(12, 4);
  } else if (cs.sub(1, 7) == "Lambert") {
    location = F(10, 0);
  }
  const number_layout location1 = latlong ? F(12, 4) : F(12, 2);
  h.line(":ColumnMetaData");

  // Entries of 9 characters, 3 blanks between them: entry k ends in column
  // 20 + 12k, above the k-th value of a data line written in F11.3.
  auto text_row = [&](std::string_view key, const auto& t) {
    start(s, key, 23);
    for (int k = 1; k <= columns; ++k) {
      if (k > 1) s.append(3, ' ');
      put_text(s, t(k).view(), 9);
    }
    emit(h.ch, s);
  };
  text_row("      :ColumnUnits", a.column_units);
  text_row("      :ColumnType", a.column_type);
  text_row("      :ColumnName", a.gname);

  auto location_row = [&](std::string_view key, const table<float>& t, number_layout l) {
    start(s, key, 20);
    for (int k = 1; k <= columns; ++k) put_number(s, l, t(k));
    emit(h.ch, s);
  };
  location_row("   :ColumnLocationX", a.xsta, location);
  location_row("   :ColumnLocationY", a.ysta, location);
  if (a.xy1_flag) {
    location_row("   :ColumnLocationX1", a.xsta1, location1);
    location_row("   :ColumnLocationY1", a.ysta1, location1);
  }

  for (std::string_view key : {"    :Coeff1", "    :Coeff2", "    :Coeff3", "    :Coeff4"}) {
    start(s, key, 20);
    for (int k = 1; k <= columns; ++k) s.append("        0.00");
    emit(h.ch, s);
  }
  start(s, "    :Value1", 20);
  for (int k = 1; k <= columns; ++k) s.append("           1");
  emit(h.ch, s);
  h.line(":endHeader");
}

void write_header(rt::context& io, area_tarnbeck& a, rt::channel& ch, int column_count) {
  const int columns = std::max(column_count, 0);
  header_writer h{ch, {}};
  h.s.reserve(23 + static_cast<std::size_t>(columns) * 12);
  write_identity(io, a, h);
  write_projection(a, h);
  write_time(a, h);
  write_columns(a, h, columns);
}

void write_data(area_tarnbeck& a, rt::channel& ch, int format_code) {
  const number_layout l = data_layout(format_code);
  const int rows = std::max(a.tb0_rows, 0);
  const int cols = std::max(a.xcount_temp, 0);
  a.outarray.check_extent(rows, cols);  // once here rather than for every value below
  number_writer numbers(l);

  std::string s;
  s.reserve(kLead + static_cast<std::size_t>(std::min(cols, kValuesPerLine)) *
                        static_cast<std::size_t>(l.w + 1));
  // A row of the same values as the row before (the missing hours to come, a
  // forecast table) is the same line again, still held in s.
  const float* before = nullptr;
  const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(float);
  for (int r = 1; r <= rows; ++r) {
    if (cols == 0) {
      emit(ch, std::string_view());
      continue;
    }
    const float* v = a.outarray.row(r);
    if (before && std::memcmp(v, before, row_bytes) == 0) {
      emit(ch, s);
      continue;
    }
    before = cols <= kValuesPerLine ? v : nullptr;
    s.clear();
    s.append(kLead, ' ');
    int k = 0;
    for (;;) {
      const int end = std::min(cols, k + kValuesPerLine);
      for (; k < end; ++k) {
        s.push_back(' ');
        numbers.put(s, v[k]);
      }
      emit(ch, s);
      if (k >= cols) break;
      s.clear();
    }
  }
}

}  // namespace

void write_tb0(rt::context& io, area_tarnbeck& a, int unit_number, int file_number, int header_flag,
               int column_count, int format_code) {
  if (header_flag != 1) {
    rt::channel* ch = io.units.get(unit_number);
    if (!ch) {
      rt::stop("Program aborted in write_tb0: unit " + std::to_string(unit_number) +
               " has no table open (the header call is missing)");
    }
    write_data(a, *ch, format_code);
    return;
  }

  if (a.coordsys_temp == "LatLong") {
    a.coordsys_temp = "LATLONG";
  } else if (a.coordsys_temp == "Cartesian") {
    a.coordsys_temp = "CARTESIAN";
  }

  const rt::text<256>& name = a.fln(file_number);
  rt::channel* ch = io.units.open(unit_number, name.view(), rt::open_mode::replace_safely);
  if (!ch) {
    io.print_raw("");
    io.print(rt::list_line() << "Unable to open file" << rt::trim_right(name.sub(1, 60)));
    io.print(rt::list_line() << "Possible cause(s):");
    io.print(rt::list_line() << "file in use by another application");
    io.print(rt::list_line() << "or target directory does not exist");
    rt::stop("Program aborted in write_tb0 @ 52");
  }
  io.print(rt::list_line() << "Opened unit=" << unit_number
                           << " filename=" << rt::trim_right(name.sub(1, 40)));
  write_header(io, a, *ch, column_count);
}

}  // namespace tarnbeck
