// rillex-fetch's command line (options.h).
#include "options.h"

#include <ostream>
#include <sstream>

#include "address.h"
#include "fetch_run.h"
#include "runtime/channels.h"
#include "shell/options.h"
#include "shell/version.h"
#include "transfer.h"

namespace fetch {

// Turns the argument vector into a checked command_line or an exit status. read_command_line
// answers --help and --version first, then has parse fill a fresh command_line without touching
// the disk, and last has check_ca look at the CA file. Errors travel up from parse as a string,
// which read_command_line prints with the short usage. An empty optional from read_command_line
// means the run goes on and cl is ready; a value is the status the program ends with.
const std::string_view usage =
    R"(Usage: rillex-fetch CONFIGURATION [--source URL] [--jobs N] [--ca-file FILE]
                    [--missing-only]
       rillex-fetch --help | -h
       rillex-fetch --version

Fetches today's real-time hydrometric download of every station of a watershed
from the MSC Datamart into the folder the converter reads, under the names the
converter opens. Run it in the watershed working directory, before rillex.

Reads (paths relative to the working directory):
  CONFIGURATION                    its last download set line gives the folder:
                                   ..\..\wsc\20241201\AB_ becomes ..\..\wsc\<today>\AB_
  flow_station_list.xyz            the stations

Writes:
  <folder of today>\<prefix><station>_daily_hydrometric.csv
                                   one per station; a file is replaced only by a
                                   complete, checked download, written first as
                                   <file>.rillex-<16 hex digits>.part beside it
  <download root>\hydrometric_StationList.csv
                                   the Datamart's station list, kept for the days
                                   it cannot be had
  wsc_fetch.txt                    the log: one line per station and run
  rillex.lock                      locked while the run works; stays, empty

Options:
  --source URL     the Datamart (default https://dd.weather.gc.ca)
  --jobs N         transfers at once, 1 to 8 (default 4)
  --ca-file FILE   a PEM file of certificate authorities trusted besides the
                   system's (a private mirror, tests), read at the start;
                   certificates are always verified
  --missing-only   ask only for the stations whose file for today is not in
                   the folder yet (beside rillex-listen, which lands them as
                   the Datamart announces them): nothing at all, not even the
                   station list, when none is missing
  -h, --help       show this help and end
  --version        show the version and the build date and end

Exit status:
  0  every station fetched
  1  the command line or the configuration is wrong
  2  no station fetched (the source unreachable, its certificate refused, or
     only failures)
  3  some stations not fetched; each is named with its cause
  4  another run of rillex or rillex-fetch is working in this folder
  5  stopped by SIGTERM or Ctrl-C (the summary names the stations not fetched)

Bounds: a station's file of at most 64 MB; 15 s for a connection and 15 s
more for an answer to begin (a source that gives none is unreachable); 300 s
for a whole transfer.
)";

namespace {

// Printed after an error found by parse. An error about the CA file comes without it, since there
// the command line itself could be read.
constexpr std::string_view short_usage =
    "Usage: rillex-fetch CONFIGURATION [--source URL] [--jobs N] [--ca-file FILE]\n"
    "                    [--missing-only]\n";

// --jobs N: a number from 1 to 8.
std::optional<int> jobs_of(const std::string& v, std::string& error) {
  // int extraction skips leading blanks and stops at the first character that is not part of the
  // number. "4" reaches the end of the text and is taken; "4x" and "4 " leave a character behind,
  // so eof() is false and they are refused. A number too large for int sets the fail state and is
  // refused as well.
  int n = 0;
  std::istringstream in(v);
  if (!(in >> n) || !in.eof() || n < 1 || n > 8) {
    error = "--jobs takes a number from 1 to 8, not \"" + v + "\"";
    return std::nullopt;
  }
  return n;
}

// The CA file exists and holds a PEM certificate; a status when not.
std::optional<int> check_ca(const command_line& cl, std::ostream& err) {
  // An empty optional means nothing is wrong here, the reverse of jobs_of, where it means failure.
  // Without --ca-file there is nothing to check.
  if (cl.ca_file.empty()) return std::nullopt;
  if (!rt::file_exists(cl.ca_file)) {
    err << "rillex-fetch: the CA file " << cl.ca_file << " does not exist\n";
    return status_usage;
  }
  const std::string wrong = check_ca_file(rt::native_path(cl.ca_file));
  if (!wrong.empty()) {
    err << "rillex-fetch: " << wrong << " (--ca-file takes a PEM file of certificates)\n";
    return status_usage;
  }
  return std::nullopt;
}

}  // namespace

std::optional<command_line> parse(const std::vector<std::string>& args, std::string& error) {
  command_line c;
  // Set before the walk, so that a --source on the command line replaces it. The default then
  // passes through the same trimming and address check as a given one.
  c.source = default_source;
  const shell::option_table table{{"--source", "--jobs", "--ca-file"}, {"--missing-only"}};
  // The lambda returns an empty string for an option it accepts, otherwise the error text.
  error = shell::walk_options(
      args, table,
      [&](const std::string& option, const std::string& value) {
        std::string wrong;
        if (option == "--source") {
          c.source = value;
        } else if (option == "--ca-file") {
          c.ca_file = value;
        } else if (option == "--missing-only") {
          c.missing_only = true;
        } else if (auto n = jobs_of(value, wrong)) {
          // The table admits four options, so --jobs is what is left for this branch. When jobs_of
          // refuses the value it fills wrong, and c is given up with the error.
          c.jobs = *n;
        }
        return wrong;
      },
      shell::one_configuration(c.configuration));
  if (!error.empty()) return std::nullopt;
  // Tested after the walk's own error, so a bad option is named before a missing configuration.
  if (c.configuration.empty()) {
    error = "the configuration file is missing";
    return std::nullopt;
  }
  while (!c.source.empty() && c.source.back() == '/') c.source.pop_back();
  if (!is_source_address(c.source)) {
    error = "--source must be an http:// or https:// address, not \"" + c.source + "\"";
    return std::nullopt;
  }
  return c;
}

std::optional<int> read_command_line(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err, command_line& cl) {
  // Comes before parse, so that --help works without a configuration, which parse would report as
  // missing.
  if (auto status = shell::informational_option(args, {"rillex-fetch", usage}, out)) return *status;
  std::string error;
  auto parsed = parse(args, error);
  if (!parsed) {
    err << "rillex-fetch: " << error << "\n" << short_usage;
    return status_usage;
  }
  // cl is written only once parse has succeeded; after a usage error the caller's value is
  // unchanged. It is already filled if check_ca then returns a status.
  cl = *parsed;
  return check_ca(cl, err);
}

}  // namespace fetch
