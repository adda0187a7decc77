// Fetch, verify and land an announced file (landing.h).
#include "landing.h"

#include <filesystem>
#include <optional>

#include "attempt.h"
#include "checksum.h"
#include "datamart.h"
#include "download_file.h"
#include "runtime/channels.h"
#include "runtime/whole_file.h"

namespace listener {

std::vector<landing_target> targets_needing(const std::vector<landing_target>& targets,
                                            const announcement& a) {
  std::vector<landing_target> needed;
  for (const landing_target& t : targets) {
    if (a.method != checksum_method::none && rt::file_exists(t.file)) {
      auto digest = file_digest(t.file, a.method);
      if (digest && *digest == a.digest) continue;
    }
    needed.push_back(t);
  }
  return needed;
}

namespace {

// What the body must be: the file's own rules (a station's download as the
// morning fetch checks it, or a station list), then the announced size and
// checksum once it is whole.
class announced_body {
 public:
  announced_body(const announced_file& f, const announcement& a) : a_(a) {
    if (f.station_list) {
      inner_ = {[this] { list_.emplace(); }, [this](std::string_view p) { return list_->take(p), true; },
                [this] { return list_->finish().valid; }, [] { return std::string("not a station list"); }};
    } else {
      inner_ = fetch::station_rules(f.station, check_);
    }
  }
  fetch::body_rules rules() {
    return {[this] {
              inner_.restart();
              length_ = 0;
              why_.clear();
              if (a_.method != checksum_method::none) sum_.emplace(a_.method);
            },
            [this](std::string_view piece) {
              if (!inner_.take(piece)) return false;
              length_ += piece.size();
              if (sum_) sum_->take(piece);
              return true;
            },
            [this] { return finish(); }, [this] { return why_.empty() ? inner_.refusal() : why_; }};
  }
  std::uint64_t length() const { return length_; }

 private:
  bool finish() {
    if (!inner_.finish()) return false;
    if (a_.size && *a_.size != length_)
      why_ = std::to_string(length_) + " bytes, not the announced " + std::to_string(*a_.size);
    else if (sum_ && sum_->finish() != a_.digest)
      why_ = "the " + std::string(method_name(a_.method)) + " checksum is not the announced one";
    return why_.empty();
  }
  const announcement& a_;
  fetch::body_rules inner_;
  std::optional<fetch::body_check> check_;
  std::optional<fetch::station_list_reader> list_;
  std::optional<checksum> sum_;
  std::uint64_t length_ = 0;
  std::string why_;
};

landing ended(landing_end end, std::string words, std::uint64_t bytes = 0) {
  landing l;
  l.end = end;
  l.words = std::move(words);
  l.bytes = bytes;
  return l;
}

// The landed file copied under another target's name, whole or not at all.
std::string copy_landed(const std::string& from, const std::string& to) {
  rt::file_buffer buffer;
  const long long n = rt::read_whole_file(from, buffer, std::size_t{256} << 20);
  if (n < 0) return "cannot read " + from;
  return rt::write_whole_file(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                              rt::naming::replace);
}

landing land(const std::vector<landing_target>& targets, std::uint64_t bytes) {
  landing l = ended(landing_end::landed, "landed", bytes);
  l.written.push_back(targets[0].file);
  for (std::size_t k = 1; k < targets.size(); ++k) {
    const std::string error = copy_landed(targets[0].file, targets[k].file);
    if (!error.empty()) return ended(landing_end::failed, error, bytes);
    l.written.push_back(targets[k].file);
  }
  return l;
}

}  // namespace

landing fetch_and_land(const fetching& with, const announced_file& f, const announcement& a,
                       const std::vector<landing_target>& targets) {
  for (const landing_target& t : targets) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(t.file).parent_path(), ec);
  }
  announced_body body(f, a);
  fetch::download_file file(targets[0].file, body.rules());
  fetch::fetcher fetcher{with.timing, with.options};
  const fetch::attempt_outcome o = fetcher.get(with.session, f.address, file,
                                               static_cast<int>(with.timing.retry_waits.size()));
  switch (o.end) {
    case fetch::ending::fetched:
      return land(targets, o.bytes);
    case fetch::ending::missing:
      return ended(landing_end::not_found, "not on the source (HTTP " + std::to_string(o.status) + ")");
    case fetch::ending::stopped:
      return ended(landing_end::stopped, o.cause);
    default:
      break;
  }
  const bool refused = o.cause.rfind("refused: ", 0) == 0 || o.cause.rfind("body too large", 0) == 0;
  return ended(refused ? landing_end::refused : landing_end::failed, o.cause, o.bytes);
}

}  // namespace listener
