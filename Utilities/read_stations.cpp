// The station list: the count of its lines, the shared tables made at that
// size, and each station's location and number.
#include <new>
#include <string>

#include "driver.h"
#include "runtime/edit.h"

namespace rillex {

namespace {

// Every line is a station, blank ones included; each is echoed with its status.
int count_stations(rt::context& io, rt::channel& list) {
  int n = 0;
  std::string_view l;
  std::string echo;
  while (list.read_line(l, 80)) {
    echo.assign(l);
    // Padding to 80 characters lines up the status column whatever the length of the station line.
    echo.resize(80, ' ');
    echo += "ios=";
    rt::put_i(echo, 0, 5);
    io.print_raw(echo);
    // Tested before the increment, so a list of exactly max_stations lines passes and only one
    // line more stops the run.
    if (n == tarnbeck::max_stations) {
      abort_run(std::string(station_list) + " lists too many stations (at most " +
                std::to_string(tarnbeck::max_stations) + ")");
    }
    ++n;
  }
  return n;
}

}  // namespace

// The list is read twice because the tables need their size before any station can be stored: the
// first pass only counts lines, the second fills xsta, ysta and idsta.
void driver::read_stations() {
  if (!rt::file_exists(station_list)) {
    io.print(rt::list_line() << "flow_station_list.xyz");
    io.print(rt::list_line() << " not found");
    io.print(rt::list_line() << "OR");
    io.print(rt::list_line() << "wrong directory?");
    rt::stop("program aborted in Rillex @ 141");
  }
  io.print(rt::list_line() << "sta_exists(1)" << true);

  rt::channel* list = io.units.open(general_unit, station_list, rt::open_mode::read,
                                    rt::byte_order_mark::pass_over);
  if (!list) {
    io.print(rt::list_line() << "Problem opening flow_station_list.xyz");
    io.print(rt::list_line() << "in the working dir");
    io.print(rt::list_line() << "ios= " << std::int32_t{1});
    rt::stop("program aborted in Rillex: flow_station_list.xyz cannot be opened");
  }
  a.nsta = count_stations(io, *list);
  io.print(rt::list_line() << "# flow stations found =" << a.nsta);
  // Closing here lets the second open start again from the first line on the same unit.
  io.units.close(general_unit);

  try {
    // The tables must exist before the loop below, which reads straight into their rows.
    a.create_tables(a.nsta);
  } catch (const std::bad_alloc&) {
    rt::stop("Warning: error with allocation in Rillex @ 239");
  }

  list = io.units.open(general_unit, station_list, rt::open_mode::read,
                       rt::byte_order_mark::pass_over);
  io.print(rt::list_line() << "Opened flow_station_list.xyz");
  for (int i = 1; i <= a.nsta; ++i) {
    // A failed second open is treated as an end of file, so it takes the same stop as a list that
    // runs out early.
    auto r = list ? list->read_items(a.xsta(i), a.ysta(i), a.idsta(i)) : end_of_file;
    // The echo comes before the test so that the values of a station that fails to read are still
    // shown.
    io.print(rt::list_line() << i << a.xsta(i) << a.ysta(i) << a.idsta(i));
    if (!r) {
      io.print(rt::list_line() << "line #" << i);
      rt::stop("in rillex at 241");
    }
  }
  io.print_raw("");
}

}  // namespace rillex
