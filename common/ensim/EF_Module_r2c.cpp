// EF_Module, grid side: the r2c header records' Init routines and parsers,
// the :Frame line and its time stamp, the loader of ASCII grid values and the
// small file-kind tests.
#include <algorithm>
#include <string>
#include <vector>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "EF_keywords.h"
#include "runtime/list_write.h"

namespace tarnbeck {

// Reads the header, the frame lines and the ASCII values of an r2c grid file. The Init routines
// set defaults from the inner record outward; the parsers go the other way, trying the outer
// record's keywords first and handing an unmatched line on to ParseR2CParam, the common header and
// the coordinate system. ParseFrameLine takes a frame line apart and gives its third word to
// ParseTimeStamp. LoadAttributeData comes after the header: it sizes the arrays from the counts
// read there and goes on from the file's current position.
void InitR2CParam(R2CParam& p) {
  InitEnSimParam(p);
  InitCoordSysParam(p.coordSys);
  p.xCount = p.yCount = 0;
  p.spare1 = p.spare2 = 0;
  p.xDelta = p.yDelta = 0.0f;
  p.xOrigin = p.yOrigin = 0.0f;
  p.angle = 0.0f;
  p.unitConversion = 1.0f;
  p.surveyDate = "Unknown";
  p.surveyTime = "Unknown";
}

// The grid part is reset first, then the members added by this record. sourceFileName keeps its
// text.
void InitShedParam(ShedParam& p) {
  InitR2CParam(p);
  p.nominalGridSize_AL = 0.0f;
  p.contourInterval = 0.0f;
  p.elevConversion = 1.0f;
  p.classCount = 0;
  p.numRiverClasses = 0;
  p.totalNumOfGrids = 0;
  p.numGridsInBasin = 0;
  p.debugGridNo = 0;
}

// name and attributeUnits are left as they are; the common part's name is a separate member and is
// the business of InitR2CParam.
void InitRainParam(RainParam& p) {
  InitR2CParam(p);
  p.spare3 = p.spare4 = 0;
}

void InitSWEParam(SWEParam& p) {
  InitR2CParam(p);
  p.initHeatDeficit = 0.0f;
}

void InitTimeStamp(TimeStamp& t) {
  t = TimeStamp{};
}

// frameNumber and stepNumber keep their values; ParseFrameLine writes both before it turns to the
// time stamp.
void InitFrameRecord(FrameRecord& f) {
  InitTimeStamp(f.tStamp);
  f.spare1 = f.spare2 = 0;
  f.spareText = "";
}

// ---------------------------------------------------------------------------
// Header parsers

namespace {

using ef::first_word;
using ef::keyword_entry;
using ef::parse_keyword;

// Keys are written in lower case because the keyword arrives lower-cased. The type of the member
// named in an entry decides how the word is read.
constexpr keyword_entry<R2CParam> r2c_keys[] = {
    {":xcount", first_word<&R2CParam::xCount>},
    {":ycount", first_word<&R2CParam::yCount>},
    {":xdelta", first_word<&R2CParam::xDelta>},
    {":ydelta", first_word<&R2CParam::yDelta>},
    {":xorigin", first_word<&R2CParam::xOrigin>},
    {":yorigin", first_word<&R2CParam::yOrigin>},
    {":angle", first_word<&R2CParam::angle>},
    {":unitconversion", first_word<&R2CParam::unitConversion>},
    {":surveydate", first_word<&R2CParam::surveyDate>},
    {":surveytime", first_word<&R2CParam::surveyTime>},
};

constexpr keyword_entry<ShedParam> shed_keys[] = {
    {":sourcefilename", first_word<&ShedParam::sourceFileName>},
    {":nominalgridsize_al", first_word<&ShedParam::nominalGridSize_AL>},
    {":contourinterval", first_word<&ShedParam::contourInterval>},
    {":classcount", first_word<&ShedParam::classCount>},
    {":elevconversion", first_word<&ShedParam::elevConversion>},
    {":numriverclasses", first_word<&ShedParam::numRiverClasses>},
    {":totalnumofgrids", first_word<&ShedParam::totalNumOfGrids>},
    {":numgridsinbasin", first_word<&ShedParam::numGridsInBasin>},
    {":debuggridno", first_word<&ShedParam::debugGridNo>},
};

// Since this table is tried before the common header, a :Name line of a rain grid lands in
// RainParam::name and does not reach EnSimParam::name.
constexpr keyword_entry<RainParam> rain_keys[] = {
    {":name", first_word<&RainParam::name>},
    {":attributeunits", first_word<&RainParam::attributeUnits>},
};

constexpr keyword_entry<SWEParam> swe_keys[] = {
    {":initheatdeficit", first_word<&SWEParam::initHeatDeficit>},
};

}  // namespace

int ParseShedParam(rt::context& io, ShedParam& p, std::string_view keyword, int keyLen,
                   std::string_view subString) {
  return ef::parse_keyword_or(shed_keys, ParseR2CParam, io, p, keyword, keyLen, subString);
}

int ParseRainParam(rt::context& io, RainParam& p, std::string_view keyword, int keyLen,
                   std::string_view subString) {
  return ef::parse_keyword_or(rain_keys, ParseR2CParam, io, p, keyword, keyLen, subString);
}

int ParseSWEParam(rt::context& io, SWEParam& p, std::string_view keyword, int keyLen,
                  std::string_view subString) {
  return ef::parse_keyword_or(swe_keys, ParseR2CParam, io, p, keyword, keyLen, subString);
}

// Only a 0 passes the line on. ":projection" falls through the first two parsers to the third,
// while ":xcount" without a value gives -1 at once and is not offered to the others.
int ParseR2CParam(rt::context& io, R2CParam& p, std::string_view keyword, int keyLen,
                  std::string_view subString) {
  int r = parse_keyword(r2c_keys, io, p, keyword, keyLen, subString);
  if (r == 0) r = ParseEnSimParam(io, p, keyword, keyLen, subString);
  if (r == 0) r = ParseCoordSysParam(io, p, keyword, keyLen, subString);
  return r;
}

int ParseEnSimParam(rt::context& io, EnSimParam& p, std::string_view keyword, int keyLen,
                    std::string_view subString) {
  return ef::parse_ensim_param(io, p, keyword, keyLen, subString, "r2c", "r2c");
}

// Takes the whole grid record but hands on just its coordSys, so no other member can change here.
int ParseCoordSysParam(rt::context& io, R2CParam& p, std::string_view keyword, int keyLen,
                       std::string_view subString) {
  return ef::parse_coord_sys(io, p.coordSys, keyword, keyLen, subString);
}

// ---------------------------------------------------------------------------
// Frames and time stamps

int ParseFrameLine(rt::context& io, FrameRecord& f, std::string_view keyword, int keyLen,
                   rt::field subString) {
  if (rt::trim_right(ef::given_keyword(keyword, keyLen)) != ":frame") return 0;
  rt::text<128> word;
  // subString is both source and target: each call moves the first word into word and leaves the
  // remainder, so the caller's text shrinks as the line is read.
  auto next_word = [&] { return SplitLine(subString.view(), word.as_field(), subString) != 0; };
  if (!next_word() || ef::read_word(":frame", word.view(), rt::as_item(f.frameNumber)) < 0)
    return -1;
  // A refused line can leave the record partly changed: with "7" as the whole value, frameNumber
  // becomes 7 and the result is -1.
  if (!next_word() || ef::read_word(":frame", word.view(), rt::as_item(f.stepNumber)) < 0)
    return -1;
  if (!next_word()) return -1;
  // A 0 from ParseTimeStamp means that no time was found. It must become -1, since 0 from this
  // routine would tell the caller that the line is not a :Frame line.
  return ParseTimeStamp(io, f.tStamp, word.view()) == 1 ? 1 : -1;
}

namespace {

// A year, month, day or hour that cannot be read: the last valid date goes to
// the diagnostic channel and the console, and the run stops.
[[noreturn]] void invalid_time_stamp(rt::context& io, const TimeStamp& t,
                                     std::string_view stop_message) {
  const rt::list_line heading = rt::list_line() << "Invalid time stamp in an r2c file";
  // t is shown as it stands at the failure. Parts read before the bad one already belong to the
  // new stamp: if t held 1999/7/1, the text "2000/xx/05" gives 2000 7 1.
  const rt::list_line last = rt::list_line() << "Last valid:" << t.year << t.month << t.day;
  const rt::list_line stop_line = rt::list_line() << stop_message;
  std::ostream& diag = io.diagnostics();
  for (const rt::list_line* l : {&heading, &last, &stop_line})
    diag << rt::trim_right(l->str()) << '\n';
  io.print(heading);
  io.print(last);
  rt::stop(stop_message);
}

}  // namespace

// Cuts the text from the left, with rest as the part still to be read. "1998/7/4 13:05:09.250"
// gives year 1998, month 7, day 4, hour 13, minute 5, second 9 and fraction 250. Parts that are
// absent keep their old values in t: "13:05" changes hour and minute alone, so the date carries
// over from the stamp before.
int ParseTimeStamp(rt::context& io, TimeStamp& t, std::string_view text) {
  constexpr std::size_t work_width = 32768;
  // Static: a time stamp costs no allocation once the buffer has grown (the
  // run is single-threaded).
  static std::string work;
  work.assign(text.substr(0, std::min(text.size(), work_width)));
  // The end of the day is found by looking for a blank, so a tab between date and time has to
  // become one first.
  std::replace(work.begin(), work.end(), '\t', ' ');
  std::string_view rest = rt::trim_right(rt::trim_left(work));
  const std::string_view whole = rest;

  constexpr auto none = std::string_view::npos;
  // Moves rest past the separator at p (or to its end).
  auto skip_to = [&](std::size_t p) {
    rest = p < rest.size() ? rt::trim_left(rest.substr(p + 1)) : std::string_view{};
  };
  // Year, month, day and hour: the text before the separator at p.
  auto take = [&](std::size_t p, std::int32_t& field, std::string_view stop_message) {
    if (!rt::read_items(rest.substr(0, p), field)) invalid_time_stamp(io, t, stop_message);
    skip_to(p);
  };
  // Minute, second and fraction: unreadable ones are plain read errors.
  auto read_part = [&](std::string_view piece, std::int32_t& field, const char* part) {
    if (rt::trim_right(piece).empty()) {
      ef::stop_on_form("'" + std::string(whole) + "' is not a time stamp: its " + part +
                       " is missing");
    }
    const rt::read_result r = rt::read_items(piece, field);
    if (!r) {
      ef::stop_on_value(
          std::string("the ") + part + " of the time stamp '" + std::string(whole) + "'", piece, r);
    }
  };

  // A slash is what marks a date; without one the text is taken to begin with the hour.
  if (rest.find('/') != none) {
    take(rest.find('/'), t.year, "Program aborted in EF_module @ 1412");
    if (rest.find('/') == none) return 0;
    take(rest.find('/'), t.month, "Program aborted in EF_module @ 1434");
    // A date alone is not a time: "2003/7/4" ends here with 0, after year and month have been
    // stored but before the day is.
    if (rest.find(' ') == none) return 0;
    take(rest.find(' '), t.day, "Program aborted in EF_module @ 1451");
  }
  // The hour needs its colon: "13" gives 0, "13:" stores the hour and gives 1.
  if (rest.find(':') == none) return 0;
  take(rest.find(':'), t.hour, "Program aborted in EF_module @ 1472");
  // Nothing after the hour is accepted, but an empty minute with something behind it is not: "13:"
  // passes, "13::20" stops the run with a missing minute.
  if (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    read_part(rest.substr(0, colon), t.minute, "minute");
    skip_to(colon);
  }
  if (!rest.empty()) {
    std::string_view seconds = rest;
    const std::size_t point = rest.find('.');
    if (point != none) {
      // The digits are read as a whole number, so their scale is lost: "9.25" gives 25, "9.250"
      // gives 250 and "9.05" gives 5. "9." stops the run because its fraction is missing.
      read_part(rest.substr(point + 1), t.fraction, "fraction");
      seconds = rest.substr(0, point);
    }
    read_part(seconds, t.second, "second");
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Grid values

namespace {

// The lines of the open file, starting with one line read ahead of them.
class stepped_back final : public rt::record_source {
 public:
  explicit stepped_back(rt::channel& unit) : unit_(unit) {}
  // Reads one line ahead; it comes again as the next record.
  bool peek(std::string_view& line) {
    // Meant for one call before the first next(): a second peek would overwrite the line still
    // held. At the end of the file nothing is held, and next() then asks the channel itself.
    if (!unit_.read_line(line)) return false;
    ahead_.assign(line);
    has_ahead_ = true;
    line = ahead_;
    return true;
  }
  bool next(std::string_view& record) override {
    if (has_ahead_) {
      has_ahead_ = false;
      record = ahead_;
      return true;
    }
    return unit_.read_line(record);
  }

 private:
  rt::channel& unit_;
  std::string ahead_;
  bool has_ahead_ = false;
};

}  // namespace

std::size_t grid_values(std::int32_t xCount, std::int32_t yCount, std::int32_t attCount) {
  // Tested before the casts below, which would turn a negative count into a huge unsigned one.
  if (xCount < 1 || yCount < 1) return 0;
  // The cells first: alone they fit in 64 bits, times the attributes they may not.
  const std::size_t cells = static_cast<std::size_t>(xCount) * static_cast<std::size_t>(yCount);
  // Past this test cells is at most 2^24, so multiplying by a 32-bit attribute count stays far
  // inside 64 bits. A 4096 x 4096 grid passes with one attribute; with two it reaches 33,554,432
  // and is cut to 16,777,217.
  if (cells > max_grid_values) return max_grid_values + 1;
  return std::min(cells * static_cast<std::size_t>(std::max(attCount, 1)), max_grid_values + 1);
}

void LoadAttributeData(EnSimParam& p, std::int32_t xCount, std::int32_t yCount, rt::channel& unit) {
  const bool has_values = xCount > 0 && yCount > 0;
  // With a count below 1, row and cells are both 0: the attributes get empty arrays and no value
  // is read.
  const std::size_t row = has_values ? static_cast<std::size_t>(xCount) : 0;
  const std::size_t cells = has_values ? row * static_cast<std::size_t>(yCount) : 0;
  // The arrays are created from the header's counts before any value is read:
  // a header whose grid could never be held is refused instead of exhausting
  // the memory (or ending in an allocation failure).
  if (grid_values(xCount, yCount, p.attCount) > max_grid_values) {
    rt::stop("Program aborted in EF_module: the grid of " + unit.name() + " has " +
             std::to_string(xCount) + " x " + std::to_string(yCount) + " cells for " +
             std::to_string(p.attCount) + " attributes, more than the " +
             std::to_string(max_grid_values) + " values a grid file may hold");
  }
  stepped_back lines(unit);
  std::string_view first;
  // One look at the first line settles the layout for the whole file: a leading "#" means that one
  // separator line stands before each attribute's rows. The order of the tests matters: without
  // attributes nothing is read, and first[0] is reached only for a line that has characters.
  const bool separators = p.attCount > 0 && lines.peek(first) && !first.empty() && first[0] == '#';

  std::vector<rt::item> items(row);
  for (int i = 1; i <= p.attCount; ++i) {
    table<float>& val = p.attList(i).val;
    val.release();
    val.create(cells);
    std::string_view separator;
    // For the first attribute this returns the line peeked at above; for later ones it reads on in
    // the file.
    if (separators) lines.next(separator);
    for (std::size_t j = 0; j < static_cast<std::size_t>(has_values ? yCount : 0); ++j) {
      // Values lie row after row: with an xCount of 5, row j = 2 starts at element 10. The items
      // are pointed at these cells anew for each row, so the read fills the array directly.
      float* values = val.data() + j * row;
      for (std::size_t k = 0; k < row; ++k) items[k] = rt::real_item(values[k]);
      rt::read_list(lines, items);  // a row that fails is left where it stopped
    }
  }
}

// ---------------------------------------------------------------------------
// File kinds

bool IsLatLong(const CoordSysParam& c) {
  // Lower-cased in a copy, so the record keeps its spelling and "LatLong" and "LATLONG" both
  // match.
  rt::text<12> projection = c.projection;
  ToLowerCase(projection.as_field());
  return projection == "latlong";
}

namespace {

bool has_extension(std::string_view name, std::string_view extension) {
  rt::text<256> local(name);
  ToLowerCase(local.as_field());
  const std::string_view s = local.trimmed();
  // The size test guards the subtraction, which would wrap round for a name shorter than the
  // extension. No dot is asked for: "basin.r2c" and "basinr2c" both count as r2c.
  return s.size() >= extension.size() && s.substr(s.size() - extension.size()) == extension;
}

}  // namespace

bool IsFileTypeR2C(std::string_view name) {
  return has_extension(name, "r2c");
}

bool IsFileTypeTB0(std::string_view name) {
  return has_extension(name, "tb0");
}

std::int32_t TimeSpanHours(const TimeStamp&, const TimeStamp&) {
  return 0;
}

}  // namespace tarnbeck
