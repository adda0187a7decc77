// rillex-listen's run: the command line, the watersheds, the leftovers
// cleared and the transfers, then the service until a stop (listen_run.h). run() at the
// end lists the steps in order.
#include "listen_run.h"

#include <ostream>

#include "broker.h"
#include "datamart.h"
#include "listen_options.h"
#include "runtime/channels.h"
#include "runtime/stop_signals.h"
#include "serving.h"
#include "shell/version.h"
#include "subscription.h"
#include "temporary_file.h"
#include "transfer.h"
#include "watersheds.h"

#include <filesystem>

namespace listener {

namespace {

struct start {
  command_line cl;
  broker_address broker;
  listening_set set;
  std::string queue;
  fetch::transfer_options options;
};

// --help, --version and the command line; a status when the run ends here.
std::optional<int> read_command_line(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err, start& s) {
  if (auto status = shell::informational_option(args, {"rillex-listen", usage}, out)) return status;
  std::string error;
  auto cl = parse_command_line(args, error);
  auto broker = cl ? read_broker_address(cl->broker, error) : std::nullopt;
  if (!cl || !broker) {
    err << "rillex-listen: " << error << "\n" << usage_line;
    return status_usage;
  }
  s.cl = *cl;
  s.broker = *broker;
  if (!s.cl.ca_file.empty()) {
    if (!rt::file_exists(s.cl.ca_file)) {
      err << "rillex-listen: the CA file " << s.cl.ca_file << " does not exist\n";
      return status_usage;
    }
    s.cl.ca_file = std::filesystem::absolute(rt::native_path(s.cl.ca_file)).string();
    if (std::string wrong = fetch::check_ca_file(s.cl.ca_file); !wrong.empty()) {
      err << "rillex-listen: " << wrong << " (--ca-file takes a PEM file of certificates)\n";
      return status_usage;
    }
  }
  return std::nullopt;
}

// The watersheds of today and the queue's name.
std::optional<int> read_the_watersheds(start& s, const std::function<rt::clock_reading()>& clock,
                                       std::ostream& err) {
  std::string error;
  auto set = read_watersheds(s.cl.configurations, clock, error);
  if (!set) {
    err << error;
    return status_usage;
  }
  s.set = std::move(*set);
  if (s.set.provinces.empty()) {
    err << "rillex-listen: no station of these watersheds has a province to listen to\n";
    return status_usage;
  }
  std::vector<std::string> keys;
  for (const std::string& c : s.cl.configurations) keys.push_back(watershed_key(c));
  s.queue = s.cl.queue.empty() ? default_queue_name(keys, host_word()) : s.cl.queue;
  return std::nullopt;
}

// The leftovers of a listener killed mid-download cleared, the transfers set up.
void prepare(start& s, const listen_timing& timing) {
  for (const auto& [station, targets] : s.set.targets)
    for (const landing_target& t : targets)
      fetch::clear_stale_temporaries(std::filesystem::path(t.file).parent_path().string());
  for (const std::string& root : s.set.roots) fetch::clear_stale_temporaries(root);
  fetch::transfer_init();
  s.options.user_agent = "rillex-listen/" + std::string(shell::version());
  s.options.ca_file = s.cl.ca_file;
  s.options.connect_timeout_s = timing.transfers.connect_timeout_s;
  s.options.answer_timeout_s = timing.transfers.answer_timeout_s;
  s.options.low_speed_time_s = timing.transfers.low_speed_time_s;
  s.options.deadline_s = timing.transfers.deadline_s;
  s.options.max_body_bytes = timing.transfers.max_download_bytes;
  s.options.stop = &rt::stop_signals::flag();
}

}  // namespace

// The steps: the command line, the watersheds of today, the leftovers cleared and the transfers set up, then the service.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock, listen_timing timing) {
  rt::stop_signals signals;
  start s;
  if (auto status = read_command_line(args, out, err, s)) return *status;
  if (auto status = read_the_watersheds(s, clock, err)) return *status;
  prepare(s, timing);
  serving service(s.cl, s.broker, s.queue, std::move(s.set), err, std::move(clock),
                  std::move(timing), s.options);
  return service.run();
}

}  // namespace listener
