// The download files shared between the walk in order and the thread that
// walks files ahead of it (downloads_ahead.h).
#include "downloads_ahead.h"

#include <algorithm>
#include <system_error>

namespace rillex {

downloads_ahead::downloads_ahead(std::vector<std::string> names, walker walk, walking_ahead mode)
    : names_(std::move(names)),
      walk_(mode == walking_ahead::never ? walker{} : std::move(walk)),
      every_file_(mode == walking_ahead::every_file && walk_) {
  try {
    if (!names_.empty() && walk_) worker_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the walk in order reads every file.
  }
}

downloads_ahead::~downloads_ahead() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

bool downloads_ahead::to_walk(std::size_t& j) {
  const std::size_t end = std::min(names_.size(), at_ + ahead);
  if (every_file_) {
    for (j = at_; j < end; ++j)
      if (!taken(j)) return true;
    return false;
  }
  for (j = end; j > at_;)
    if (!taken(--j)) return true;
  return false;
}

void downloads_ahead::work() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    if (stop_) return;
    std::size_t j;
    if (!to_walk(j)) {
      if (at_ >= names_.size()) return;  // every file is taken
      worker_waits_ = true;
      cv_.wait(lock, [&] { return stop_ || to_walk(j); });
      worker_waits_ = false;
      continue;
    }
    slot& s = slot_of(j);
    s.file = j;
    s.state = slot_state::walking;
    lock.unlock();
    bool walked = false;
    try {
      walked = walk_(names_[j], s.result);
    } catch (...) {
      walked = false;  // left to the walk in order, which meets the cause itself
    }
    lock.lock();
    s.state = walked ? slot_state::walked : slot_state::given_up;
    if (walk_waits_) cv_.notify_all();
  }
}

downloads_ahead::file_state downloads_ahead::next(const walked_file*& result) {
  if (at_ >= names_.size()) return file_state::unread;  // past the list
  const std::size_t i = at_;
  if (!worker_.joinable()) {
    at_ = i + 1;
    return file_state::unread;
  }
  slot& s = slot_of(i);
  std::unique_lock<std::mutex> lock(m_);
  if (!taken(i) && !every_file_) {
    s.file = i;  // the walk in order takes it
    s.state = slot_state::in_order;
  } else {
    // The two sides are woken only when they wait (each wake is a system call).
    walk_waits_ = true;
    cv_.wait(lock, [&] { return taken(i) && s.state != slot_state::walking; });
    walk_waits_ = false;
  }
  at_ = i + 1;  // one more file within the other thread's reach
  if (worker_waits_) cv_.notify_all();
  if (s.state != slot_state::walked) return file_state::unread;
  result = &s.result;
  return file_state::walked;
}

}  // namespace rillex
