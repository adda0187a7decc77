// The output: the hourly table shifted to Universal Time into the streamflow
// table, then the four all-missing forecast tables. Each table is synced to
// the disk and put in place on a thread of its own while the next is written.
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "driver.h"
#include "filecode.h"
#include "write_tb0.h"

namespace rillex {

namespace {

constexpr int output = tarnbeck::output_table_entry;

struct forecast_table {
  const char* name;
  int rows;
  int format_code;
};

constexpr forecast_table forecast_tables[] = {
    {"strfw\\regl_str.tb0", 48, 13},
    {"strfw\\glb_str.tb0", 192, 14},
    {"strfw\\geps16_str.tb0", 384, 14},
    {"strfw\\climate_str.tb0", 8784, 14},
};

// outarray from the hourly table, one row a time step, shifted by utc_shift
// rows. Every run writes with the shift, also after a merge: the merged values
// were put back into the hours they stand for, so they return to their rows,
// and the hours added by this run land in the rows of the same time base.
// Rows past the table's own are never written, and the forecast tables set
// theirs before they are written.
void shift_to_universal_time(tarnbeck::area_tarnbeck& a) {
  const int d = a.delta_t_cfg;
  const int n = a.nhours / d;
  const int s = utc_shift;
  if (d == 1) {
    // Hourly steps: the shift moves whole rows down, which is done in place;
    // the hourly table then becomes outarray, whose own storage is left as
    // it was made.
    auto& hourly = a.outarray_temp;
    if (n > s) {
      hourly.check_extent(n, a.nsta);
      std::memmove(hourly.row(s + 1), hourly.row(1),
                   static_cast<std::size_t>(n - s) * hourly.cols() * sizeof(float));
    }
    hourly.fill_rows(1, s, tarnbeck::missing);
    a.outarray.swap_values(hourly);
  } else {
    a.outarray.fill_rows(1, tarnbeck::hour_rows, tarnbeck::missing);
    for (int i = 1; i <= n - s; ++i)
      for (int k = 1; k <= a.nsta; ++k) a.outarray(s + i, k) = a.outarray_temp(d * i, k);
    a.outarray.fill_rows(1, s / d, tarnbeck::missing);
  }
  a.tb0_rows = n;
  a.start_hour = 0;
}

// The tables written, each synced to the disk and put in place (closed and
// kept) on a thread of its own while the next one is written, in the order
// they were written. A table that cannot be completed stops the run when the
// next one is handed over, or at the end; the tables after it are abandoned
// and keep their earlier versions. A run that stops on the way completes the
// tables handed over before.
class table_completion {
 public:
  table_completion() = default;
  table_completion(const table_completion&) = delete;
  table_completion& operator=(const table_completion&) = delete;
  ~table_completion() { wait(); }

  void hand_over(std::unique_ptr<rt::channel> table, std::string name) {
    finish();
    pending_ = std::move(table);
    name_ = std::move(name);
    try {
      thread_ = std::thread([this] { completed_ = pending_->close(true); });
    } catch (const std::system_error&) {
      completed_ = pending_->close(true);  // no thread to be had: here and now
    }
  }
  // A table of the name of the one handed over last waits for it: the two
  // would share a temporary file.
  void before_writing(const std::string& name) {
    if (pending_ && rt::native_path(name) == rt::native_path(name_)) finish();
  }
  // Waits for the table handed over last; stops the run when it could not be completed.
  void finish() {
    wait();
    if (pending_ && !completed_) {
      abort_run("the table " + name_ +
                " could not be completed (disk full or file in use?); the earlier table is kept");
    }
    pending_.reset();
  }

 private:
  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  std::unique_ptr<rt::channel> pending_;
  std::string name_;
  bool completed_ = false;
  std::thread thread_;
};

// Writes the table fln(output) from outarray and hands it over to be put in place.
void write_table(rt::context& io, tarnbeck::area_tarnbeck& a, int format_code,
                 table_completion& tables) {
  const std::string name = a.fln(output).str();
  tables.before_writing(name);
  tarnbeck::write_tb0(io, a, table_unit, output, 1, a.nsta, format_code);
  tarnbeck::write_tb0(io, a, table_unit, output, 0, a.nsta, format_code);
  if (rt::channel* table = io.units.get(table_unit)) {
    table->rewind();  // a table being written is flushed
    if (table->failed()) {
      abort_run("the table " + name +
                " could not be completed (disk full or file in use?); the earlier table is kept");
    }
    tables.hand_over(io.units.release(table_unit), name);
  }
  io.print(rt::list_line() << "Closed " << a.fln(output).sub(1, 72));
}

}  // namespace

void driver::write_outputs() {
  shift_to_universal_time(a);
  // The tables' rows hold the hours of the year processed, so their start date
  // carries that year; start_year keeps the clock's year for the shut-down.
  a.start_year = a.year_key;

  table_completion tables;
  tarnbeck::find_filetype(a, output);
  if (a.filetype == "tb0") {
    io.print(rt::list_line() << a.nsta << a.fln(output));
    write_table(io, a, 14, tables);
  } else if (a.filetype == "nc") {
    // No netCDF writer: only the forecast tables are written.
  } else {
    io.print_raw("");
    io.print(rt::list_line() << "Unknow file type " << a.filetype);
    rt::stop("program aborted @597");
  }

  for (const auto& t : forecast_tables) {
    a.fln(output) = t.name;
    a.outarray.fill_rows(1, t.rows, tarnbeck::missing);
    a.tb0_rows = t.rows;
    write_table(io, a, t.format_code, tables);
  }
  tables.finish();
  a.start_year = start_year;

  io.print_raw("");
  io.print(rt::list_line() << "NOTE: WSC flows shifted" << static_cast<std::int32_t>(utc_shift)
                           << "hrs to Universal Time");
}

}  // namespace rillex
