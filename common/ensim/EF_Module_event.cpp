// EF_Module, event side: the record of an event file (start date, scale
// factors, option flags and input file names), its defaults and its keyword
// parser, which stops the run on a keyword it does not know.
#include <string>

#include "EF_Module.h"
#include "EF_ParseUtilities.h"
#include "EF_keywords.h"
#include "runtime/list_write.h"

namespace tarnbeck {

// Fills the record of an event file from its keyword lines. InitEventParam resets the start date,
// deltat_report and spinupEvents; ParseEventParam then takes one line at a time, looks its keyword
// up in event_keys and runs the handler found there. A handler puts the first word of the value
// into a member or into a numbered slot of fileNames, and answers 1 for a stored line or -1 for a
// missing or refused value. Lines are handled one by one with no memory of earlier ones, so where
// two lines write the same place the later one wins.
void InitEventParam(EventParam& e) {
  // Scale factors, flags, noEventsToFollow and file names are not touched here: a record
  // initialised again keeps them from its last use until a line of the next file replaces them.
  e.year = e.month = e.day = e.hour = 0;
  e.deltat_report = 1;
  e.spinupEvents = 0;
}

namespace {

using ef::first_word;
using ef::keyword_entry;

// A file name into its slot.
template <int Slot>
int file_name(rt::context&, EventParam& e, std::string_view keyword, std::string_view value) {
  // The slot is a template argument, so each table entry gets its own function with the handler
  // signature. Slots count from 1 to event_file_slots.
  return ef::read_first_word(keyword, value, rt::as_item(e.fileNames(Slot)));
}

// A file name reduced to its last path component.
template <int Slot>
int file_root(rt::context&, EventParam& e, std::string_view, std::string_view value) {
  // The value is split as if it were a header line, so its first word comes back in s.keyword.
  const split_result s = split_line(value);
  // The whole path is held in 128 characters although a slot has 60: a 90-character path ending in
  // a 12-character file name still fits once its directories are gone.
  const rt::text<128> word(s.keyword);
  // This refusal comes before the slot is written, so the name already in it survives an empty
  // value.
  if (s.words == 0 || word.len_trim() == 0) return -1;
  ExtractFileNameRoot(word.view(), e.fileNames(Slot).as_field());
  return 1;
}

// The Kenue flag also sets the EnSim flag.
int kenue_flag(rt::context& io, EventParam& e, std::string_view keyword, std::string_view value) {
  // The plain handler runs first and its result is passed on, so a missing value is reported as it
  // is for the other flags.
  const int r = first_word<&EventParam::kenueflg>(io, e, keyword, value);
  // Copied only after a successful store. The order of lines matters here: ":kenueflg y" followed
  // by ":ensimflg n" ends with ensimflg n, while the reverse order ends with y.
  if (r == 1) e.ensimflg = e.kenueflg;
  return r;
}

// Keywords of older event files that are accepted and not kept.
int value_ignored(rt::context&, EventParam&, std::string_view, std::string_view value) {
  // A bare keyword is still refused with -1. With a value the line gets 1, which keeps
  // ParseEventParam from stopping the run over it.
  return split_line(value).words == 0 ? -1 : 1;
}

// Slots 4, 16 to 18, 22, 27, 42, 43, 61, 66 and 67 have no keyword; slots 12
// and 40 have two, the later line in the file winning.
constexpr keyword_entry<EventParam> event_keys[] = {
    {":intsoilmoisture", first_word<&EventParam::intSoilMoisture>},
    {":rainconvfactor", first_word<&EventParam::rainConvFactor>},
    {":eventprecipscalefactor", first_word<&EventParam::eventPrecipScaleFactor>},
    {":precipscalefactor", first_word<&EventParam::precipScaleFactor>},
    {":eventsnowscalefactor", first_word<&EventParam::eventSnowScaleFactor>},
    {":eventtempscalefactor", first_word<&EventParam::eventTempScaleFactor>},
    {":snowscalefactor", first_word<&EventParam::snowScaleFactor>},
    {":hoursraindata", first_word<&EventParam::hoursRainData>},
    {":hoursflowdata", first_word<&EventParam::hoursFlowData>},
    {":tempscalefactor", first_word<&EventParam::tempScaleFactor>},
    {":disaggregate", first_word<&EventParam::disaggregate>},
    {":year", first_word<&EventParam::year>},
    {":month", first_word<&EventParam::month>},
    {":day", first_word<&EventParam::day>},
    {":hour", first_word<&EventParam::hour>},
    {":deltat_report", first_word<&EventParam::deltat_report>},
    {":noeventstofollow", first_word<&EventParam::noEventsToFollow>},
    {":spinupevents", first_word<&EventParam::spinupEvents>},
    {":snwflg", first_word<&EventParam::snwflg>},
    {":sedflg", first_word<&EventParam::sedflg>},
    {":vapflg", first_word<&EventParam::vapflg>},
    {":smrflg", first_word<&EventParam::smrflg>},
    {":resinflg", first_word<&EventParam::resinflg>},
    {":tbcflg", first_word<&EventParam::tbcflg>},
    {":resumflg", first_word<&EventParam::resumflg>},
    {":contflg", first_word<&EventParam::contflg>},
    {":routeflg", first_word<&EventParam::routeflg>},
    {":crseflg", first_word<&EventParam::crseflg>},
    {":ensimflg", first_word<&EventParam::ensimflg>},
    {":kenueflg", kenue_flag},
    {":picflg", first_word<&EventParam::picflg>},
    {":wetflg", first_word<&EventParam::wetflg>},
    {":modelflg", first_word<&EventParam::modelflg>},
    {":shdflg", first_word<&EventParam::shdflg>},
    {":trcflg", first_word<&EventParam::trcflg>},
    {":hdrflg", first_word<&EventParam::hdrflg>},
    {":frcflg", first_word<&EventParam::frcflg>},
    {":initflg", first_word<&EventParam::initflg>},
    {":grdflg", first_word<&EventParam::grdflg>},
    {":ntrlflg", first_word<&EventParam::ntrlflg>},
    {":nudgeflg", first_word<&EventParam::nudgeflg>},
    {":resetflg", first_word<&EventParam::resetflg>},
    {":flowresetflg", first_word<&EventParam::flowresetflg>},
    {":lakeflg", first_word<&EventParam::lakeflg>},
    {":iceflg", first_word<&EventParam::iceflg>},
    {":icerivflg", first_word<&EventParam::icerivflg>},
    {":icelakeflg", first_word<&EventParam::icelakeflg>},
    {":divertflg", first_word<&EventParam::divertflg>},
    {":pafflg", first_word<&EventParam::pafflg>},
    {":fliflg", first_word<&EventParam::fliflg>},
    {":tb0flg", first_word<&EventParam::tb0flg>},
    {":xmlflg", first_word<&EventParam::xmlflg>},
    {":nbsflg", first_word<&EventParam::nbsflg>},
    {":fewsflg", first_word<&EventParam::fewsflg>},
    {":netcdfoutflg", first_word<&EventParam::netcdfoutflg>},
    {":writestr", first_word<&EventParam::writestr>},
    {":basinfilename", file_root<1>},
    {":parfilename", file_root<2>},
    {":pointdatalocations", file_name<3>},
    {":pointprecip", file_name<5>},
    {":streamflowdatafile", file_name<6>},
    {":reservoirreleasefile", file_name<7>},
    {":reservoirinflowfile", file_name<8>},
    {":radarfile", file_name<9>},
    {":griddedrainfile", file_name<10>},
    {":rawradarfile", file_name<11>},
    {":clutterfile", file_name<12>},
    {":griddedmodelfile", file_name<12>},
    {":snowcoverdepletioncurve", file_name<13>},
    {":pointtemps", file_name<14>},
    {":griddedtemperaturefile", file_name<15>},
    {":griddednetradiation", file_name<19>},
    {":pointnetradiation", file_name<20>},
    {":griddedhumidity", file_name<21>},
    {":griddedlongwave", file_name<23>},
    {":griddedshortwave", file_name<24>},
    {":griddedatmpressure", file_name<25>},
    {":pointhumidity", file_name<26>},
    {":pointlongwave", file_name<28>},
    {":pointshortwave", file_name<29>},
    {":pointatmpressure", file_name<30>},
    {":griddedrunoff", file_name<31>},
    {":griddedrecharge", file_name<32>},
    {":griddedleakage", file_name<33>},
    {":griddedsnowfile", file_name<34>},
    {":snowcoursefile", file_name<35>},
    {":griddedinitsnowweq", file_name<36>},
    {":griddedinitsoilmoisture", file_name<37>},
    {":griddedinitlzs", file_name<38>},
    {":pointsoilmoisture", file_name<39>},
    {":climateNormalsDiff", file_name<40>},
    {":waterqualitydatafile", file_name<40>},
    {":channelparfile", file_name<41>},
    {":pointsnow", file_name<44>},
    {":pointdrain", file_name<45>},
    {":pointdsnow", file_name<46>},
    {":griddedsnow", file_name<47>},
    {":griddeddrain", file_name<48>},
    {":griddeddsnow", file_name<49>},
    {":initlakelevel", file_name<50>},
    {":griddedevaporation", file_name<51>},
    {":diversionflowfile", file_name<52>},
    {":observedlakelevel", file_name<53>},
    {":observedswe", file_name<54>},
    {":flowinit", file_name<55>},
    {":pointwindspd", file_name<56>},
    {":pointwinddir", file_name<57>},
    {":griddedwindspd", file_name<58>},
    {":griddedwinddir", file_name<59>},
    {":climatenormalsdiff", file_name<60>},
    {":griddeddailydifference", file_name<62>},
    {":pointhourlyprecip", file_name<63>},
    {":pointdailyprecip", file_name<64>},
    {":griddedhourlyprecip", file_name<65>},
    {":griddeddailyprecip", file_name<68>},
    {":griddedwind", value_ignored},
    {":pointwind", value_ignored},
};

// Ties the size of fileNames to the highest slot used above, 68 for :griddeddailyprecip. The bound
// is a literal and does not follow the table: a keyword with a higher slot needs this number
// raised as well as the constant in the header.
static_assert(event_file_slots >= 68);

}  // namespace

// There is no further parser to fall back on, so a caller sees just 1 or -1: the 0 that means "not
// mine" elsewhere is turned into a stop here. A misspelt keyword therefore ends the run instead of
// leaving a default in force unnoticed.
int ParseEventParam(rt::context& io, EventParam& e, std::string_view keyword, int keyLen,
                    std::string_view subString) {
  const int r = ef::parse_keyword(event_keys, io, e, keyword, keyLen, subString);
  // A -1 goes back to the caller, who has to deal with it; the text below is for unknown keywords
  // alone.
  if (r != 0) return r;

  io.print_raw("");
  // The keyword has to be printed here, because the message handed to rt::stop below is fixed and
  // does not name it.
  io.print(rt::list_line() << ef::given_keyword(keyword, keyLen));
  for (const char* line :
       {"This key word is not recognized", "Please update this program", "to the latest version"})
    io.print(rt::list_line() << line);
  io.print_raw("");
  for (const char* line : {"If this exec is an older version & you would",
                           "like to use it on a newer event file that has",
                           "keywords that have been added since this exec",
                           "was built, please edit the event files to",
                           "delete these unrecognized lines", "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"})
    io.print(rt::list_line() << line);
  io.print_raw("");
  // rt::stop does not return, which is why no result follows for this path.
  rt::stop("Program aborted in EF_module @ 2763");
}

}  // namespace tarnbeck
