// The stages of one message (handling.h).
#include "handling.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "datamart.h"
#include "runtime/folder_lock.h"
#include "runtime/stop_signals.h"

namespace listener {

bool acknowledged(outcome o) { return o != outcome::retry_later && o != outcome::stopped; }

std::string_view outcome_word(outcome o) {
  switch (o) {
    case outcome::landed: return "landed";
    case outcome::already_landed: return "already landed";
    case outcome::refused: return "refused";
    case outcome::not_ours: return "not a watershed station";
    case outcome::nothing_to_do: return "nothing to do";
    case outcome::retry_later: return "not yet on the source";
    case outcome::failed: return "failed";
    case outcome::stopped: return "stopped";
  }
  return "?";
}

namespace {

std::vector<std::string> all_roots(const listening_set& set) {
  return std::vector<std::string>(set.roots.begin(), set.roots.end());
}

handled settle(outcome end, std::string words, const listening_set& set) {
  handled h;
  h.end = end;
  h.words = std::move(words);
  h.roots = all_roots(set);
  return h;
}

std::vector<landing_target> targets_of(const announced_file& f, const listening_set& set) {
  if (!f.station_list) return set.targets.at(f.station);
  std::vector<landing_target> targets;
  for (const std::string& root : set.roots)
    targets.push_back(landing_target{
        (std::filesystem::path(root) / std::string(fetch::station_list_name)).string(), root});
  return targets;
}

std::vector<std::string> roots_of(const std::vector<landing_target>& targets) {
  std::vector<std::string> roots;
  for (const landing_target& t : targets)
    if (std::find(roots.begin(), roots.end(), t.root) == roots.end()) roots.push_back(t.root);
  return roots;
}

// The landing locks of the download roots, taken in their order and waited
// for: another listener landing in the same root (a second broker's, or the
// same queue's) checks the landed file only once this one has landed it.
class landing_locks {
 public:
  explicit landing_locks(const std::vector<std::string>& roots) {
    std::vector<std::string> sorted = roots;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& root : sorted) {
      auto lock = std::make_unique<rt::folder_lock>();
      const std::string name = (std::filesystem::path(root) / landing_lock_name).string();
      while (lock->acquire(name) == rt::folder_lock::outcome::busy && !rt::stop_signals::stopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      held_.push_back(std::move(lock));
    }
  }

 private:
  std::vector<std::unique_ptr<rt::folder_lock>> held_;
};

}  // namespace

checked_message check_message(const delivery& d, const std::string& source,
                              const listening_set& set, const std::string& utc_yesterday) {
  checked_message m;
  std::string refusal, station;
  if (d.body_size > largest_message) {
    m.settled = settle(outcome::refused,
                       "refused: message larger than 64 KB (" + std::to_string(d.body_size) + " bytes)",
                       set);
    return m;
  }
  m.a = read_announcement(d.topic, d.body, d.headers, refusal);
  if (!m.a) {
    m.settled = settle(outcome::refused, "refused: " + refusal, set);
    return m;
  }
  m.f = check_announcement(*m.a, source, set, station, refusal);
  const outcome end = refusal == "not a watershed station" ? outcome::not_ours : outcome::refused;
  if (!m.f) {
    m.settled = settle(end, refusal, set);
  } else if (m.f->date < utc_yesterday) {
    m.settled = settle(outcome::refused, "refused: a file of " + m.f->date + ", not of today", set);
  } else if (m.a->operation != file_operation::written) {
    m.settled = settle(outcome::nothing_to_do, "nothing to do: a removal, link or rename", set);
  }
  if (m.settled) {
    m.settled->station = station.empty() ? (m.f && m.f->station_list ? "list" : "-") : station;
    if (m.f) m.settled->address = m.f->address;
  }
  return m;
}

handled fetch_message(const fetching& stations, const fetching& list, const checked_message& m,
                      const listening_set& set) {
  const announced_file& f = *m.f;
  const announcement& a = *m.a;
  const std::vector<landing_target> targets = targets_of(f, set);
  handled h;
  h.station = f.station_list ? "list" : f.station;
  h.address = f.address;
  h.roots = roots_of(targets);
  for (const std::string& root : h.roots) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
  }
  landing_locks locks(h.roots);
  const std::vector<landing_target> needed = targets_needing(targets, a);
  if (needed.empty()) {
    h.end = outcome::already_landed;
    h.words = "already landed";
    return h;
  }
  const landing l = fetch_and_land(f.station_list ? list : stations, f, a, needed);
  h.bytes = l.bytes;
  h.words = l.words;
  switch (l.end) {
    case landing_end::landed:
      h.end = outcome::landed;
      h.seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - a.published).count();
      h.station_list_landed = f.station_list;
      h.roots = roots_of(needed);
      break;
    case landing_end::refused: h.end = outcome::refused; break;
    case landing_end::not_found: h.end = outcome::retry_later; break;
    case landing_end::failed: h.end = outcome::failed; break;
    case landing_end::stopped: h.end = outcome::stopped; break;
  }
  return h;
}

}  // namespace listener
