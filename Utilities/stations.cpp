// The station list and the configuration file: stations, shared tables,
// projection, time step, output name and the names of every download file.
#include <new>
#include <string>

#include "driver.h"
#include "runtime/edit.h"

namespace rillex {

namespace {

std::string limit_message(std::string_view file, std::string_view what, long limit) {
  return "Program aborted in Rillex: " + std::string(file) + " " + std::string(what) +
         " (at most " + std::to_string(limit) + ")";
}

// A string shorter than the prefix gives false, because substr stops at the end of the string.
bool begins_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

void driver::read_stations() {
  if (!rt::file_exists(station_list)) {
    io.print(rt::list_line() << "flow_station_list.xyz");
    io.print(rt::list_line() << " not found");
    io.print(rt::list_line() << "OR");
    io.print(rt::list_line() << "wrong directory?");
    rt::stop("program aborted in Rillex @ 141");
  }
  io.print(rt::list_line() << "sta_exists(1)" << true);

  rt::channel* list =
      io.units.open(99, station_list, rt::open_mode::read, rt::byte_order_mark::pass_over);
  if (!list) {
    io.print(rt::list_line() << "Problem opening flow_station_list.xyz");
    io.print(rt::list_line() << "in the working dir");
    io.print(rt::list_line() << "ios= " << std::int32_t{1});
    rt::stop("program aborted in Rillex: flow_station_list.xyz cannot be opened");
  }

  // Count: every line is a station, blank ones included.
  a.nsta = 0;
  std::string_view l;
  std::string echo;
  // This pass only counts and echoes; nothing is parsed until the tables have been made for nsta
  // stations.
  while (list->read_line(l, 80)) {
    echo.assign(l);
    echo.resize(80, ' ');
    echo += "ios=";
    rt::put_i(echo, 0, 5);
    io.print_raw(echo);
    if (a.nsta == tarnbeck::max_stations)
      rt::stop(limit_message(station_list, "lists too many stations", tarnbeck::max_stations));
    ++a.nsta;
  }
  io.print(rt::list_line() << "# flow stations found =" << a.nsta);
  io.units.close(99);

  try {
    a.create_tables(a.nsta);
  } catch (const std::bad_alloc&) {
    rt::stop("Warning: error with allocation in Rillex @ 239");
  }

  list = io.units.open(99, station_list, rt::open_mode::read, rt::byte_order_mark::pass_over);
  io.print(rt::list_line() << "Opened flow_station_list.xyz");
  for (int i = 1; i <= a.nsta; ++i) {
    // The items go directly into row i. If the file can't be opened again, an end-of-file result
    // is made up so that the check below handles both cases.
    auto r = list ? list->read_items(a.xsta(i), a.ysta(i), a.idsta(i))
                  : rt::read_result{rt::read_status::end, 1, {}};
    io.print(rt::list_line() << i << a.xsta(i) << a.ysta(i) << a.idsta(i));
    if (!r) {
      io.print(rt::list_line() << "line #" << i);
      rt::stop("in rillex at 241");
    }
  }
  io.print_raw("");
}

// A header line is a label followed by one value. The label stays in junk, and a line that can't
// be read stops the run, so callers need no check of their own.
void driver::read_header_line(rt::channel& ch, rt::item value) {
  const rt::item items[] = {rt::text_item(junk), value};
  auto r = ch.read_list(items);
  if (!r) rt::stop_on_read_error(ch, r);
}

// Needs the station ids from read_stations and the date, year key and cfgfile set during start-up.
// It first collects the download entries from the whole file, then for each station reads the
// header again and builds that station's file names in column 100 + i of fln12.
void driver::read_configuration() {
  rt::channel* cfg =
      io.units.open(99, cfgfile.trimmed(), rt::open_mode::read, rt::byte_order_mark::pass_over);
  if (!cfg) rt::stop("Rillex stopped @ 128");
  const std::string cfg_name(cfgfile.trimmed());

  // The entries: every line whose first item begins with ..\..\, in file order.
  entries.clear();
  std::string_view l;
  while (cfg->read_line(l)) {
    rt::text<80> first;
    // Lines with no readable first item are passed over, as are the header lines, which don't
    // begin with the prefix.
    if (!rt::read_items(l, first)) continue;
    if (!begins_with(first.view(), "..\\..\\")) continue;
    std::size_t len = first.len_trim();
    // The lower bound protects the split further down, which takes the last 12 characters as a
    // date part and an ending. An entry of exactly 12 leaves an empty first segment.
    if (len < 12 || len > 51) {
      rt::stop("Program aborted in Rillex: " + cfg_name + " line " +
               std::to_string(cfg->line_number()) + ": a download entry must have 12 to 51 "
               "characters, this one has " + std::to_string(len));
    }
    entries.emplace_back(first.trimmed());
  }
  const int n = static_cast<int>(entries.size());
  const bool current_year = start_year == a.year_key;
  // Counts the sets added for a current-year run: one for today and one for each month after
  // January. In May that is 1 + 4 = 5. Without entries there is no pattern to build names from, so
  // none are added.
  const int derived = n > 0 && current_year ? 1 + std::max(0, a.month_now - 1) : 0;
  // Checked before any name is stored, so the set numbers used as row indices below stay within
  // max_sets.
  if (n + derived > tarnbeck::max_sets) {
    rt::stop(limit_message(cfg_name, "gives too many download sets (" +
                                         std::to_string(n + derived) + ")",
                           tarnbeck::max_sets));
  }
  io.print(rt::list_line() << "# entires in config file =" << static_cast<std::int32_t>(n));
  io.print(rt::list_line() << "Creating the input file names");

  for (int i = 1; i <= a.nsta; ++i) {
    // The entry scan left the file at its end, and each station's pass leaves it after the output
    // line, so every pass has to return to the top.
    cfg->rewind();
    read_header_line(*cfg, rt::text_item(a.coordsys_temp));
    std::string_view proj7 = a.coordsys_temp.sub(1, 7);
    bool utm = a.coordsys_temp.sub(1, 3) == "UTM";
    // The projection decides which lines follow. UTM has both an ellipsoid and a zone line, making
    // the output file the fifth item read; the other projections named here have only the
    // ellipsoid, making it the fourth; for anything else it is the third.
    if (proj7 == "LATLONG" || proj7 == "LatLong" || proj7 == "latlong" || proj7 == "Lambert" || utm)
      read_header_line(*cfg, rt::text_item(a.ellipsoid_temp));
    if (utm) read_header_line(*cfg, rt::int_item(a.utm_zone));
    read_header_line(*cfg, rt::int_item(a.delta_t_cfg));
    if (a.delta_t_cfg <= 0) {
      rt::stop("Program aborted in Rillex: " + cfg_name + " line " +
               std::to_string(cfg->line_number()) + ": the time step must be a positive number "
               "of hours, not " + std::to_string(a.delta_t_cfg));
    }
    // Slot 999 of fln holds the output file name.
    const rt::item out_items[] = {rt::text_item(junk), rt::text_item(a.fln(999))};
    auto r = cfg->read_list(out_items);
    // The label must match in case and in all 11 characters, which also catches a header whose
    // lines are out of step with its projection.
    if (!r || junk.sub(1, 11) != ":outputFile") {
      io.print_raw("");
      io.print(rt::list_line() << "NEW:");
      io.print(rt::list_line() << "now require the output file in line #4");
      io.print(rt::list_line() << "e.g.:");
      io.print(rt::list_line() << ":outputFile   e.g.  strfw\\20170101_str.tb0");
      io.print_raw("");
      rt::stop("Program aborted in Rillex @ 291");
    }

    // Done once, on the first pass, because the output name is known only now and a later fill
    // would wipe out the merged values.
    if (i == 1) {
      // The tables have a column for each of the nsta stations.
      a.data_flag.fill_rows(1, tarnbeck::hour_rows, 0);
      a.outarray.fill_rows(1, tarnbeck::hour_rows, tarnbeck::missing);
      a.outarray_temp.fill_rows(1, tarnbeck::hour_rows, tarnbeck::missing);
      a.found_output = false;
      // An output file left by an earlier run is merged over the filled tables, so this must
      // follow the fills.
      if (rt::file_exists(a.fln(999).view())) merge_earlier_table();
    }

    for (int j = 1; j <= n; ++j) {
      a.line = entries[static_cast<std::size_t>(j - 1)];
      a.strlength = static_cast<std::int32_t>(a.line.len_trim());
      const std::size_t len = static_cast<std::size_t>(a.strlength);
      seg1 = a.line.sub(1, len - 12);
      seg1_len = a.strlength - 12;
      seg2 = a.line.sub(len - 11, len - 3);
      seg3 = a.line.sub(len - 3, len);
      seg3_len = 4;
      std::string& name = a.fln12(j, 100 + i);
      name.assign(a.line.sub(1, len));
      name.append(a.idsta(i).view());
      name.append(download_suffix);
      // Only the entry part is printed, without the station id and suffix.
      io.print(rt::list_line() << static_cast<std::int32_t>(j) << std::string_view(name).substr(0, len));
    }

    if (current_year && n > 0) {
      // Today's set takes the slot after the entries and puts the current date between seg1 and
      // seg3 of the last entry.
      std::string& name = a.fln12(n + 1, 100 + i);
      name.assign(seg1.sub(1, static_cast<std::size_t>(seg1_len)));
      name.append(a.cday.view());
      name.append(seg3.sub(1, static_cast<std::size_t>(seg3_len)));
      name.append(a.idsta(i).view());
      name.append(download_suffix);
      // The date is as long as the eight characters it replaces, so strlength from the last entry
      // still marks where the station id begins.
      io.print(rt::list_line() << static_cast<std::int32_t>(n + 1)
                               << std::string_view(name).substr(0, static_cast<std::size_t>(a.strlength)));
    }
  }

  // Counts the entries and today's set only; the monthly sets are numbered from here.
  a.nsets = n + (current_year && n > 0 ? 1 : 0);
  io.units.close(99);

  io.print(rt::list_line() << "From the cfg file:");
  io.print(rt::list_line() << "\"" << seg1.sub(1, static_cast<std::size_t>(std::max(0, seg1_len))) << "\"");
  // Eight of the nine characters are shown, leaving out the one shared with seg3.
  io.print(rt::list_line() << "\"" << seg2.sub(1, 8) << "\"");
  io.print(rt::list_line() << "\"" << seg3.sub(1, static_cast<std::size_t>(seg3_len)) << "\"");

  io.print(rt::list_line() << "Added file names:");
  // In January there are no monthly sets to add, and a past year uses the entries alone.
  if (a.month_now > 1 && current_year && n > 0) {
    for (int i = 1; i <= a.nsta; ++i) {
      for (int m = 1; m <= a.month_now - 1; ++m) {
        // With two entries in May, nsets is 3 here, so the four monthly names take slots 4 to 7.
        std::string& name = a.fln12(a.nsets + m, 100 + i);
        name.assign(seg1.sub(1, static_cast<std::size_t>(seg1_len)));
        rt::put_i(name, start_year, 4, 4);
        // Set m is dated the first of month m + 1, so in May the names run from 1 February to 1
        // May.
        rt::put_i(name, m + 1, 2, 2);
        name.append("01");
        name.append(seg3.sub(1, static_cast<std::size_t>(seg3_len)));
        name.append(a.idsta(i).view());
        name.append(download_suffix);
        io.print(rt::list_line() << static_cast<std::int32_t>(a.nsets + m)
                                 << std::string_view(name).substr(0, static_cast<std::size_t>(a.strlength)));
      }
    }
    io.print(rt::list_line() << a.nsets << " sets of files from cfg");
    // Raised only after the loop, which uses the old value as its base for every station.
    a.nsets += a.month_now - 1;
    io.print(rt::list_line() << static_cast<std::int32_t>(a.month_now - 1) << " set(s) of files added");
  }
}

}  // namespace rillex
