// The command line, the order of the work, and the exit statuses.
#include "report_run.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "html_report.h"
#include "hydat.h"
#include "runtime/channels.h"
#include "runtime/text.h"
#include "shell/options.h"
#include "shell/version.h"
#include "summary.h"
#include "table_data.h"
#include "text_report.h"

namespace report {

namespace {

// Takes the command line to an exit status. parse turns the arguments into options, load_table and
// summarise give the table and its flags, read_history adds the HYDAT record when a file is named,
// and write_page and write_text put out the result. A wrong command line travels as usage_error
// and an unreadable input as load_error, both caught in run, while write_page hands its failure
// back as text. An empty string in options means "not given", and later steps branch on that.
constexpr int default_days = 30;
// summarise multiplies the days by 24 in an int; the cap keeps that at 2400000 at most.
constexpr int max_days = 100000;
constexpr int max_min_years = 1000;

// The defaults and limits appear here as plain text (30, 20, at least 5), so a change to
// default_days, default_min_years or least_min_years has to be made here too.
constexpr const char* usage =
    "Usage: rillex-report TABLE.tb0 [-o REPORT.html] [--days N] [--text]\n"
    "                     [--hydat HYDAT.sqlite3 [--min-years N] [--since-regulation]]\n"
    "\n"
    "Reports what a streamflow table (EnSim tb0) holds: per station the hours with a value,\n"
    "the last observation and the flags stale, flat and jump, with one hydrograph per\n"
    "station, a station map and a coverage map, in one self-contained HTML page.\n"
    "\n"
    "  -o REPORT.html  the page to write (default: TABLE with .html in place of .tb0)\n"
    "  --days N        days charted and checked for flat runs and jumps, counted back\n"
    "                  from the table's last value (default 30; 0: the whole table)\n"
    "  --text          print the station table to standard output instead; with -o the\n"
    "                  page is written as well\n"
    "  --hydat FILE    set each station against its history in HYDAT (the Water Survey\n"
    "                  of Canada's archive, Hydat.sqlite3; read only): the daily range\n"
    "                  under each hydrograph, and the class of the mean of the last 24\n"
    "                  hours (24 h mean) against the statistics of the calendar day that\n"
    "                  holds most of them (the day of the hour 12 hours before the last\n"
    "                  value; 29 February pooled with 28 February): record low, much\n"
    "                  below (under P10), below (P10-P25), normal (P25-P75), above\n"
    "                  (P75-P90), much above (over P90), record high; short record (too\n"
    "                  few years), no flows on this day, no flows in HYDAT, levels only\n"
    "                  in HYDAT, not in HYDAT, - (no value). Beside it the mean's\n"
    "                  percentile on the day (or below/above the record), its % of the\n"
    "                  day's median, and the floods of record (median and highest annual\n"
    "                  peak). A class in the station's ice season (at least half of\n"
    "                  HYDAT's flows of the 7 days centred on the day under ice) is\n"
    "                  marked: the real-time flow may be affected by ice. A column\n"
    "                  matches the HYDAT station named by its first 7 characters.\n"
    "  --min-years N   with --hydat: the years of values a calendar day needs for its\n"
    "                  statistics, band and class (default 20, at least 5), and the\n"
    "                  annual peaks their median\n"
    "  --since-regulation  with --hydat: set each station regulated without an end year\n"
    "                  against the years from its first year of regulation on\n"
    "  -h, --help      this text\n"
    "  --version       show the version and the build date and end\n"
    "\n"
    "Times are Universal Time. Exit status: 0 done, 1 wrong command line, 2 the table or\n"
    "the HYDAT file cannot be read, 3 (--text) one or more stations are stale, 4 the page\n"
    "cannot be written.\n";

struct options {
  std::string table;
  // Still empty after parse only when --text is given without a page name; run then writes no
  // page.
  std::string output;
  std::string hydat;
  int days = default_days;
  int min_years = default_min_years;
  // Tells an explicit --min-years 20 from the untouched default, which the value alone cannot;
  // parse needs this to refuse the option without --hydat.
  bool min_years_given = false;
  bool since_regulation = false;
  bool text = false;
  bool help = false;
};

// Thrown while the arguments are parsed; run prints the message, then the usage text, and returns
// status_usage.
struct usage_error {
  std::string message;
};

int parse_days(const std::string& s) {
  int v = -1;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole string must be the number: "30x" stops at the x and is refused, as are an empty
  // string, a leading blank or plus sign, and a number too large for an int. 0 passes and means
  // the whole table to summarise.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0 || v > max_days)
    throw usage_error{"--days takes a whole number of days from 0 to " + std::to_string(max_days) +
                      ", not '" + s + "'"};
  return v;
}

int parse_min_years(const std::string& s) {
  int v = -1;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The same strict reading as in parse_days, with both bounds included: 5 and 1000 pass, 4 and
  // 1001 do not.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < least_min_years ||
      v > max_min_years)
    throw usage_error{"--min-years takes a whole number of years from " +
                      std::to_string(least_min_years) + " to " + std::to_string(max_min_years) +
                      ", not '" + s + "' (fewer years make a class by chance)"};
  return v;
}

// One option and its value; a wrong value throws usage_error.
void take(options& o, const std::string& a, const std::string& value) {
  // A name without a branch here is ignored silently, so an option added to the table in parse
  // needs its branch as well.
  if (a == "--help" || a == "-h") {
    o.help = true;
  } else if (a == "-o") {
    o.output = value;
  } else if (a == "--days") {
    o.days = parse_days(value);
  } else if (a == "--hydat") {
    o.hydat = value;
    // An empty name would later read as "no --hydat", and the run would go on without the history
    // that was asked for.
    if (o.hydat.empty()) throw usage_error{"--hydat needs the name of a HYDAT file"};
  } else if (a == "--min-years") {
    o.min_years = parse_min_years(value);
    o.min_years_given = true;
  } else if (a == "--since-regulation") {
    o.since_regulation = true;
  } else if (a == "--text") {
    o.text = true;
  }
}

// --help is taken anywhere on the line; a lone "-" is a table's name.
options parse(const std::vector<std::string>& args) {
  options o;
  // The first list holds the options whose value take reads, the second those that stand alone.
  const shell::option_table table{{"-o", "--days", "--hydat", "--min-years"},
                                  {"--help", "-h", "--text", "--since-regulation"},
                                  true};
  // Errors come back in two ways: take throws usage_error straight through the walk, while a
  // second table is returned as a message and thrown below. An empty string means nothing is
  // wrong.
  const std::string wrong = shell::walk_options(
      args, table,
      [&](const std::string& a, const std::string& value) {
        take(o, a, value);
        return std::string();
      },
      [&](const std::string& a) {
        if (!o.table.empty()) return "one table only (" + o.table + ", " + a + ")";
        o.table = a;
        return std::string();
      });
  if (!wrong.empty()) throw usage_error{wrong};
  if (!o.help && o.table.empty()) throw usage_error{"no table named"};
  // Checked after the walk because the options may come in any order: --min-years 10 may stand
  // before its --hydat.
  if (o.min_years_given && o.hydat.empty())
    throw usage_error{"--min-years applies to the statistics of --hydat"};
  if (o.since_regulation && o.hydat.empty())
    throw usage_error{"--since-regulation applies to the statistics of --hydat"};
  // With --help the table may be missing and the name made here is meaningless, but run returns
  // before using it.
  if (!o.text && o.output.empty()) o.output = default_report_name(o.table);
  return o;
}

// Writes the page through a temporary file beside it that takes the name only
// once complete; nothing is left behind on failure.
std::optional<std::string> write_page(const std::string& path, const std::string& page) {
  std::error_code ec;
  // With ec the test does not throw; a path that does not exist yet gives false and goes on to be
  // created.
  if (std::filesystem::is_directory(std::filesystem::u8path(rt::native_path(path)), ec))
    return "a folder of that name exists";
  rt::channels units;
  // Cleared so that the message below cannot show the error of an earlier call.
  errno = 0;
  rt::channel* ch = units.open(1, path, rt::open_mode::replace_safely);
  if (!ch) return std::string("cannot be created (") + std::strerror(errno) + ")";
  std::size_t begin = 0;
  bool ok = true;
  // write_line gets each line without its newline. Text that ends in a newline leaves begin at
  // page.size(), so no empty line is added: "a\nb\n" gives two lines. The first failed write ends
  // the loop.
  while (ok && begin < page.size()) {
    std::size_t end = page.find('\n', begin);
    if (end == std::string::npos) end = page.size();
    ok = ch->write_line(std::string_view(page).substr(begin, end - begin));
    begin = end + 1;
  }
  // close stands first in the test so that it runs after a failed write too, and is told of it
  // through ok; !ok then reports that write whatever close returns.
  if (!units.close(1, ok) || !ok) return std::string("writing failed (disk full?)");
  return std::nullopt;
}

// The stations' history in HYDAT and their classes.
history read_history(const options& o, const table_data& t, const table_summary& s) {
  std::vector<std::string> names;
  names.reserve(t.stations.size());
  for (const station& st : t.stations) names.push_back(st.name);
  // class_day is asked only when some line holds a value; otherwise -1 takes the place of the
  // calendar day.
  const int day = s.last_filled_line > 0 ? calendar_index_of_day(class_day(t, s)) : -1;
  history h;
  h.record = load_hydat(o.hydat, names, days_wanted(t, s), day, o.min_years, o.since_regulation);
  // The classes are drawn from the record, so it has to be loaded first.
  h.conditions = conditions(t, s, h.record);
  return h;
}

}  // namespace

std::string default_report_name(const std::string& table) {
  const std::size_t folder = table.find_last_of("/\\");
  const std::size_t dot = table.find_last_of('.');
  // A dot counts only after the last separator: "data.v1/flow" has no extension and becomes
  // "data.v1/flow.html", while "flow.2.tb0" becomes "flow.2.html".
  const bool has_ext = dot != std::string::npos && (folder == std::string::npos || dot > folder);
  return (has_ext ? table.substr(0, dot) : table) + ".html";
}

// The first failure decides the status: command line, table or HYDAT file, then page. Stale
// stations count only once all of these have passed, so with --text and -o a page that fails gives
// status_bad_output and no station table is printed.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        findings* found) {
  // --version first, as every program takes it; --help is the loop's own.
  if (!args.empty() && args[0] == "--version")
    return *shell::informational_option(args, {"rillex-report", usage}, out);
  options o;
  try {
    o = parse(args);
  } catch (const usage_error& e) {
    err << "rillex-report: " << e.message << "\n\n" << usage;
    return status_usage;
  }
  if (o.help) {
    out << usage;
    return status_ok;
  }
  table_data t;
  try {
    t = load_table(o.table);
  } catch (const load_error& e) {
    err << "rillex-report: " << e.message << "\n";
    return status_bad_table;
  }
  const table_summary s = summarise(t, o.days);
  // Filled before the HYDAT file and the page are tried, so the caller has the findings even if
  // those fail. Stale names are appended to what the list holds; a caller that reuses the object
  // must clear it first.
  if (found) {
    found->table_read = true;
    found->lines = t.lines;
    found->last_value = last_filled_text(t, s);
    for (std::size_t i = 0; i < t.stations.size(); ++i)
      if (s.stations[i].stale) found->stale.emplace_back(rt::trim_right(t.stations[i].name));
  }
  // A bad HYDAT file is refused before any page is written.
  std::optional<history> h;
  if (!o.hydat.empty()) {
    try {
      h = read_history(o, t, s);
    } catch (const load_error& e) {
      err << "rillex-report: " << e.message << "\n";
      return status_bad_table;
    }
  }
  // Null means a run without HYDAT. The pointer looks into h, which must outlive the page and the
  // text.
  const history* hp = h ? &*h : nullptr;
  if (!o.output.empty()) {
    if (auto failure = write_page(o.output, html_page(t, s, coverage(t), o.days, hp))) {
      err << "rillex-report: " << o.output << ": " << *failure << "; no report written\n";
      return status_bad_output;
    }
    // Left out with --text, where standard output carries the station table.
    if (!o.text) out << "Report written to " << o.output << "\n";
  }
  if (!o.text) return status_ok;
  write_text(out, t, s, hp);
  out.flush();
  return s.stale_count > 0 ? status_stale : status_ok;
}

}  // namespace report
