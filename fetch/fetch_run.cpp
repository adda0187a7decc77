// rillex-fetch's run: the command line, the plan, the station list, the
// stations fetched in parallel with retries, the log and the summary
// (fetch_run.h).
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
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "command_line.h"
#include "datamart.h"
#include "driver.h"
#include "fetch_plan.h"
#include "runtime/channels.h"
#include "runtime/folder_lock.h"
#include "transfer.h"

namespace fetch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view usage =
    R"(Usage: rillex-fetch CONFIGURATION [--source URL] [--jobs N] [--ca-file FILE]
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
                                   complete, checked download
  <download root>\hydrometric_StationList.csv
                                   the Datamart's station list, kept for the days
                                   it cannot be had
  wsc_fetch.txt                    the log: one line per station and run
  rillex.lock                      locked while the run works; stays, empty

Options:
  --source URL     the Datamart (default https://dd.weather.gc.ca)
  --jobs N         transfers at once, 1 to 8 (default 4)
  --ca-file FILE   a PEM file of certificate authorities trusted besides the
                   system's (a private mirror, tests); certificates are always
                   verified
  -h, --help       show this help and end
  --version        show the version and the build date and end

Exit status:
  0  every station fetched
  1  the command line or the configuration is wrong
  2  no station fetched (the source unreachable, its certificate refused, or
     only failures)
  3  some stations not fetched; each is named with its cause
  4  another run of rillex or rillex-fetch is working in this folder
)";

struct command_line {
  std::string configuration;
  std::string source = default_source;
  int jobs = 4;
  std::string ca_file;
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

std::string two(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// yyyymmdd of the UTC date `days` days from now.
std::string utc_date(int days) {
  auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::chrono::year_month_day d{now + std::chrono::days(days)};
  return std::to_string(static_cast<int>(d.year())) + two(static_cast<int>(unsigned(d.month()))) +
         two(static_cast<int>(unsigned(d.day())));
}

std::optional<std::chrono::sys_days> as_date(std::string_view yyyymmdd) {
  if (yyyymmdd.size() != 8 ||
      !std::all_of(yyyymmdd.begin(), yyyymmdd.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto num = [&](std::size_t at, std::size_t n) { return std::stoi(std::string(yyyymmdd.substr(at, n))); };
  std::chrono::year_month_day d{std::chrono::year(num(0, 4)),
                                std::chrono::month(static_cast<unsigned>(num(4, 2))),
                                std::chrono::day(static_cast<unsigned>(num(6, 2)))};
  if (!d.ok()) return std::nullopt;
  return std::chrono::sys_days(d);
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// A download on its way to disk: written under a temporary name in its own
// folder, checked as it arrives, and renamed over the target only when whole.
class download_file {
 public:
  // The temporary name carries `tag` so that two downloads of one target (a
  // station listed twice) never share it. A download without a station is
  // checked whole by `accept` before it takes its name.
  download_file(std::string target, const std::string& tag, std::string station,
                std::function<bool(const std::string& part)> accept = nullptr)
      : target_(std::move(target)), part_(target_ + "." + tag + ".part"),
        station_(std::move(station)), check_body_(!station_.empty()), accept_(std::move(accept)) {}
  ~download_file() { discard(); }

  // A fresh start for an attempt; false when the file cannot be made.
  bool begin() {
    discard();
    check_.emplace(station_);
    refused_whole_ = false;
    f_ = std::fopen(rt::native_path(part_).c_str(), "wb");
    if (!f_) error_ = "cannot write " + part_ + ": " + std::strerror(errno);
    // Pieces come a few kilobytes at a time: they are written in large blocks.
    if (f_) std::setvbuf(f_, nullptr, _IOFBF, kBlock);
    written_ = queued_ = 0;
    replacing_ = rt::file_exists(target_);
    return f_ != nullptr;
  }
  bool take(std::string_view piece) {
    if (!f_) return false;
    if (check_body_ && !check_->take(piece)) return false;
    if (std::fwrite(piece.data(), 1, piece.size(), f_) != piece.size()) {
      error_ = "cannot write " + part_ + ": " + std::strerror(errno);
      return false;
    }
    // A file that replaces another is sent on its way to the disk as the
    // transfer goes on, so that the sync before it takes the name waits for
    // little.
    written_ += piece.size();
    if (replacing_ && written_ - queued_ >= kBlock && std::fflush(f_) == 0) {
      rt::start_write_back(f_, queued_, written_ - queued_);
      queued_ = written_;
    }
    return true;
  }
  // The body is whole: checked to its end, synced and named. An empty
  // refusal() and error() after a false: nothing was wrong but the name.
  bool keep() {
    if (!f_) return false;
    if (check_body_ && !check_->finish()) {
      discard();
      return false;
    }
    // A download that replaces a stored one is on the disk before it takes
    // the name, so that a crash leaves the old file or the new one, never a
    // file cut short. A new one is not waited for: nothing stored is at stake,
    // and the next run fetches it again.
    bool ok = std::fflush(f_) == 0 && (!replacing_ || rt::sync_file(f_));
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    std::error_code ec;
    if (ok && accept_ && !accept_(part_)) {
      std::filesystem::remove(fs::u8path(rt::native_path(part_)), ec);
      refused_whole_ = true;
      return false;
    }
    if (ok) fs::rename(fs::u8path(rt::native_path(part_)), fs::u8path(rt::native_path(target_)), ec);
    if (!ok || ec) {
      error_ = "cannot write " + target_ + (ec ? ": " + ec.message() : std::string());
      discard();
      return false;
    }
    return true;
  }
  void discard() {
    if (f_) {
      std::fclose(f_);
      f_ = nullptr;
      std::error_code ec;
      fs::remove(fs::u8path(rt::native_path(part_)), ec);
    }
  }
  std::string refusal() const {
    if (refused_whole_) return "not a station list";
    return check_ ? check_->refusal() : std::string();
  }
  const std::string& error() const { return error_; }
  const std::string& target() const { return target_; }

 private:
  std::string target_, part_, station_;
  bool check_body_;
  std::function<bool(const std::string&)> accept_;
  bool refused_whole_ = false;
  static constexpr std::size_t kBlock = std::size_t{1} << 18;
  std::FILE* f_ = nullptr;
  std::size_t written_ = 0, queued_ = 0;  // characters written, and sent to the disk
  bool replacing_ = false;                // the target exists
  std::optional<body_check> check_;
  std::string error_;
};

// How one address ended, after redirects and retries.
enum class ending {
  fetched,
  missing,         // 404 (or 410)
  cannot_connect,  // no connection after the retries
  certificate,     // the server's certificate was refused
  failed,          // anything else: `cause` says what
};

struct attempt_outcome {
  ending end = ending::failed;
  std::string cause;  // for failed and cannot_connect
  std::string url;    // the last address asked
  int status = 0;
  std::uint64_t bytes = 0;
};

struct station_outcome {
  std::string number;
  bool fetched = false;
  std::string cause;
  std::string url = "-";
  int status = 0;
  std::uint64_t bytes = 0;
  bool could_not_connect = false;
};

std::chrono::milliseconds retry_after(const std::string& header, std::chrono::milliseconds fallback,
                                      std::chrono::seconds longest) {
  if (header.empty() || !std::all_of(header.begin(), header.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }) ||
      header.size() > 6)
    return fallback;
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::stol(header)), longest);
}

struct fetcher {
  const fetch_timing& timing;

  // One address: redirects followed (at most five, never from https to
  // http), network faults and 5xx retried with growing waits.
  attempt_outcome get(transfer_session& session, const std::string& address, download_file& file,
                      int retries) {
    attempt_outcome o;
    std::string last_fault;
    for (int attempt = 0;; ++attempt) {
      std::string url = address;
      transfer_result r;
      bool retry = false;
      for (int hop = 0;; ++hop) {
        o.url = url;
        if (!file.begin()) {
          o.cause = file.error();
          return o;
        }
        r = session.get(url, [&](std::string_view piece) { return file.take(piece); });
        o.status = r.status;
        o.bytes = r.bytes;
        const bool redirect = r.error == transfer_error::none &&
                              (r.status == 301 || r.status == 302 || r.status == 303 ||
                               r.status == 307 || r.status == 308) &&
                              !r.location.empty();
        if (!redirect) break;
        std::string next = resolve(url, r.location);
        if (scheme_of(url) == "https" && scheme_of(next) != "https") {
          o.cause = "redirect refused: https to " + scheme_of(next) + " (" + next + ")";
          return o;
        }
        if (scheme_of(next) != "https" && scheme_of(next) != "http") {
          o.cause = "redirect refused: " + next;
          return o;
        }
        if (hop == 5) {
          o.cause = "too many redirects (the last to " + next + ")";
          return o;
        }
        url = next;
      }
      switch (r.error) {
        case transfer_error::none:
          if (r.status == 200) {
            if (file.keep()) {
              o.end = ending::fetched;
              return o;
            }
            if (!file.error().empty()) {
              o.cause = file.error();
            } else {
              o.cause = "refused: " + file.refusal();
            }
            return o;
          }
          if (r.status == 404 || r.status == 410) {
            o.end = ending::missing;
            return o;
          }
          if (r.status >= 500 || r.status == 429) {
            retry = true;
            last_fault = (r.status == 429 ? "too many requests after retries (HTTP "
                                          : "server error after retries (HTTP ") +
                         std::to_string(r.status) + ")";
          } else {
            o.cause = "refused by the server (HTTP " + std::to_string(r.status) + ")";
            return o;
          }
          break;
        case transfer_error::sink_refused:
          o.cause = file.error().empty() ? "refused: " + file.refusal() : file.error();
          return o;
        case transfer_error::cannot_connect:
        case transfer_error::timed_out:
          retry = true;
          last_fault = "cannot connect after retries: " + r.message;
          break;
        case transfer_error::too_slow:
          retry = true;
          last_fault = "too slow after retries (below 1 KB/s for " +
                       std::to_string(timing.low_speed_time_s) + " s)";
          break;
        case transfer_error::cut_short:
          retry = true;
          last_fault = "cut short after retries (" + std::to_string(r.bytes) + " bytes came)";
          break;
        case transfer_error::certificate:
          o.end = ending::certificate;
          o.cause = "certificate refused: " + r.message;
          return o;
        case transfer_error::other:
          o.cause = "transfer failed: " + r.message;
          return o;
      }
      file.discard();
      const bool connect_fault =
          r.error == transfer_error::cannot_connect || r.error == transfer_error::timed_out;
      if (!retry || attempt >= retries) {
        o.end = connect_fault ? ending::cannot_connect : ending::failed;
        o.cause = last_fault;
        return o;
      }
      auto wait = timing.retry_waits[static_cast<std::size_t>(attempt)];
      if (!r.retry_after.empty()) wait = retry_after(r.retry_after, wait, timing.longest_retry_after);
      std::this_thread::sleep_for(wait);
    }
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

// The log of every station's outcome, appended run after run.
class fetch_log_file {
 public:
  explicit fetch_log_file(std::function<rt::clock_reading()> clock) : clock_(std::move(clock)) {
    f_ = std::fopen(rt::native_path(fetch_log).c_str(), "ab");
  }
  ~fetch_log_file() {
    if (f_) std::fclose(f_);
  }
  bool open() const { return f_ != nullptr; }
  void write(const std::string& station, const std::string& url, int status, std::uint64_t bytes,
             const std::string& outcome) {
    std::lock_guard lock(mutex_);
    if (!f_) return;
    rt::clock_reading c = clock_();
    std::string line = std::to_string(c.year) + "-" + two(c.month) + "-" + two(c.day) + " " +
                       two(c.hour) + ":" + two(c.minute) + ":" + two(c.second) + "\t" + station +
                       "\t" + url + "\t" + (status ? std::to_string(status) : "-") + "\t" +
                       std::to_string(bytes) + "\t" + outcome;
    line += rt::eol;
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fflush(f_);
  }

 private:
  std::function<rt::clock_reading()> clock_;
  std::FILE* f_ = nullptr;
  std::mutex mutex_;
};

std::string megabytes(std::uint64_t bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return b;
}

// The warning for a gap the Datamart can no longer fill: the newest dated
// folder before today lies more than its 30 days back.
std::optional<std::string> gap_warning(const fetch_plan& plan) {
  auto today = as_date(plan.today);
  if (!today) return std::nullopt;
  std::error_code ec;
  std::optional<std::chrono::sys_days> newest;
  std::string newest_name;
  fs::directory_iterator it(fs::u8path(rt::native_path(plan.root.empty() ? "." : plan.root)), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto d = as_date(name);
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

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock, fetch_timing timing,
        rt::folder_locking locking) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << usage;
    return status_all;
  }
  if (!args.empty() && args[0] == "--version") {
    out << "rillex-fetch " << rillex::version() << " (built " << rillex::build_date() << ")\n";
    return status_all;
  }
  std::string error;
  auto cl = parse(args, error);
  if (!cl) {
    err << "rillex-fetch: " << error << "\n" << "Usage: rillex-fetch CONFIGURATION [--source URL] [--jobs N] [--ca-file FILE]\n";
    return status_usage;
  }
  if (!cl->ca_file.empty() && !rt::file_exists(cl->ca_file)) {
    err << "rillex-fetch: the CA file " << cl->ca_file << " does not exist\n";
    return status_usage;
  }

  // One run at a time in a working directory, converter and fetch alike.
  rt::folder_lock lock;
  if (locking == rt::folder_locking::by_run &&
      lock.acquire(rillex::run_lock) == rt::folder_lock::outcome::busy) {
    err << "rillex-fetch: another run is working in this folder (it holds " << rillex::run_lock
        << "): this run stops and changes nothing\n";
    return status_folder_busy;
  }

  if (!rt::file_exists(cl->configuration)) {
    err << "rillex-fetch: cannot open the configuration file " << cl->configuration << "\n";
    return status_usage;
  }
  fetch_plan plan = read_plan(cl->configuration, clock, error);
  if (!error.empty()) {
    err << error << "\nrillex-fetch: " << cl->configuration
        << " cannot be read as the converter reads it; nothing fetched\n";
    return status_usage;
  }
  if (plan.year_key != plan.current_year) {
    err << "rillex-fetch: " << cl->configuration << " is for " << plan.year_key
        << ", not the current year " << plan.current_year
        << ": a run for that year reads no download of today, so there is nothing to fetch\n";
    return status_usage;
  }
  if (plan.stations.empty()) {
    err << "rillex-fetch: " << cl->configuration
        << " has no download set line (..\\..\\...): there is no folder to fetch into\n";
    return status_usage;
  }

  if (auto w = gap_warning(plan)) err << *w << "\n";
  std::error_code ec;
  if (!plan.folder.empty()) fs::create_directories(fs::u8path(rt::native_path(plan.folder)), ec);
  if (ec) {
    err << "rillex-fetch: cannot make the folder " << plan.folder << ": " << ec.message() << "\n";
    return status_usage;
  }

  fetch_log_file log(clock);
  if (!log.open()) err << "rillex-fetch: cannot append to " << fetch_log << "; going on without it\n";

  transfer_init();
  transfer_options options;
  options.user_agent = "rillex-fetch/" + std::string(rillex::version());
  options.ca_file = cl->ca_file.empty() ? std::string() : rt::native_path(cl->ca_file);
  options.connect_timeout_s = timing.connect_timeout_s;
  options.low_speed_time_s = timing.low_speed_time_s;
  fetcher f{timing};
  const std::string utc_today = utc_date(0), utc_yesterday = utc_date(-1);
  const int retries = static_cast<int>(timing.retry_waits.size());

  // The station list: the Datamart's, kept beside the dated folders, or the
  // copy kept from an earlier day.
  station_list list;
  bool source_unreachable = false;
  {
    auto session = make_transfer_session(options);
    const std::string kept = in_folder(plan.root, std::string(station_list_name));
    // A list replaces the kept copy only when it reads as a list.
    auto read_list = [](const std::string& name) {
      rt::file_buffer buffer;
      long long n = rt::read_whole_file(name, buffer, 64 << 20);
      return read_station_list(
          std::string_view(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
    };
    download_file file(kept, "list", "", [&](const std::string& part) {
      list = read_list(part);
      return list.valid;
    });
    attempt_outcome o = f.first_of(
        *session, datamart_addresses(cl->source, station_list_path, utc_today, utc_yesterday),
        file, retries);
    std::string why = o.end == ending::missing ? "not on the Datamart" : o.cause;
    if (o.end == ending::cannot_connect) source_unreachable = true;
    if (o.end == ending::certificate) {
      log.write("list", o.url, o.status, o.bytes, o.cause);
      err << "rillex-fetch: " << cl->source << ": " << o.cause << "\n";
      // Every station lives on the same server: none is asked for.
      out << "fetched 0 of " << plan.stations.size() << " stations into " << plan.folder << "\\\n";
      const std::string& cause = o.cause;
      for (const planned_station& s : plan.stations) {
        log.write(s.number, "-", 0, 0, cause);
        out << "  " << s.number << "  " << cause << "\n";
      }
      return status_none;
    }
    log.write("list", o.url, o.status, o.bytes, list.valid ? "fetched" : why);
    if (!list.valid) {
      list = read_list(kept);
      if (list.valid) {
        err << "rillex-fetch: the Datamart's station list could not be had (" << why
            << "); the copy kept in " << kept << " is used\n";
      } else {
        err << "rillex-fetch: no station list (" << why
            << "); each station is asked for under its entry's province\n";
      }
    }
  }

  // The stations, up to --jobs at once. When the source could not be
  // reached for the station list, the first stations tell whether it can be
  // reached at all: if none of them connects, the run stops.
  const std::size_t m = plan.stations.size();
  std::vector<station_outcome> outcomes(m);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<std::uint64_t> bytes{0};
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(cl->jobs), m);
  const std::size_t probes = source_unreachable ? workers : 0;
  std::atomic<std::size_t> probes_asked{0}, probes_failed{0};
  bool gave_up = false;
  const bool progress = stderr_is_terminal();
  std::mutex progress_mutex;

  auto fetch_station = [&](transfer_session& session, std::size_t k) {
    const planned_station& s = plan.stations[k];
    station_outcome& o = outcomes[k];
    o.number = s.number;
    if (!is_station_number(s.number)) {
      o.cause = "not requested: \"" + s.number + "\" is not a station number";
      return;
    }
    auto found = list.province.find(s.number);
    const std::string province = found != list.province.end() ? found->second : plan.prefix_province;
    if (!is_province(province)) {
      o.cause = "not requested: \"" + province + "\" is not a province or territory code";
      return;
    }
    download_file file(s.file, std::to_string(k + 1), s.number);
    // A probe of the source has had its retries in the station list's requests.
    const int tries = k < probes ? 0 : retries;
    attempt_outcome a = f.first_of(
        session, datamart_addresses(cl->source, download_path(province, s.number), utc_today,
                                    utc_yesterday),
        file, tries);
    o.url = a.url;
    o.status = a.status;
    o.bytes = a.bytes;
    o.fetched = a.end == ending::fetched;
    o.could_not_connect = a.end == ending::cannot_connect;
    if (a.end == ending::missing) o.cause = "not on the Datamart";
    else if (!o.fetched) o.cause = a.cause;
    if (k < probes) {
      ++probes_asked;
      if (o.could_not_connect) ++probes_failed;
    }
  };

  auto worker = [&](std::size_t end) {
    auto session = make_transfer_session(options);
    for (;;) {
      std::size_t k = next++;
      if (k >= end) return;
      fetch_station(*session, k);
      station_outcome& o = outcomes[k];
      log.write(o.number, o.url, o.status, o.bytes, o.fetched ? "fetched" : o.cause);
      bytes += o.fetched ? o.bytes : 0;
      std::size_t d = ++done;
      if (progress) {
        std::lock_guard lock(progress_mutex);
        err << "\r" << d << " of " << m << " stations done, " << megabytes(bytes) << std::flush;
      }
    }
  };
  // The probes go first and alone; the rest only when one of them connected.
  const std::pair<std::size_t, std::size_t> phases[] = {{0, probes}, {probes, m}};
  for (auto [begin, end] : phases) {
    next = begin;
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(worker, end);
    for (auto& t : threads) t.join();
    if (end == probes && probes_asked > 0 && probes_failed == probes_asked) {
      gave_up = true;
      break;
    }
  }
  if (progress && done > 0) err << "\n";

  std::size_t fetched = 0;
  for (const auto& o : outcomes) fetched += o.fetched ? 1 : 0;
  if (gave_up) {
    err << "rillex-fetch: " << cl->source
        << " cannot be reached (no connection for the station list nor the first stations); "
           "nothing fetched\n";
    for (std::size_t k = 0; k < m; ++k) {
      station_outcome& o = outcomes[k];
      if (o.number.empty()) o.number = plan.stations[k].number;
      if (o.cause.empty()) {
        o.cause = "not asked for: the source cannot be reached";
        log.write(o.number, o.url, o.status, o.bytes, o.cause);
      }
    }
  }
  out << "fetched " << fetched << " of " << m << " stations into " << plan.folder << "\\\n";
  for (const auto& o : outcomes) {
    if (!o.fetched) out << "  " << o.number << "  " << o.cause << "\n";
  }
  out.flush();
  if (fetched == m) return status_all;
  return fetched == 0 ? status_none : status_some;
}

}  // namespace fetch
