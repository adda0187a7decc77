// The station list on arbitrary bytes: the count of its lines, the creation
// of the tables at that size and the read of every station. Lists of more
// than 12 lines are passed over: each line costs the tables a column of
// every hour (created and filled for every input), longer lists repeat the
// same reading, and the limit of 1899 stations is tested on its own.
#include <algorithm>
#include <memory>

#include "driver.h"
#include "fuzz_target.h"

RILLEX_FUZZ_TARGET(station_list) {
  const std::string_view list = fuzz::as_text(data, size);
  if (std::count(list.begin(), list.end(), '\n') > 12) return 0;
  fuzz::write_file("flow_station_list.xyz", list);
  fuzz::in_scratch here;
  rt::context io(fuzz::null_out(), fuzz::empty_in());
  // One state for all inputs: the step creates the tables afresh.
  static auto* a = new tarnbeck::area_tarnbeck;
  rillex::driver d(io, *a);
  fuzz::guarded([&] { d.read_stations(); });
  return 0;
}
