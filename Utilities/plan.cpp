// The plan of a run: its first steps, from the same driver as run() (Rillex.h).
#include <memory>
#include <sstream>

#include "Rillex.h"
#include "date_time.h"
#include "driver.h"

namespace rillex {

namespace {

// The plan from the driver's state once the downloads are named.
run_plan plan_of(const driver& d, tarnbeck::area_tarnbeck& a) {
  run_plan p;
  p.year_key = a.year_key;
  p.current_year = d.start_year;
  p.today = std::string(a.cday.view());
  p.output_file = std::string(a.fln(tarnbeck::output_table_entry).trimmed());
  p.entries = d.entries;
  for (int i = 1; i <= a.nsta; ++i) p.numbers.emplace_back(a.idsta(i).trimmed());
  const int entries = static_cast<int>(d.entries.size());
  // Today's set is the one after the configured entries; a run names it only
  // for the current year.
  if (entries == 0 || p.year_key != p.current_year || a.nsta == 0) return p;
  for (int i = 1; i <= a.nsta; ++i) p.downloads.push_back(a.fln12(entries + 1, download_unit(i)));
  const std::string& first = p.downloads.front();
  const std::size_t named = a.idsta(1).view().size() + std::string_view(download_suffix).size();
  p.today_set = first.size() >= named ? first.substr(0, first.size() - named) : std::string();
  return p;
}

}  // namespace

std::string last_lines(const std::string& console, int count) {
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string l; std::getline(in, l);) {
    if (l.find_first_not_of(' ') != std::string::npos) lines.push_back(l);
  }
  std::string out;
  std::size_t from = lines.size() > static_cast<std::size_t>(count)
                         ? lines.size() - static_cast<std::size_t>(count)
                         : 0;
  for (std::size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

run_plan plan(const std::string& configuration, std::function<rt::clock_reading()> clock,
              std::string& error) {
  std::ostringstream console;
  std::istringstream no_input;
  rt::context io(console, no_input);
  io.clock = std::move(clock);
  auto a = std::make_unique<tarnbeck::area_tarnbeck>();
  driver d(io, *a);
  try {
    d.take_command_line({configuration});
    tarnbeck::date_time(io, a->cday, a->time);
    d.set_window();
    d.read_stations();
    d.read_configuration();
    d.name_downloads();
  } catch (const rt::stop_signal& s) {
    io.units.close_all(true);
    error = last_lines(console.str(), 5) + std::string(s.message) + "\n";
    return {};
  }
  io.units.close_all(true);
  return plan_of(d, *a);
}

}  // namespace rillex
