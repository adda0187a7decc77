// The configuration file: its download entries, then its header (projection,
// ellipsoid, zone, time step and the output table's name).
#include <string>

#include "driver.h"

namespace rillex {

namespace {

bool begins_with(std::string_view s, std::string_view prefix) {
  // substr clips at the end of s, so a text shorter than the prefix compares unequal instead of
  // failing.
  return s.substr(0, prefix.size()) == prefix;
}

// The entries: every line whose first item begins with ..\..\, in file order.
std::vector<std::string> read_download_entries(rt::channel& cfg, std::string_view cfg_name) {
  std::vector<std::string> entries;
  std::string_view l;
  while (cfg.read_line(l)) {
    rt::text<80> first;
    // A line that yields no first item is passed over; header lines drop out at the prefix test
    // below.
    if (!rt::read_items(l, first)) continue;
    if (!begins_with(first.view(), "..\\..\\")) continue;
    std::size_t len = first.len_trim();
    // name_downloads() splits an entry at its length minus 12, so 12 is the shortest it can cut:
    // the part before the date is then empty.
    if (len < 12 || len > 51) {
      abort_at_line(
          cfg_name, cfg.line_number(),
          "a download entry must have 12 to 51 characters, this one has " + std::to_string(len));
    }
    entries.emplace_back(first.trimmed());
  }
  return entries;
}

}  // namespace

// The label lands in junk, overwriting the one before; a failed read ends the run here, so callers
// need no check.
void driver::read_header_line(rt::channel& ch, rt::item value) {
  const rt::item items[] = {rt::text_item(junk), value};
  auto r = ch.read_list(items);
  if (!r) rt::stop_on_read_error(ch, r);
}

void driver::read_configuration() {
  rt::channel* cfg = io.units.open(general_unit, cfgfile.trimmed(), rt::open_mode::read,
                                   rt::byte_order_mark::pass_over);
  if (!cfg) rt::stop("Rillex stopped @ 128");
  const std::string cfg_name(cfgfile.trimmed());

  entries = read_download_entries(*cfg, cfg_name);
  const int n = static_cast<int>(entries.size());
  const bool current_year = start_year == a.year_key;
  // Counts the sets name_downloads() adds: today's, plus one for each month after January up to
  // the present one. In May that is 1 + 4 = 5, so 3 entries need 8 sets. Without entries there is
  // no folder pattern to derive from, hence 0.
  const int derived = n > 0 && current_year ? 1 + std::max(0, a.month_now - 1) : 0;
  if (n + derived > tarnbeck::max_sets) {
    abort_run(cfg_name + " gives too many download sets (" + std::to_string(n + derived) +
              ") (at most " + std::to_string(tarnbeck::max_sets) + ")");
  }
  io.print(rt::list_line() << "# entires in config file =" << static_cast<std::int32_t>(n));
  io.print(rt::list_line() << "Creating the input file names");

  // The header is read with the first station's download names (after the
  // lines above): a list without stations leaves it unread.
  if (a.nsta > 0) {
    // Collecting the entries ran to the end of the file, so the header has to be read from the top
    // again.
    cfg->rewind();
    read_configuration_header(*cfg);
  }
  io.units.close(general_unit);
}

void driver::read_configuration_header(rt::channel& cfg) {
  read_header_line(cfg, rt::text_item(a.coordsys_temp));
  std::string_view proj7 = a.coordsys_temp.sub(1, 7);
  bool utm = a.coordsys_temp.sub(1, 3) == "UTM";
  // The header's length depends on the projection: UTM takes five reads, the other names listed
  // here four, anything else three. The spellings must match exactly, since they decide which
  // value the following line is read into.
  if (proj7 == "LATLONG" || proj7 == "LatLong" || proj7 == "latlong" || proj7 == "Lambert" || utm)
    read_header_line(cfg, rt::text_item(a.ellipsoid_temp));
  if (utm) read_header_line(cfg, rt::int_item(a.utm_zone));
  read_header_line(cfg, rt::int_item(a.delta_t_cfg));
  if (a.delta_t_cfg <= 0) {
    abort_at_line(
        cfgfile.trimmed(), cfg.line_number(),
        "the time step must be a positive number of hours, not " + std::to_string(a.delta_t_cfg));
  }
  const rt::item out_items[] = {rt::text_item(junk),
                                rt::text_item(a.fln(tarnbeck::output_table_entry))};
  auto r = cfg.read_list(out_items);
  // The label is checked as well as the read, because a line of another kind could also supply two
  // items.
  if (!r || junk.sub(1, 11) != ":outputFile") {
    io.print_raw("");
    io.print(rt::list_line() << "NEW:");
    io.print(rt::list_line() << "now require the output file in line #4");
    io.print(rt::list_line() << "e.g.:");
    io.print(rt::list_line() << ":outputFile   e.g.  strfw\\20170101_str.tb0");
    io.print_raw("");
    rt::stop("Program aborted in Rillex @ 291");
  }
}

}  // namespace rillex
