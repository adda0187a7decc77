// The dates rillex-fetch works with: the UTC dates of the Datamart's dated
// trees, and the warning for a gap between the newest earlier download folder
// and today that the Datamart can no longer fill. The yyyymmdd texts
// themselves are the calendar's (calendar.h).
#pragma once

#include <optional>
#include <string>

#include "fetch_plan.h"

namespace fetch {

// yyyymmdd of the UTC date `days` days from now.
std::string utc_date(int days);

// The dated trees a run looks in after today/: today's and yesterday's in UTC,
// as the run began.
struct utc_days {
  std::string today = utc_date(0);
  std::string yesterday = utc_date(-1);
};

// The Datamart keeps this many days of its dated trees.
inline constexpr int datamart_days = 30;

// The warning for the plan's download root when the newest dated folder
// before today lies more than datamart_days back; nothing otherwise (or when
// there is no earlier folder).
std::optional<std::string> gap_warning(const fetch_plan& plan);

}  // namespace fetch
