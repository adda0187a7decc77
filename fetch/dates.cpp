// The dates rillex-fetch works with (dates.h).
#include "dates.h"

#include <chrono>
#include <filesystem>

#include "calendar.h"
#include "runtime/channels.h"

namespace fetch {

namespace fs = std::filesystem;

std::string utc_date(int days) {
  auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return tarnbeck::date_text(now + std::chrono::days(days));
}

std::optional<std::string> gap_warning(const fetch_plan& plan) {
  // Without a readable date for today there is nothing to measure from, so no warning is given.
  auto today = tarnbeck::date_of_text(plan.today);
  if (!today) return std::nullopt;
  std::error_code ec;
  std::optional<std::chrono::sys_days> newest;
  std::string newest_name;
  fs::directory_iterator it(fs::u8path(rt::native_path(plan.root.empty() ? "." : plan.root)), ec);
  // A root that cannot be opened sets ec and ends the loop before its first pass, so it gives no
  // warning.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto d = tarnbeck::date_of_text(name);
    // Today's own folder and later dates don't count as earlier, and the disk is asked about a
    // name only once it has passed as an earlier date.
    if (!d || *d >= *today || !it->is_directory(ec)) continue;
    if (!newest || *d > *newest) {
      newest = d;
      newest_name = name;
    }
  }
  if (!newest) return std::nullopt;
  auto days = (*today - *newest).count();
  // Exactly 30 days gives no warning: for 20261217, a newest folder of 20261117 is silent and
  // 20261116, 31 days back, warns.
  if (days <= datamart_days) return std::nullopt;
  return "warning: the newest earlier download folder, " + in_folder(plan.root, newest_name) +
         ", is " + std::to_string(days) + " days old; the Datamart keeps " +
         std::to_string(datamart_days) + " days, so the hours between can no longer be fetched";
}

}  // namespace fetch
