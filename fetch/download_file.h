// A download on its way to disk: written under a temporary name of its own
// beside its target, checked piece by piece by the rules of what it must be,
// and renamed over the target only when whole and kept by those rules.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "datamart.h"
#include "temporary_file.h"

namespace fetch {

// What a download must be to be kept, seen piece by piece as it arrives.
struct body_rules {
  std::function<void()> restart;  // a new attempt begins
  std::function<bool(std::string_view)> take;
  std::function<bool()> finish;  // the body is whole: is it to be kept?
  std::function<std::string()> refusal;
};

// A station's download: the WSC text of that station (body_check), checked
// afresh at each attempt in `check`, which must outlive the rules.
body_rules station_rules(const std::string& station, std::optional<body_check>& check);

class download_file {
 public:
  download_file(std::string target, body_rules rules)
      : target_(std::move(target)), rules_(std::move(rules)) {}

  // A fresh start for an attempt; false when the file cannot be made.
  bool begin();
  // A piece of the body: false when the rules refuse it or it cannot be
  // written (the temporary is then gone).
  bool take(std::string_view piece);
  // The body is whole: checked to its end, on the disk when it replaces a
  // stored file (a crash then leaves the old file or the new one, never one
  // cut short), and named. On false, refusal() or error() says why.
  bool keep();
  void discard() { tmp_.remove(); }
  std::string refusal() const { return refused_ ? rules_.refusal() : std::string(); }
  const std::string& error() const { return error_; }

 private:
  bool refuse();
  std::string target_;
  body_rules rules_;
  temporary_file tmp_;
  bool refused_ = false;
  std::size_t written_ = 0, queued_ = 0;  // characters written, and sent to the disk
  bool replacing_ = false;                // the target exists
  std::string error_;
};

}  // namespace fetch
