// The converter's command line: the usage text, and --help and --version.
#include "command_line.h"

#include <ostream>

#include "shell/version.h"

namespace rillex {

namespace {

// Holds the help text and passes it to the shell's handler for informational options, whose answer
// goes back to run(). run() asks before it takes the folder lock or creates the driver, and a
// returned status ends the run there. The text is a raw literal, so the backslashes in its example
// paths and its column layout stand as typed. File names, limits and exit statuses are repeated
// here by hand: a change to the status constants or to a file a step uses needs the same change in
// this text.
constexpr std::string_view usage =
    R"(Usage: rillex CONFIGURATION
       rillex --help | -h
       rillex --version

Turns the Water Survey of Canada real-time hydrometric downloads of a watershed
(one CSV file per gauging station and download date) into the hourly streamflow
table of the year in the EnSim tb0 format, and writes the four all-missing
forecast tables beside it. Run it in the watershed working directory.
CONFIGURATION is the configuration file; its name begins with the year to
process (e.g. 2024_flows.cfg).

Reads (paths relative to the working directory):
  CONFIGURATION                    projection, time step, output table, download sets
  flow_station_list.xyz            the stations
  strfw/wsc_data/rating_curve_coefficients.txt
                                   rating curves (water level to discharge)
  <set><station>_daily_hydrometric.csv
                                   the downloads; <set> is a download set line of
                                   the configuration, e.g. ..\..\wsc\20240301\AB_
  the output table                 of an earlier run of the year, when present
  YYYY_PCdlyflw.cfg                yearly fill and the flow file it names, when present
  ../../grib2/runReport.txt        copied into the run report, when present

Writes:
  the output table                 named by :outputFile, e.g. strfw/20240101_str.tb0
  strfw/regl_str.tb0, strfw/glb_str.tb0, strfw/geps16_str.tb0, strfw/climate_str.tb0
                                   the forecast tables, every value missing
  runReport.txt                    the run report (appended)
  wsc_info.txt                     the log of the download walk
  wsc_problems reading.txt, temp.txt
                                   created empty when absent
  rillex.lock                      locked while the run works; stays, empty
Tables are replaced only after they are written whole.

Exit status:
  0  normal ending
  1  the run stopped; the message says why
  2  a file cannot be read as its layout requires; the message names the file,
     the line and the value
  4  another run is working in this folder

Options:
  -h, --help     show this help and end
  --version      show the version and the build date and end
)";

}  // namespace

// Adds only the program name and the usage text; recognising the option and writing the answer are
// left to the shell. An empty result is the signal to go on, so a status of 0 must not be confused
// with it: run() tests whether a value is present, not what it is.
std::optional<int> informational_option(const std::vector<std::string>& args, std::ostream& out) {
  return shell::informational_option(args, {"rillex", usage}, out);
}

}  // namespace rillex
