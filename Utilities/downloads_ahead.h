// The download files of a walk shared between two threads: the walk in order,
// and a thread of its own that walks files ahead of it. Each file is read and
// walked by one thread, in pieces that stay in the cache of the core that
// reads them; the walk in order merges what the other thread made of its files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download_record.h"

namespace rillex {

// Which download files the thread of its own walks ahead: those it comes to
// first (the run), every file (the walk in order then waits for each), or none.
enum class walking_ahead { when_free, every_file, never };

// What a walk ahead made of one download file, for the walk in order to merge
// into the hourly table when it comes to the file. The walk ahead does not know
// the hours that earlier files filled: it keeps every record that reaches an
// hour no earlier record of the same file filled, with its discharge and its
// log line, and the merge places those whose hour is still open. A record it
// leaves out is one the walk in order would pass over too.
struct walked_file {
  struct placement {
    std::int32_t nhr;       // the hour index
    float flow;             // the discharge: fills the hour when positive
    std::uint32_t log_end;  // where its log line ends in log
  };
  std::vector<placement> placed;
  std::string log;                   // the log lines of the records placed, with their line ends
  std::vector<std::string> reports;  // of unreadable records, in their order
  // The values after the last record, for the walk in order to carry on from
  // (none when the file holds no record).
  bool any_record = false;
  record_values v;
  rt::text<20> junk;

  void clear() {
    placed.clear();
    log.clear();
    reports.clear();
    any_record = false;
  }
};

// The files of the walk, in its order. The walk in order asks for each in turn:
// a file the other thread walked comes with its result; any other (not taken,
// given up by the walker, or one that could not be opened) the walk in order
// opens, reads and walks itself. The other thread takes, among the next `ahead`
// files, the one furthest from the walk in order that neither side has taken,
// so that the two seldom meet on a file.
class downloads_ahead {
 public:
  static constexpr std::size_t ahead = 8;

  // Opens, reads and walks the file `name` ahead into result; false leaves the
  // file to the walk in order. Runs on the thread of its own.
  using walker = std::function<bool(const std::string& name, walked_file& result)>;

  explicit downloads_ahead(std::vector<std::string> names, walker walk = {},
                           walking_ahead mode = walking_ahead::when_free);
  ~downloads_ahead();
  downloads_ahead(const downloads_ahead&) = delete;
  downloads_ahead& operator=(const downloads_ahead&) = delete;

  enum class file_state {
    walked,  // walked ahead: result
    unread,  // for the walk in order to open (and past the end of the list)
  };
  // The next file of the list. Its result stays until the next call.
  file_state next(const walked_file*& result);

 private:
  enum class slot_state { in_order, walking, walked, given_up };
  struct alignas(64) slot {  // in cache lines of its own: each thread writes its slots
    std::size_t file = SIZE_MAX;  // the file the slot holds; any other is not taken yet
    slot_state state = slot_state::in_order;
    walked_file result;
  };
  void work();
  // The file the thread takes next, or false when it may take none.
  bool to_walk(std::size_t& j);
  slot& slot_of(std::size_t i) { return slots_[i % (ahead + 1)]; }
  bool taken(std::size_t i) { return slot_of(i).file == i; }

  std::vector<std::string> names_;
  walker walk_;
  bool every_file_;
  slot slots_[ahead + 1];
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t at_ = 0;  // the file the walk in order asks for next
  bool stop_ = false, worker_waits_ = false, walk_waits_ = false;
  std::thread worker_;  // not running: the walk in order reads every file
};

}  // namespace rillex
