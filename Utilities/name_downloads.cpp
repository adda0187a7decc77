// The name of every download file: for each station, one per configuration
// entry (the entry's folder, the station number and "_daily_hydrometric.csv");
// in the current year also today's set and the set of each month's first day.
#include <string>

#include "driver.h"
#include "runtime/edit.h"

namespace rillex {

namespace {

struct namer {
  rt::context& io;
  tarnbeck::area_tarnbeck& a;

  // Names download set `set` of station i in folder, and shows its number and
  // the name's first `shown` characters.
  void name(int set, int i, std::string_view folder, std::size_t shown) {
    std::string& name = a.fln12(set, download_unit(i));
    name.assign(folder);
    name.append(a.idsta(i).view());
    name.append(download_suffix);
    io.print(rt::list_line() << static_cast<std::int32_t>(set)
                             << std::string_view(name).substr(0, shown));
  }
};

}  // namespace

void driver::name_downloads() {
  const int n = static_cast<int>(entries.size());
  const bool current_year = start_year == a.year_key;
  namer names{io, a};
  // A folder of the entries' pattern for another date (yyyymmdd): seg1 and seg3
  // are the parts of the last entry before and after its date.
  auto dated = [&](std::string_view date) {
    return std::string(seg1.sub(1, static_cast<std::size_t>(seg1_len))) + std::string(date) +
           std::string(seg3.sub(1, static_cast<std::size_t>(seg3_len)));
  };

  for (int i = 1; i <= a.nsta; ++i) {
    for (int j = 1; j <= n; ++j) {
      a.line = entries[static_cast<std::size_t>(j - 1)];
      a.strlength = static_cast<std::int32_t>(a.line.len_trim());
      const std::size_t len = static_cast<std::size_t>(a.strlength);
      seg1 = a.line.sub(1, len - 12);
      seg1_len = a.strlength - 12;
      seg2 = a.line.sub(len - 11, len - 3);
      seg3 = a.line.sub(len - 3, len);
      seg3_len = 4;
      names.name(j, i, a.line.sub(1, len), len);
    }
    if (current_year && n > 0)
      names.name(n + 1, i, dated(a.cday.view()), static_cast<std::size_t>(a.strlength));
  }
  a.nsets = n + (current_year && n > 0 ? 1 : 0);

  io.print(rt::list_line() << "From the cfg file:");
  io.print(rt::list_line() << "\"" << seg1.sub(1, static_cast<std::size_t>(std::max(0, seg1_len)))
                           << "\"");
  io.print(rt::list_line() << "\"" << seg2.sub(1, 8) << "\"");
  io.print(rt::list_line() << "\"" << seg3.sub(1, static_cast<std::size_t>(seg3_len)) << "\"");

  io.print(rt::list_line() << "Added file names:");
  if (a.month_now > 1 && current_year && n > 0) {
    for (int i = 1; i <= a.nsta; ++i) {
      for (int m = 1; m <= a.month_now - 1; ++m) {
        std::string date;
        rt::put_i(date, start_year, 4, 4);
        rt::put_i(date, m + 1, 2, 2);
        date.append("01");
        names.name(a.nsets + m, i, dated(date), static_cast<std::size_t>(a.strlength));
      }
    }
    io.print(rt::list_line() << a.nsets << " sets of files from cfg");
    a.nsets += a.month_now - 1;
    io.print(rt::list_line() << static_cast<std::int32_t>(a.month_now - 1)
                             << " set(s) of files added");
  }
}

}  // namespace rillex
