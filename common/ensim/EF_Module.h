// EF_Module: the EnSim format library. Header records of the table ("tb0"),
// grid ("r2c") and event files of the modelling system, the Init routines that
// give them their defaults, and the keyword parsers that fill them one header
// line at a time.
//
// Records nest by extension: a FlowParam is a TB0Param is an EnSimParam (with a
// CoordSysParam inside); a routine that takes the inner record works on that
// part of any outer one.
//
// Every parser has the form Parse...(io, record, keyword, keyLen, subString):
// keyword is the lower-cased first word of a header line, keyLen its trimmed
// length, subString the rest of the line. The result is 1 when the line was
// stored, 0 when the keyword is not the parser's (nothing changed), -1 when the
// keyword is known but its value is missing or refused. A value that cannot be
// read as its field's type ends the run with a read-error report.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/context.h"
#include "runtime/table.h"
#include "runtime/text.h"

namespace tarnbeck {

using rt::table;

// ---------------------------------------------------------------------------
// Table and common header records

inline constexpr int max_attributes = 1000;

struct AttributeParam {
  rt::text<64> name;
  rt::text<16> units;
  std::int32_t index = 0;   // the number on the :AttributeName line
  std::int32_t spare = 0;   // not used by the table side
  table<float> val{"val"};  // grid values (grid side only)
};

struct EnSimParam {
  table<AttributeParam> attList{"attList", max_attributes};
  std::int32_t attCount = 0;
  std::int32_t dataFormat = 0;  // 0 ascii, 1 binary
  rt::text<8> fileType;
  rt::text<32> application;
  rt::text<32> writtenBy;
  rt::text<32> creationDate;
  rt::text<32> dataType;
  rt::text<16> version;
  rt::text<64> name;
};

struct CoordSysParam {
  rt::text<12> projection;
  rt::text<12> ellipsoid;
  std::int32_t zone = 0;
};

struct TB0Param : EnSimParam {
  CoordSysParam coordSys;
  float unitConversion = 0.0f;
  std::int32_t deltaT = 0;  // hours between data lines
  rt::text<30> name;        // the table's :Name (the common part's name stays apart)
};

struct FlowParam : TB0Param {
  std::int32_t routingDeltaT = 0;
  rt::text<2> fillFlag;
};

// One description per column; each list is created with the word count of
// its own header line, and colCount is the length of the list created last.
struct TB0ColumnMetaData {
  std::int32_t colCount = 0;
  table<rt::text<64>> colName{"colName"};
  table<rt::text<16>> colUnits{"colUnits"};
  table<rt::text<8>> colType{"colType"};
  table<float> colLocX{"colLocX"}, colLocY{"colLocY"};
  table<float> colLocX1{"colLocX1"}, colLocY1{"colLocY1"};
  table<float> elevation{"elevation"};
};

struct FlowColumnMetaData : TB0ColumnMetaData {
  table<float> colCoeff1{"colCoeff1"}, colCoeff2{"colCoeff2"}, colCoeff3{"colCoeff3"},
      colCoeff4{"colCoeff4"};
  table<float> colValue1{"colValue1"};
};

void InitAttribute(AttributeParam& a);
void InitEnSimParam(EnSimParam& p);  // attList and dataFormat are left as they are
void InitCoordSysParam(CoordSysParam& c);
void InitTB0Param(TB0Param& p);  // the table name is left as it is
void InitFlowParam(FlowParam& p);
void InitTB0ColumnMetaData(TB0ColumnMetaData& c);  // colCount 0; the lists stay
void InitFlowColumnMetaData(FlowColumnMetaData& c);

// ---------------------------------------------------------------------------
// Table header parsers

// :RoutingDeltaT, :FillFlag, then ParseTB0Param.
int ParseFlowParam(rt::context& io, FlowParam& p, std::string_view keyword, int keyLen,
                   std::string_view subString);
// :DeltaT, :UnitConversion, :Name, then ParseEnSimParamTB0, then ParseCoordSysParamTB0.
int ParseTB0Param(rt::context& io, TB0Param& p, std::string_view keyword, int keyLen,
                  std::string_view subString);
// The common header: :FileType (must be tb0), :Application, :WrittenBy,
// :CreationDate, :DataType, :Version, :Name, :AttributeName.
int ParseEnSimParamTB0(rt::context& io, EnSimParam& p, std::string_view keyword, int keyLen,
                       std::string_view subString);
// :Projection, :Ellipsoid, :Zone into the table's coordSys.
int ParseCoordSysParamTB0(rt::context& io, TB0Param& p, std::string_view keyword, int keyLen,
                          std::string_view subString);
// :Coeff1 to :Coeff4, :Value1, then ParseTB0ColumnMetaData.
int ParseFlowColumnMetaData(rt::context& io, FlowColumnMetaData& c, std::string_view keyword,
                            int keyLen, std::string_view subString);
// :ColumnLocationX/Y/X1/Y1, :ColumnName, :ColumnType, :ColumnUnits, :Elevation.
int ParseTB0ColumnMetaData(rt::context& io, TB0ColumnMetaData& c, std::string_view keyword,
                           int keyLen, std::string_view subString);

// True when the text's first character, lower-cased, is "y" or "t".
bool GetBoolean(std::string_view text);

// Reads from the start of a file to just after its :EndHeader line. In a file
// without one, the first data line is consumed as well.
void GoToStartOfData(rt::channel& unit);
// Number of data lines after the header (not blank, not "#" comments), read
// from the start of the file; leaves the file at its end.
int CountDataLinesAfterHeader(rt::channel& unit);

// While one of these lives, read-error reports of the header parsers name the
// file of the channel and the number of the line read last.
class header_source {
 public:
  explicit header_source(const rt::channel& ch);
  ~header_source();
  header_source(const header_source&) = delete;
  header_source& operator=(const header_source&) = delete;

 private:
  const rt::channel* previous_;
};

// ---------------------------------------------------------------------------
// Other table kinds: each reuses the table header and column records.

using Temp2Param = TB0Param;
using CourseParam = TB0Param;
using RagParam = TB0Param;
using ResvParam = TB0Param;
using LvlParam = TB0Param;
using DivParam = TB0Param;
using ResvInParam = TB0Param;
using CourseColumnMetaData = TB0ColumnMetaData;
using RagColumnMetaData = TB0ColumnMetaData;
using LvlColumnMetaData = TB0ColumnMetaData;

struct ResvColumnMetaData : TB0ColumnMetaData {
  table<double> colCoeff1{"colCoeff1"}, colCoeff2{"colCoeff2"}, colCoeff3{"colCoeff3"},
      colCoeff4{"colCoeff4"}, colCoeff5{"colCoeff5"};
  table<float> colCoeff6{"colCoeff6"}, colCoeff7{"colCoeff7"};
};

struct DivColumnMetaData : TB0ColumnMetaData {
  table<float> colValue1{"colValue1"};
};
using ResvInColumnMetaData = DivColumnMetaData;

inline constexpr auto& InitTemp2Param = InitTB0Param;
inline constexpr auto& InitCourseParam = InitTB0Param;
inline constexpr auto& InitRagParam = InitTB0Param;
inline constexpr auto& InitResvParam = InitTB0Param;
inline constexpr auto& InitLvlParam = InitTB0Param;
inline constexpr auto& InitDivParam = InitTB0Param;
inline constexpr auto& InitResvInParam = InitTB0Param;
inline constexpr auto& ParseTemp2Param = ParseTB0Param;
inline constexpr auto& ParseCourseParam = ParseTB0Param;
inline constexpr auto& ParseRagParam = ParseTB0Param;
inline constexpr auto& ParseResvParam = ParseTB0Param;
inline constexpr auto& ParseLvlParam = ParseTB0Param;
inline constexpr auto& ParseDivParam = ParseTB0Param;
inline constexpr auto& ParseResvInParam = ParseTB0Param;

inline constexpr auto& InitCourseColumnMetaData = InitTB0ColumnMetaData;
inline constexpr auto& InitRagColumnMetaData = InitTB0ColumnMetaData;
inline constexpr auto& InitResvColumnMetaData = InitTB0ColumnMetaData;
inline constexpr auto& InitLvlColumnMetaData = InitTB0ColumnMetaData;
inline constexpr auto& InitDivColumnMetaData = InitTB0ColumnMetaData;
inline constexpr auto& InitResvInColumnMetaData = InitTB0ColumnMetaData;
inline constexpr auto& ParseCourseColumnMetaData = ParseTB0ColumnMetaData;
inline constexpr auto& ParseRagColumnMetaData = ParseTB0ColumnMetaData;
inline constexpr auto& ParseLvlColumnMetaData = ParseTB0ColumnMetaData;

// :Coeff1 to :Coeff7, then ParseTB0ColumnMetaData.
int ParseResvColumnMetaData(rt::context& io, ResvColumnMetaData& c, std::string_view keyword,
                            int keyLen, std::string_view subString);
// :Value1, then ParseTB0ColumnMetaData.
int ParseDivColumnMetaData(rt::context& io, DivColumnMetaData& c, std::string_view keyword,
                           int keyLen, std::string_view subString);
inline constexpr auto& ParseResvInColumnMetaData = ParseDivColumnMetaData;

// ---------------------------------------------------------------------------
// Grid (r2c) headers

struct R2CParam : EnSimParam {
  CoordSysParam coordSys;
  std::int32_t xCount = 0, yCount = 0;
  std::int32_t spare1 = 0;
  float xDelta = 0.0f, yDelta = 0.0f;
  float xOrigin = 0.0f, yOrigin = 0.0f;
  float angle = 0.0f;
  float unitConversion = 1.0f;
  std::int32_t spare2 = 0;
  rt::text<32> surveyDate;
  rt::text<32> surveyTime;
};

struct ShedParam : R2CParam {
  float nominalGridSize_AL = 0.0f;
  float contourInterval = 0.0f;
  float elevConversion = 1.0f;
  std::int32_t classCount = 0;
  std::int32_t numRiverClasses = 0;
  std::int32_t totalNumOfGrids = 0;
  std::int32_t numGridsInBasin = 0;
  std::int32_t debugGridNo = 0;
  rt::text<128> sourceFileName;
};

struct RainParam : R2CParam {
  rt::text<64> name;  // the rain grid's own name (the common part's name stays apart)
  rt::text<32> attributeUnits;
  std::int32_t spare3 = 0, spare4 = 0;
};

using TempParam = R2CParam;
using GSMParam = R2CParam;

struct SWEParam : R2CParam {
  float initHeatDeficit = 0.0f;
};

struct TimeStamp {
  std::int32_t year = 0, month = 0, day = 0;
  std::int32_t hour = 0, minute = 0, second = 0;
  std::int32_t fraction = 0;  // the digits after the decimal point of the seconds
};

struct FrameRecord {
  TimeStamp tStamp;
  std::int32_t frameNumber = 0, stepNumber = 0;
  std::int32_t spare1 = 0, spare2 = 0;
  rt::text<5> spareText;
};

void InitR2CParam(R2CParam& p);
void InitShedParam(ShedParam& p);
void InitRainParam(RainParam& p);
inline constexpr auto& InitTempParam = InitR2CParam;
inline constexpr auto& InitGSMParam = InitR2CParam;
void InitSWEParam(SWEParam& p);
void InitTimeStamp(TimeStamp& t);
void InitFrameRecord(FrameRecord& f);

int ParseShedParam(rt::context& io, ShedParam& p, std::string_view keyword, int keyLen,
                   std::string_view subString);
int ParseRainParam(rt::context& io, RainParam& p, std::string_view keyword, int keyLen,
                   std::string_view subString);
int ParseSWEParam(rt::context& io, SWEParam& p, std::string_view keyword, int keyLen,
                  std::string_view subString);
// Grid geometry and survey keywords, then ParseEnSimParam, then ParseCoordSysParam.
int ParseR2CParam(rt::context& io, R2CParam& p, std::string_view keyword, int keyLen,
                  std::string_view subString);
inline constexpr auto& ParseTempParam = ParseR2CParam;
inline constexpr auto& ParseGSMParam = ParseR2CParam;
// The common header as ParseEnSimParamTB0, with a :FileType that must be r2c.
int ParseEnSimParam(rt::context& io, EnSimParam& p, std::string_view keyword, int keyLen,
                    std::string_view subString);
int ParseCoordSysParam(rt::context& io, R2CParam& p, std::string_view keyword, int keyLen,
                       std::string_view subString);

// A :Frame line: frame number, step number and time stamp. The three words are
// taken off the front of subString, which keeps what remains after them.
int ParseFrameLine(rt::context& io, FrameRecord& f, std::string_view keyword, int keyLen,
                   rt::field subString);
// Reads "year/month/day hour:minute:second.fraction" (date and the parts after
// the hour optional); 1 when a time was read, 0 otherwise. An unreadable year,
// month, day or hour is reported and stops the run.
int ParseTimeStamp(rt::context& io, TimeStamp& t, std::string_view text);

// The most grid values (cells times attributes) an r2c file may hold.
inline constexpr std::size_t max_grid_values = 16'777'216;  // 4096 x 4096

// The values (cells times attributes, at least one attribute) of a grid of
// these counts; max_grid_values + 1 for any grid past the limit, however far
// past (the product of counts near 2^31 and a thousand attributes would not
// fit in 64 bits). Counts below 1 make a grid without values.
std::size_t grid_values(std::int32_t xCount, std::int32_t yCount, std::int32_t attCount);

// Reads the ASCII grid values of every attribute from the current position of
// the open r2c file: yCount rows of xCount values each per attribute. A grid
// of more than max_grid_values values stops the run.
void LoadAttributeData(EnSimParam& p, std::int32_t xCount, std::int32_t yCount, rt::channel& unit);

bool IsLatLong(const CoordSysParam& c);
bool IsFileTypeR2C(std::string_view name);
bool IsFileTypeTB0(std::string_view name);
std::int32_t TimeSpanHours(const TimeStamp& t1, const TimeStamp& t2);

// ---------------------------------------------------------------------------
// Event files

inline constexpr int event_file_slots = 68;

struct EventParam {
  float intSoilMoisture{}, rainConvFactor{}, eventPrecipScaleFactor{}, precipScaleFactor{};
  float eventSnowScaleFactor{}, eventTempScaleFactor{}, snowScaleFactor{};
  float hoursRainData{}, hoursFlowData{}, tempScaleFactor{}, disaggregate{};

  std::int32_t year = 0, month = 0, day = 0, hour = 0;
  std::int32_t deltat_report = 1;
  std::int32_t noEventsToFollow = 0;
  std::int32_t spinupEvents = 0;

  rt::text<1> snwflg, sedflg, vapflg, smrflg, resinflg, tbcflg, resumflg, contflg, routeflg,
      crseflg, ensimflg, kenueflg, picflg, wetflg, modelflg, shdflg, trcflg, hdrflg, frcflg,
      initflg, grdflg, ntrlflg, nudgeflg, resetflg, flowresetflg, lakeflg, iceflg, icerivflg,
      icelakeflg, divertflg, pafflg, fliflg, tb0flg, xmlflg, nbsflg, fewsflg, netcdfoutflg,
      writestr;

  table<rt::text<60>> fileNames{"fileNames", event_file_slots};
};

void InitEventParam(EventParam& e);
// One event-file keyword line. An unknown keyword ends the run.
int ParseEventParam(rt::context& io, EventParam& e, std::string_view keyword, int keyLen,
                    std::string_view subString);

}  // namespace tarnbeck
