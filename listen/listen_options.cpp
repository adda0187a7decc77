// rillex-listen's command line (listen_options.h).
#include "listen_options.h"

#include <algorithm>

#include "shell/options.h"

namespace listener {

const std::string_view usage_line =
    "Usage: rillex-listen CONFIGURATION... [--broker URL] [--source URL] [--ca-file FILE]\n"
    "                     [--queue NAME]\n";

const std::string_view usage =
    R"(Usage: rillex-listen CONFIGURATION... [--broker URL] [--source URL] [--ca-file FILE]
                     [--queue NAME]
       rillex-listen --help | -h
       rillex-listen --version

Lands each watershed's daily hydrometric files as the MSC Datamart announces
them, minutes after they are published, in the folders the converter reads:
a long-running service (see rillex-listen.service), beside the morning job,
which then asks only for the files whose announcement never came.

Each CONFIGURATION is a watershed's configuration (of any year) in its
working directory. The configuration of the current year is read, or the
newest earlier one while that does not exist, and read again when the local
date changes.

For every announced file of a station of one of the watersheds (the province
as the station list kept in the download root gives it): the file is fetched
from the source over HTTPS, checked as rillex-fetch checks it and against the
announced checksum and size, and landed under today's name in the download
folder of every watershed that needs it (one file per shared download root).
A file whose landed copy has the announced checksum is not fetched again.
The station list lands where rillex-fetch keeps it. A message is
acknowledged only once its file is landed or deliberately refused.

Refused, logged and never fetched: an address not under the source, a path
that climbs or does not match its topic, a file that is not a watershed
station's under its province, a message not of its format, not UTF-8 or over
64 KB. Removals, links and renames change nothing. A file the source does not
serve yet (404) is asked for again a few times over a few minutes.

Writes:
  <download root>\<today>\<prefix><station>_daily_hydrometric.csv
  <download root>\hydrometric_StationList.csv
  <download root>\wsc_listen.txt   one line per message: time, station,
                                   address, outcome, bytes, seconds from
                                   publication to landing
  <download root>\wsc_listen.lock  locked while a file lands there (listeners
                                   of two brokers land each file once); stays,
                                   empty
  connection events on standard error (connected, lost, reconnected)

Options:
  --broker URL     the broker (default amqps://anonymous:anonymous@dd.weather.gc.ca/)
  --source URL     where files are fetched from (default https://dd.weather.gc.ca)
  --ca-file FILE   a PEM file of certificate authorities trusted besides the
                   system's, for the broker and the source
  --queue NAME     the durable queue (default q_anonymous.rillex.HOST.HASH, the
                   same from one start to the next for the same watersheds)
  -h, --help       show this help and end
  --version        show the version and the build date and end

Exit status:
  0  stopped by SIGTERM or Ctrl-C
  1  the command line or a configuration cannot be used
  2  the broker refused the login or its certificate
)";

namespace {

bool is_clean_url(const std::string& url, std::initializer_list<const char*> schemes) {
  const bool scheme = std::any_of(schemes.begin(), schemes.end(), [&](const char* s) {
    return url.rfind(s, 0) == 0 && url.size() > std::string_view(s).size();
  });
  return scheme && std::none_of(url.begin(), url.end(), [](char c) {
           return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>';
         });
}

}  // namespace

std::optional<command_line> parse_command_line(const std::vector<std::string>& args,
                                               std::string& error) {
  command_line c;
  const shell::option_table table{{"--broker", "--source", "--ca-file", "--queue"}, {}};
  error = shell::walk_options(
      args, table,
      [&](const std::string& option, const std::string& value) {
        (option == "--broker" ? c.broker : option == "--source" ? c.source
         : option == "--ca-file" ? c.ca_file : c.queue) = value;
        return std::string();
      },
      [&](const std::string& name) {
        c.configurations.push_back(name);
        return std::string();
      });
  if (!error.empty()) return std::nullopt;
  if (c.configurations.empty()) return error = "no configuration given", std::nullopt;
  while (!c.source.empty() && c.source.back() == '/') c.source.pop_back();
  if (!is_clean_url(c.source, {"https://", "http://"}))
    return error = "--source must be an http:// or https:// address, not \"" + c.source + "\"",
           std::nullopt;
  const bool queue_ok = std::none_of(c.queue.begin(), c.queue.end(), [](char ch) {
    return static_cast<unsigned char>(ch) <= ' ';
  });
  if (!queue_ok || c.queue.size() > 200)
    return error = "--queue takes a name of printable characters, at most 200", std::nullopt;
  return c;
}

}  // namespace listener
