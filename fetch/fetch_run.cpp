// rillex-fetch's run: its state from step to step, and its steps: the
// command line, the plan, the folder and transfers prepared, the station
// list, the stations fetched in parallel, the stop on SIGTERM or Ctrl-C, and
// the summary (fetch_run.h). run() at the end lists the steps in order. The
// rooms it works with: options.h (the command line), address.h,
// download_file.h, attempt.h (redirects and retries), fetch_log.h (the log
// and network text shown), station_list_step.h and dates.h.
#include "fetch_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "attempt.h"
#include "datamart.h"
#include "dates.h"
#include "download_file.h"
#include "fetch_log.h"
#include "fetch_plan.h"
#include "missing_only.h"
#include "options.h"
#include "runtime/channels.h"
#include "runtime/folder_lock.h"
#include "runtime/stop_signals.h"
#include "shell/folder_busy.h"
#include "shell/version.h"
#include "station_list_step.h"
#include "temporary_file.h"
#include "transfer.h"

namespace fetch {

namespace fs = std::filesystem;

namespace {

using rt::stop_signals;

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

std::string megabytes(std::uint64_t bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return b;
}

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
  utc_days days;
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

// The station list: the Datamart's, or the copy kept from an earlier day,
// logged and, when not the Datamart's, told. A status when the run ends here.
std::optional<int> station_list_step(fetch_run& r) {
  list_fetch got =
      fetch_station_list(r.plan, r.cl.source, r.days, r.options, r.timing, r.retries());
  const attempt_outcome& o = got.asked;
  const bool fetched = o.end == ending::fetched;
  r.list = std::move(got.list);
  const std::string why = o.end == ending::missing ? "not on the Datamart" : o.cause;
  r.source_unreachable = o.end == ending::cannot_connect;
  r.source_silent = o.no_answer;
  if (o.end == ending::certificate) return certificate_refused(r, o);
  r.log->write("list", o.url, o.status, o.bytes, fetched ? "fetched" : why);
  if (o.end == ending::stopped) return status_stopped;
  if (fetched) return std::nullopt;
  if (r.list.valid) {
    r.err << "rillex-fetch: the Datamart's station list could not be had (" << shown(why)
          << "); the copy kept in " << got.kept << " is used\n";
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
                                                   r.days.today, r.days.yesterday),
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
  std::optional<int> ended = station_list_step(r);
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

}  // namespace

// The steps of a run: the command line, the folder's lock, the plan (with
// --missing-only, its missing stations alone), the folder and the transfers
// prepared, then the list and the stations fetched and the summary written.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock, fetch_timing timing, rt::folder_locking locking) {
  stop_signals signals;
  fetch_run r(out, err, std::move(clock), std::move(timing));
  if (auto status = read_command_line(args, out, err, r.cl)) return *status;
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
