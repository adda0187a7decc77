// The station list a run asks for first (station_list_step.h).
#include "station_list_step.h"

#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "runtime/channels.h"

namespace fetch {

namespace {

// The list read as it arrives, keeping only the plan's stations.
struct list_reading {
  std::set<std::string, std::less<>> wanted;
  // Optional because it is built from wanted only when a body begins.
  std::optional<station_list_reader> reader;
  station_list list;

  // The functions capture this, so the list_reading must stay in place and outlive whatever holds
  // the rules. Emplacing a new reader drops an earlier one with all it had read, so pieces of two
  // attempts never mix. No piece is refused on arrival; the verdict waits for finish.
  body_rules rules() {
    return {[this] { reader.emplace(wanted); },
            [this](std::string_view piece) {
              reader->take(piece);
              return true;
            },
            [this] {
              list = reader->finish();
              return list.valid;
            },
            [] { return std::string("not a station list"); }};
  }
};

// The copy of the list kept from an earlier day, read in pieces.
station_list read_kept_list(const std::string& name,
                            const std::set<std::string, std::less<>>& wanted) {
  station_list_reader reader(wanted);
  std::FILE* f = std::fopen(rt::native_path(name).c_str(), "rb");
  if (!f) return {};
  std::vector<char> piece(64 * 1024);
  while (std::size_t n = std::fread(piece.data(), 1, piece.size(), f))
    reader.take(std::string_view(piece.data(), n));
  std::fclose(f);
  return reader.finish();
}

}  // namespace

list_fetch fetch_station_list(const fetch_plan& plan, const std::string& source,
                              const utc_days& days, transfer_options options,
                              const fetch_timing& timing, int retries) {
  // options is this function's own copy, so the list's bound does not reach the caller's options.
  options.max_body_bytes = timing.max_list_bytes;
  auto session = make_transfer_session(options);
  list_fetch got;
  got.kept = in_folder(plan.root, std::string(station_list_name));
  list_reading reading;
  // Must be filled before the download starts, as the reader is made from it. A station planned
  // twice is held once.
  for (const planned_station& s : plan.stations) reading.wanted.insert(s.number);
  download_file file(got.kept, reading.rules());
  fetcher f{timing, options};
  got.asked = f.first_of(*session,
                         datamart_addresses(source, station_list_path, days.today, days.yesterday),
                         file, retries);
  // After a refused certificate or a stop, got.list stays as constructed and the kept copy is not
  // read. Any other failure falls back on that copy, under the same name the download would have
  // replaced.
  const ending end = got.asked.end;
  if (end == ending::fetched)
    got.list = std::move(reading.list);
  else if (end != ending::certificate && end != ending::stopped)
    got.list = read_kept_list(got.kept, reading.wanted);
  return got;
}

}  // namespace fetch
