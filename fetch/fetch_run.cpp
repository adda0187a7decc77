// rillex-fetch's run: the command line, the plan, the station list, the
// stations fetched in parallel with retries into temporaries of their own,
// the log and the summary, and the stop on SIGTERM or Ctrl-C (fetch_run.h).
// run() at the end lists the steps in order.
#include "fetch_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "calendar.h"
#include "datamart.h"
#include "fetch_plan.h"
#include "missing_only.h"
#include "runtime/channels.h"
#include "runtime/folder_lock.h"
#include "runtime/stop_signals.h"
#include "shell/folder_busy.h"
#include "shell/version.h"
#include "temporary_file.h"
#include "transfer.h"

namespace fetch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view usage =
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

struct command_line {
  std::string configuration;
  std::string source = default_source;
  int jobs = 4;
  std::string ca_file;
  bool missing_only = false;
};

// The command line, or the message that says what is wrong with it.
std::optional<command_line> parse(const std::vector<std::string>& args, std::string& error) {
  command_line c;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--source") {
      auto v = value("--source");
      if (!v) return std::nullopt;
      c.source = *v;
    } else if (a == "--jobs") {
      auto v = value("--jobs");
      if (!v) return std::nullopt;
      int n = 0;
      std::istringstream in(*v);
      if (!(in >> n) || !in.eof() || n < 1 || n > 8) {
        error = "--jobs takes a number from 1 to 8, not \"" + *v + "\"";
        return std::nullopt;
      }
      c.jobs = n;
    } else if (a == "--ca-file") {
      auto v = value("--ca-file");
      if (!v) return std::nullopt;
      c.ca_file = *v;
    } else if (a == "--missing-only") {
      c.missing_only = true;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else if (c.configuration.empty()) {
      c.configuration = a;
    } else {
      error = "one configuration file only (" + c.configuration + ", then " + a + ")";
      return std::nullopt;
    }
  }
  if (c.configuration.empty()) {
    error = "the configuration file is missing";
    return std::nullopt;
  }
  while (!c.source.empty() && c.source.back() == '/') c.source.pop_back();
  const bool scheme = c.source.rfind("https://", 0) == 0 || c.source.rfind("http://", 0) == 0;
  const bool clean = std::none_of(c.source.begin(), c.source.end(), [](char ch) {
    return static_cast<unsigned char>(ch) <= ' ' || ch == '"' || ch == '<' || ch == '>';
  });
  if (!scheme || !clean || c.source.find("://") + 3 >= c.source.size()) {
    error = "--source must be an http:// or https:// address, not \"" + c.source + "\"";
    return std::nullopt;
  }
  return c;
}

std::string scheme_of(const std::string& url) {
  return url.substr(0, url.find("://"));
}

// The address a Location header points to, from the address that sent it.
std::string resolve(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const std::size_t authority = base.find("://") + 3;
  const std::size_t path = base.find('/', authority);
  const std::string origin = base.substr(0, path);
  if (location.rfind("//", 0) == 0) return scheme_of(base) + ":" + location;
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string dir = path == std::string::npos ? "/" : base.substr(path);
  dir = dir.substr(0, dir.find_first_of("?#"));
  dir = dir.substr(0, dir.rfind('/') + 1);
  return origin + dir + location;
}

// yyyymmdd of the UTC date `days` days from now.
std::string utc_date(int days) {
  auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return tarnbeck::date_text(now + std::chrono::days(days));
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// Text that came from the network (an address, a server's words, a field of
// a body), fit for a terminal and a tab-separated log: control characters
// (C0, DEL, and C1 as UTF-8) are shown as \xNN, and very long text is cut.
std::string shown(std::string_view text) {
  constexpr std::size_t longest = 400;
  std::string s;
  for (std::size_t i = 0; i < text.size() && s.size() < longest; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    const bool c1 = u == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (u < 0x20 || u == 0x7F || c1) {
      const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : u;
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", code);
      s += b;
    } else {
      s += static_cast<char>(u);
    }
  }
  if (s.size() >= longest) s += "...";
  return s;
}

using rt::stop_signals;

// A wait that a stop cuts short.
void wait_for(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!stop_signals::stopped() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(50), std::chrono::duration_cast<std::chrono::milliseconds>(
                                           until - std::chrono::steady_clock::now()) +
                                           std::chrono::milliseconds(1)));
}

// What a download must be to be kept, seen piece by piece as it arrives.
struct body_rules {
  std::function<void()> restart;  // a new attempt begins
  std::function<bool(std::string_view)> take;
  std::function<bool()> finish;  // the body is whole: is it to be kept?
  std::function<std::string()> refusal;
};

body_rules station_rules(const std::string& station, std::optional<body_check>& check) {
  return {[&check, station] { check.emplace(station); },
          [&check](std::string_view piece) { return check->take(piece); },
          [&check] { return check->finish(); }, [&check] { return check->refusal(); }};
}

// A download on its way to disk: written under a temporary name of its own
// beside its target, checked as it arrives, and renamed over the target only
// when whole and kept by its rules.
class download_file {
 public:
  download_file(std::string target, body_rules rules)
      : target_(std::move(target)), rules_(std::move(rules)) {}

  // A fresh start for an attempt; false when the file cannot be made.
  bool begin() {
    tmp_.remove();
    rules_.restart();
    refused_ = false;
    error_.clear();
    written_ = queued_ = 0;
    replacing_ = rt::file_exists(target_);
    return tmp_.create(target_, error_);
  }
  bool take(std::string_view piece) {
    if (!tmp_.file()) return false;
    if (!rules_.take(piece)) return refuse();
    if (std::fwrite(piece.data(), 1, piece.size(), tmp_.file()) != piece.size()) {
      error_ = "cannot write " + tmp_.name() + ": " + std::strerror(errno);
      tmp_.remove();
      return false;
    }
    // A file that replaces another is sent on its way to the disk as the
    // transfer goes on, so that the sync before it takes the name waits for
    // little.
    written_ += piece.size();
    if (replacing_ && written_ - queued_ >= write_block && std::fflush(tmp_.file()) == 0) {
      rt::start_write_back(tmp_.file(), queued_, written_ - queued_);
      queued_ = written_;
    }
    return true;
  }
  // The body is whole: checked to its end, on the disk when it replaces a
  // stored file (a crash then leaves the old file or the new one, never one
  // cut short), and named. On false, refusal() or error() says why.
  bool keep() {
    if (!tmp_.file()) return false;
    if (!rules_.finish()) return refuse();
    return tmp_.commit(target_, replacing_, error_);
  }
  void discard() { tmp_.remove(); }
  std::string refusal() const { return refused_ ? rules_.refusal() : std::string(); }
  const std::string& error() const { return error_; }

 private:
  bool refuse() {
    refused_ = true;
    tmp_.remove();
    return false;
  }
  std::string target_;
  body_rules rules_;
  temporary_file tmp_;
  bool refused_ = false;
  std::size_t written_ = 0, queued_ = 0;  // characters written, and sent to the disk
  bool replacing_ = false;                // the target exists
  std::string error_;
};

// How one address ended, after redirects and retries.
enum class ending {
  fetched,
  missing,         // 404 (or 410)
  cannot_connect,  // no connection (or no answer) after the retries
  certificate,     // the server's certificate was refused
  stopped,         // a signal stopped the run
  failed,          // anything else: `cause` says what
};

struct attempt_outcome {
  ending end = ending::failed;
  std::string cause;  // for failed and cannot_connect
  std::string url;    // the last address asked
  int status = 0;
  std::uint64_t bytes = 0;
  bool no_answer = false;  // cannot_connect: connections were taken, nothing came
};

struct station_outcome {
  std::string number;
  bool fetched = false;
  std::string cause;
  std::string url = "-";
  int status = 0;
  std::uint64_t bytes = 0;
  bool could_not_connect = false;
  bool no_answer = false;
  bool asked = false;
};

std::chrono::milliseconds retry_after(const std::string& header, std::chrono::milliseconds fallback,
                                      std::chrono::seconds longest) {
  if (header.empty() ||
      !std::all_of(header.begin(), header.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      header.size() > 6)
    return fallback;
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::stol(header)), longest);
}

std::string megabytes(std::uint64_t bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return b;
}

std::string size_words(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

bool is_redirect(const transfer_result& r) {
  return r.error == transfer_error::none &&
         (r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 ||
          r.status == 308) &&
         !r.location.empty();
}

// What a retry would be for, when the fault is one to try again.
struct fault {
  bool retry = false;
  std::string words;  // the cause after the retries
};

struct fetcher {
  const fetch_timing& timing;
  const transfer_options& options;

  // One request and the redirects it leads to (at most five, never from
  // https to http nor to another scheme). False with o.cause set when a
  // redirect is refused or the file cannot be made.
  bool request(transfer_session& session, const std::string& address, download_file& file,
               transfer_result& r, attempt_outcome& o) {
    std::string url = address;
    for (int hop = 0;; ++hop) {
      o.url = url;
      if (!file.begin()) {
        o.cause = file.error();
        return false;
      }
      r = session.get(url, [&](std::string_view piece) { return file.take(piece); });
      o.status = r.status;
      o.bytes = r.bytes;
      if (!is_redirect(r)) return true;
      const std::string next = resolve(url, r.location);
      if (scheme_of(url) == "https" && scheme_of(next) != "https") {
        o.cause = "redirect refused: https to " + scheme_of(next) + " (" + next + ")";
        return false;
      }
      if (scheme_of(next) != "https" && scheme_of(next) != "http") {
        o.cause = "redirect refused: " + next;
        return false;
      }
      if (hop == 5) {
        o.cause = "too many redirects (the last to " + next + ")";
        return false;
      }
      url = next;
    }
  }

  // An answer that came whole: the file kept, or what became of it. Nothing
  // when the answer is a fault to retry.
  std::optional<ending> answered(const transfer_result& r, download_file& file, attempt_outcome& o,
                                 fault& f) {
    if (r.status == 200) {
      if (file.keep()) return ending::fetched;
      o.cause = file.error().empty() ? "refused: " + file.refusal() : file.error();
      return ending::failed;
    }
    if (r.status == 404 || r.status == 410) return ending::missing;
    if (r.status >= 500 || r.status == 429) {
      f = {true, (r.status == 429 ? "too many requests after retries (HTTP "
                                  : "server error after retries (HTTP ") +
                     std::to_string(r.status) + ")"};
      return std::nullopt;
    }
    o.cause = "refused by the server (HTTP " + std::to_string(r.status) + ")";
    return ending::failed;
  }

  // A transfer that did not end with a whole answer: what became of it, or
  // nothing when it is a fault to retry.
  std::optional<ending> broken(const transfer_result& r, download_file& file, attempt_outcome& o,
                               fault& f) {
    switch (r.error) {
      case transfer_error::sink_refused:
        o.cause = file.error().empty() ? "refused: " + file.refusal() : file.error();
        return ending::failed;
      case transfer_error::cannot_connect:
      case transfer_error::timed_out:
        f = {true, "cannot connect after retries: " + r.message};
        return std::nullopt;
      case transfer_error::no_answer:
        f = {true, "no answer (connected, and nothing came for " +
                       std::to_string(options.answer_timeout_s) + " s)"};
        return std::nullopt;
      case transfer_error::too_slow:
        f = {true, "too slow after retries (below 1 KB/s for " +
                       std::to_string(timing.low_speed_time_s) + " s)"};
        return std::nullopt;
      case transfer_error::cut_short:
        f = {true, "cut short after retries (" + std::to_string(r.bytes) + " bytes came)"};
        return std::nullopt;
      case transfer_error::certificate:
        o.cause = "certificate refused: " + r.message;
        return ending::certificate;
      case transfer_error::headers_too_large:
        o.cause = "headers too large (over " + size_words(options.max_header_bytes) + ")";
        return ending::failed;
      case transfer_error::body_too_large:
        o.cause = "body too large (over " + size_words(options.max_body_bytes) + ")";
        return ending::failed;
      case transfer_error::deadline:
        o.cause = "too slow: not whole after " + std::to_string(options.deadline_s) + " s";
        return ending::failed;
      case transfer_error::stopped:
        o.cause = "stopped by " + stop_signals::name();
        return ending::stopped;
      default:
        o.cause = "transfer failed: " + r.message;
        return ending::failed;
    }
  }

  // One address: redirects followed, network faults and 5xx retried with
  // growing waits.
  attempt_outcome get(transfer_session& session, const std::string& address, download_file& file,
                      int retries) {
    attempt_outcome o;
    for (int attempt = 0;; ++attempt) {
      transfer_result r;
      if (!request(session, address, file, r, o)) return o;
      fault f;
      std::optional<ending> end =
          r.error == transfer_error::none ? answered(r, file, o, f) : broken(r, file, o, f);
      if (end) {
        o.end = *end;
        return o;
      }
      file.discard();
      const bool connect_fault = r.error == transfer_error::cannot_connect ||
                                 r.error == transfer_error::timed_out ||
                                 r.error == transfer_error::no_answer;
      if (attempt >= retries || stop_signals::stopped()) {
        o.end = connect_fault ? ending::cannot_connect : ending::failed;
        o.no_answer = r.error == transfer_error::no_answer;
        o.cause = f.words;
        if (stop_signals::stopped()) o = stopped(o);
        return o;
      }
      auto wait = timing.retry_waits[static_cast<std::size_t>(attempt)];
      if (!r.retry_after.empty())
        wait = retry_after(r.retry_after, wait, timing.longest_retry_after);
      wait_for(wait);
    }
  }

  static attempt_outcome stopped(attempt_outcome o) {
    o.end = ending::stopped;
    o.cause = "stopped by " + stop_signals::name();
    return o;
  }

  // The first address that has the file: today/, then the dated trees.
  attempt_outcome first_of(transfer_session& session, const std::vector<std::string>& addresses,
                           download_file& file, int retries) {
    attempt_outcome o;
    for (const std::string& a : addresses) {
      o = get(session, a, file, retries);
      if (o.end != ending::missing) return o;
    }
    return o;
  }
};

// The log of every station's outcome, appended run after run. What came
// from the network is written with its control characters shown.
class fetch_log_file {
 public:
  explicit fetch_log_file(std::function<rt::clock_reading()> clock) : clock_(std::move(clock)) {
    f_ = std::fopen(rt::native_path(fetch_log).c_str(), "ab");
  }
  ~fetch_log_file() {
    if (f_) std::fclose(f_);
  }
  fetch_log_file(const fetch_log_file&) = delete;
  fetch_log_file& operator=(const fetch_log_file&) = delete;
  bool open() const { return f_ != nullptr; }
  void write(const std::string& station, const std::string& url, int status, std::uint64_t bytes,
             const std::string& outcome) {
    std::lock_guard lock(mutex_);
    if (!f_) return;
    rt::clock_reading c = clock_();
    std::string line = tarnbeck::stamp_text(c) + "\t" + shown(station) + "\t" + shown(url) + "\t" +
                       (status ? std::to_string(status) : "-") + "\t" + std::to_string(bytes) +
                       "\t" + shown(outcome);
    line += rt::eol;
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fflush(f_);
  }

 private:
  std::function<rt::clock_reading()> clock_;
  std::FILE* f_ = nullptr;
  std::mutex mutex_;
};

// The warning for a gap the Datamart can no longer fill: the newest dated
// folder before today lies more than its 30 days back.
std::optional<std::string> gap_warning(const fetch_plan& plan) {
  auto today = tarnbeck::date_of_text(plan.today);
  if (!today) return std::nullopt;
  std::error_code ec;
  std::optional<std::chrono::sys_days> newest;
  std::string newest_name;
  fs::directory_iterator it(fs::u8path(rt::native_path(plan.root.empty() ? "." : plan.root)), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto d = tarnbeck::date_of_text(name);
    if (!d || *d >= *today || !it->is_directory(ec)) continue;
    if (!newest || *d > *newest) {
      newest = d;
      newest_name = name;
    }
  }
  if (!newest) return std::nullopt;
  auto days = (*today - *newest).count();
  if (days <= 30) return std::nullopt;
  return "warning: the newest earlier download folder, " + in_folder(plan.root, newest_name) +
         ", is " + std::to_string(days) +
         " days old; the Datamart keeps 30 days, so the hours between can no longer be fetched";
}

// Everything a run works with, step to step.
struct fetch_run {
  fetch_run(std::ostream& o, std::ostream& e, std::function<rt::clock_reading()> c, fetch_timing t)
      : out(o), err(e), clock(std::move(c)), timing(std::move(t)) {}
  std::ostream& out;
  std::ostream& err;
  std::function<rt::clock_reading()> clock;
  fetch_timing timing;
  command_line cl;
  fetch_plan plan;
  transfer_options options;
  std::unique_ptr<fetch_log_file> log;
  std::string utc_today = utc_date(0), utc_yesterday = utc_date(-1);
  station_list list;
  bool source_unreachable = false;
  bool source_silent = false;  // connections taken, but no answer
  std::vector<station_outcome> outcomes;
  std::size_t already_there = 0;  // --missing-only: the stations left out
  std::atomic<std::size_t> done{0};     // stations ended, for the progress line
  std::atomic<std::uint64_t> bytes{0};  // bytes fetched

  int retries() const { return static_cast<int>(timing.retry_waits.size()); }
  fetcher make_fetcher() const { return fetcher{timing, options}; }
};

// The plan, read as the converter reads it; a status when there is nothing
// to fetch.
std::optional<int> read_the_plan(fetch_run& r) {
  if (!rt::file_exists(r.cl.configuration)) {
    r.err << "rillex-fetch: cannot open the configuration file " << r.cl.configuration << "\n";
    return status_usage;
  }
  std::string error;
  r.plan = read_plan(r.cl.configuration, r.clock, error);
  if (!error.empty()) {
    r.err << error << "rillex-fetch: " << r.cl.configuration
          << " cannot be read as the converter reads it; nothing fetched\n";
    return status_usage;
  }
  if (r.plan.year_key != r.plan.current_year) {
    r.err << "rillex-fetch: " << r.cl.configuration << " is for " << r.plan.year_key
          << ", not the current year " << r.plan.current_year
          << ": a run for that year reads no download of today, so there is nothing to fetch\n";
    return status_usage;
  }
  if (r.plan.stations.empty()) {
    r.err << "rillex-fetch: " << r.cl.configuration
          << " has no download set line (..\\..\\...): there is no folder to fetch into\n";
    return status_usage;
  }
  return std::nullopt;
}

// With --missing-only, the stations whose file is there already are left
// out; when none is missing the run ends here, having asked for nothing.
std::optional<int> keep_the_missing(fetch_run& r) {
  if (!r.cl.missing_only) return std::nullopt;
  r.already_there = keep_missing_only(r.plan);
  if (!r.plan.stations.empty()) return std::nullopt;
  r.out << "nothing missing: the file of every station (" << r.already_there << ") is in "
        << r.plan.folder << "\\\n";
  return status_all;
}

// Today's folder made, the leftovers of killed runs cleared, the log opened
// and the transfers set up.
std::optional<int> prepare(fetch_run& r) {
  if (auto w = gap_warning(r.plan)) r.err << *w << "\n";
  std::error_code ec;
  if (!r.plan.folder.empty())
    fs::create_directories(fs::u8path(rt::native_path(r.plan.folder)), ec);
  if (ec) {
    r.err << "rillex-fetch: cannot make the folder " << r.plan.folder << ": " << ec.message()
          << "\n";
    return status_usage;
  }
  clear_stale_temporaries(r.plan.folder);
  clear_stale_temporaries(r.plan.root);
  r.log = std::make_unique<fetch_log_file>(r.clock);
  if (!r.log->open())
    r.err << "rillex-fetch: cannot append to " << fetch_log << "; going on without it\n";
  transfer_init();
  r.options.user_agent = "rillex-fetch/" + std::string(shell::version());
  r.options.ca_file = r.cl.ca_file.empty() ? std::string() : rt::native_path(r.cl.ca_file);
  r.options.connect_timeout_s = r.timing.connect_timeout_s;
  r.options.low_speed_time_s = r.timing.low_speed_time_s;
  r.options.answer_timeout_s = r.timing.answer_timeout_s;
  r.options.deadline_s = r.timing.deadline_s;
  r.options.max_body_bytes = r.timing.max_download_bytes;
  r.options.stop = &stop_signals::flag();
  r.outcomes.resize(r.plan.stations.size());
  return std::nullopt;
}

// The station list read as it arrives, keeping only the plan's stations.
struct list_reading {
  std::set<std::string, std::less<>> wanted;
  std::optional<station_list_reader> reader;
  station_list list;

  body_rules rules() {
    return {[this] { reader.emplace(wanted); },
            [this](std::string_view piece) {
              reader->take(piece);
              return true;
            },
            [this] {
              list = reader->finish();
              return list.valid;
            },
            [] { return std::string("not a station list"); }};
  }
};

// The copy of the list kept from an earlier day, read in pieces.
station_list read_kept_list(const std::string& name,
                            const std::set<std::string, std::less<>>& wanted) {
  station_list_reader reader(wanted);
  std::FILE* f = std::fopen(rt::native_path(name).c_str(), "rb");
  if (!f) return {};
  std::vector<char> piece(64 * 1024);
  while (std::size_t n = std::fread(piece.data(), 1, piece.size(), f))
    reader.take(std::string_view(piece.data(), n));
  std::fclose(f);
  return reader.finish();
}

// The end of a run whose source refused its certificate: every station lives
// on that server, so none is asked for.
int certificate_refused(fetch_run& r, const attempt_outcome& o) {
  r.log->write("list", o.url, o.status, o.bytes, o.cause);
  r.err << "rillex-fetch: " << r.cl.source << ": " << shown(o.cause) << "\n";
  for (std::size_t k = 0; k < r.plan.stations.size(); ++k) {
    station_outcome& s = r.outcomes[k];
    s.number = r.plan.stations[k].number;
    s.cause = o.cause;
    r.log->write(s.number, "-", 0, 0, s.cause);
  }
  return status_none;
}

// The station list: the Datamart's, kept beside the dated folders, or the
// copy kept from an earlier day. A status when the run ends here.
std::optional<int> fetch_station_list(fetch_run& r) {
  transfer_options options = r.options;
  options.max_body_bytes = r.timing.max_list_bytes;
  auto session = make_transfer_session(options);
  const std::string kept = in_folder(r.plan.root, std::string(station_list_name));
  list_reading reading;
  for (const planned_station& s : r.plan.stations) reading.wanted.insert(s.number);
  download_file file(kept, reading.rules());
  fetcher f{r.timing, options};
  attempt_outcome o = f.first_of(
      *session, datamart_addresses(r.cl.source, station_list_path, r.utc_today, r.utc_yesterday),
      file, r.retries());
  const bool fetched = o.end == ending::fetched;
  if (fetched) r.list = std::move(reading.list);
  const std::string why = o.end == ending::missing ? "not on the Datamart" : o.cause;
  r.source_unreachable = o.end == ending::cannot_connect;
  r.source_silent = o.no_answer;
  if (o.end == ending::certificate) return certificate_refused(r, o);
  r.log->write("list", o.url, o.status, o.bytes, fetched ? "fetched" : why);
  if (o.end == ending::stopped) return status_stopped;
  if (fetched) return std::nullopt;
  r.list = read_kept_list(kept, reading.wanted);
  if (r.list.valid) {
    r.err << "rillex-fetch: the Datamart's station list could not be had (" << shown(why)
          << "); the copy kept in " << kept << " is used\n";
  } else {
    r.err << "rillex-fetch: no station list (" << shown(why)
          << "); each station is asked for under its entry's province\n";
  }
  return std::nullopt;
}

// One station: its number and province checked, then asked for.
void fetch_station(fetch_run& r, transfer_session& session, std::size_t k, int retries) {
  const planned_station& s = r.plan.stations[k];
  station_outcome& o = r.outcomes[k];
  o.number = s.number;
  o.asked = true;
  if (!is_station_number(s.number)) {
    o.cause = "not requested: \"" + s.number + "\" is not a station number";
    return;
  }
  auto found = r.list.province.find(s.number);
  const std::string province =
      found != r.list.province.end() ? found->second : r.plan.prefix_province;
  if (!is_province(province)) {
    o.cause = "not requested: \"" + province + "\" is not a province or territory code";
    return;
  }
  std::optional<body_check> check;
  download_file file(s.file, station_rules(s.number, check));
  attempt_outcome a =
      r.make_fetcher().first_of(session,
                                datamart_addresses(r.cl.source, download_path(province, s.number),
                                                   r.utc_today, r.utc_yesterday),
                                file, retries);
  o.url = a.url;
  o.status = a.status;
  o.bytes = a.bytes;
  o.fetched = a.end == ending::fetched;
  o.could_not_connect = a.end == ending::cannot_connect;
  o.no_answer = a.no_answer;
  if (a.end == ending::missing)
    o.cause = "not on the Datamart";
  else if (!o.fetched)
    o.cause = a.cause;
}

// The stations from `begin` to `end`, by `workers` threads at once, each
// logged as it ends.
void fetch_stations(fetch_run& r, std::size_t begin, std::size_t end, std::size_t workers,
                    int retries) {
  std::atomic<std::size_t> next{begin};
  std::atomic<std::size_t>& done = r.done;
  std::atomic<std::uint64_t>& bytes = r.bytes;
  const bool progress = stderr_is_terminal();
  std::mutex progress_mutex;
  auto worker = [&] {
    auto session = make_transfer_session(r.options);
    for (std::size_t k; !stop_signals::stopped() && (k = next++) < end;) {
      fetch_station(r, *session, k, retries);
      station_outcome& o = r.outcomes[k];
      r.log->write(o.number, o.url, o.status, o.bytes, o.fetched ? "fetched" : o.cause);
      bytes += o.fetched ? o.bytes : 0;
      std::size_t d = ++done;
      if (progress) {
        std::lock_guard lock(progress_mutex);
        r.err << "\r" << d << " of " << r.plan.stations.size() << " stations done, "
              << megabytes(bytes) << std::flush;
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  if (progress && end == r.plan.stations.size() && done > 0) r.err << "\n";
}

// The stations, up to --jobs at once. When the source could not be reached
// for the station list, the first stations tell whether it can be reached
// at all: they go first and alone, and if none of them connects (or is
// answered), the run asks for no more.
bool fetch_all_stations(fetch_run& r) {
  const std::size_t m = r.plan.stations.size();
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(r.cl.jobs), m);
  const std::size_t probes = r.source_unreachable ? workers : 0;
  if (probes > 0) {
    // A probe of the source has had its retries in the station list's requests.
    fetch_stations(r, 0, probes, workers, 0);
    const bool none =
        std::all_of(r.outcomes.begin(), r.outcomes.begin() + probes,
                    [](const station_outcome& o) { return o.asked && o.could_not_connect; });
    if (none) return false;
  }
  fetch_stations(r, probes, m, workers, r.retries());
  return true;
}

// The causes of the stations never asked for, logged.
void name_the_rest(fetch_run& r, const std::string& cause) {
  for (std::size_t k = 0; k < r.outcomes.size(); ++k) {
    station_outcome& o = r.outcomes[k];
    if (o.number.empty()) o.number = r.plan.stations[k].number;
    if (!o.fetched && o.cause.empty()) {
      o.cause = cause;
      r.log->write(o.number, o.url, o.status, o.bytes, o.cause);
    }
  }
}

// The summary on `out` and the status.
int summary(fetch_run& r, int status) {
  const std::size_t m = r.plan.stations.size();
  std::size_t fetched = 0;
  for (const auto& o : r.outcomes) fetched += o.fetched ? 1 : 0;
  r.out << "fetched " << fetched << " of " << m << " stations into " << r.plan.folder << "\\";
  if (r.already_there > 0) r.out << " (" << r.already_there << " already there)";
  r.out << "\n";
  for (const auto& o : r.outcomes) {
    if (!o.fetched) r.out << "  " << shown(o.number) << "  " << shown(o.cause) << "\n";
  }
  r.out.flush();
  if (status >= 0) return status;
  if (fetched == m) return status_all;
  return fetched == 0 ? status_none : status_some;
}

// The network part of a run: the list, then the stations.
int fetch_everything(fetch_run& r) {
  std::optional<int> ended = fetch_station_list(r);
  if (ended && *ended == status_none) return summary(r, status_none);
  if (!ended && !fetch_all_stations(r)) {
    r.err << "rillex-fetch: " << r.cl.source
          << (r.source_silent ? " gives no answer (connections are taken, nothing comes)"
                              : " cannot be reached")
          << " for the station list nor the first stations; nothing fetched\n";
    name_the_rest(r, r.source_silent ? "not asked for: no answer from the source"
                                     : "not asked for: the source cannot be reached");
    return summary(r, status_none);
  }
  if (stop_signals::stopped()) {
    r.err << "rillex-fetch: stopped by " << stop_signals::name()
          << "; the stations not fetched keep their earlier files\n";
    name_the_rest(r, "not asked for: the run was stopped");
    return summary(r, status_stopped);
  }
  return summary(r, -1);
}

// --help, --version and the command line; a status when the run ends here.
std::optional<int> read_command_line(const std::vector<std::string>& args, fetch_run& r) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    r.out << usage;
    return status_all;
  }
  if (!args.empty() && args[0] == "--version") {
    r.out << "rillex-fetch " << shell::version() << " (built " << shell::build_date() << ")\n";
    return status_all;
  }
  std::string error;
  auto cl = parse(args, error);
  if (!cl) {
    r.err << "rillex-fetch: " << error << "\n"
          << "Usage: rillex-fetch CONFIGURATION [--source URL] [--jobs N] [--ca-file FILE]\n"
          << "                    [--missing-only]\n";
    return status_usage;
  }
  r.cl = *cl;
  if (!r.cl.ca_file.empty()) {
    if (!rt::file_exists(r.cl.ca_file)) {
      r.err << "rillex-fetch: the CA file " << r.cl.ca_file << " does not exist\n";
      return status_usage;
    }
    const std::string wrong = check_ca_file(rt::native_path(r.cl.ca_file));
    if (!wrong.empty()) {
      r.err << "rillex-fetch: " << wrong << " (--ca-file takes a PEM file of certificates)\n";
      return status_usage;
    }
  }
  return std::nullopt;
}

}  // namespace

// The steps of a run: the command line, the folder's lock, the plan, the
// folder and the transfers prepared, then the list and the stations fetched
// and the summary written.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock, fetch_timing timing, rt::folder_locking locking) {
  stop_signals signals;
  fetch_run r(out, err, std::move(clock), std::move(timing));
  if (auto status = read_command_line(args, r)) return *status;
  // One run at a time in a working directory, converter and fetch alike.
  rt::folder_lock lock;
  if (locking == rt::folder_locking::by_run &&
      lock.acquire(shell::run_lock) == rt::folder_lock::outcome::busy) {
    err << "rillex-fetch: " << shell::folder_busy_message("another run") << "\n";
    return status_folder_busy;
  }
  if (auto status = read_the_plan(r)) return *status;
  if (auto status = keep_the_missing(r)) return *status;
  if (auto status = prepare(r)) return *status;
  return fetch_everything(r);
}

}  // namespace fetch
