// The yearly fill: when the yearly-fill configuration "<year>_PCdlyflw.cfg"
// exists, the whole year of the stations it lists is replaced by the flows of
// the yearly flow file it names.
#include <string>
#include <vector>

#include "driver.h"
#include "runtime/edit.h"
#include "runtime/fixed_read.h"

namespace rillex {

namespace {

constexpr int max_fill_stations = 10;

// The flows of the yearly flow file, (hour, listed station), hour after hour.
struct yearly_flows {
  std::vector<float> v;
  float& operator()(int k, int e) {
    return v[static_cast<std::size_t>((k - 1) * max_fill_stations + (e - 1))];
  }
};

struct yearly_fill {
  yearly_fill(rt::context& io, tarnbeck::area_tarnbeck& a, rt::text<20>& junk)
      : io(io), a(a), junk(junk) {}

  rt::context& io;
  tarnbeck::area_tarnbeck& a;
  rt::text<20>& junk;
  std::string cfg;  // the configuration's name
  std::int32_t nfill = 0;
  rt::text<128> outputfilename;

  void read_configuration();
  void check_count(const rt::channel& ch);
  bool read_flows(int nhours_year, yearly_flows& flow);
  bool read_flow_line(std::string_view l, int k, yearly_flows& flow, std::string& echo);
};

// Line 1 is passed over; line 2 is shown; line 3 names the flow file (columns
// 13 to 60); then the count of stations and their numbers (into idsta).
void yearly_fill::read_configuration() {
  io.print_raw("");
  io.print(rt::list_line() << "Reading " << a.fln(tarnbeck::yearly_fill_entry).sub(1, 50));
  rt::channel* ch = io.units.open(general_unit, a.fln(tarnbeck::yearly_fill_entry).view(),
                                  rt::open_mode::read, rt::byte_order_mark::pass_over);
  if (!ch) abort_run(cfg + " cannot be opened");
  std::string_view l;
  need_line(*ch, l);  // line 1: ignored
  need_line(*ch, l);
  rt::text<12> label;
  rt::text<48> other;
  label = rt::sub(l, 1, 12);
  other = rt::sub(l, 13, 60);
  io.print(rt::list_line() << label << other);
  need_line(*ch, l);
  junk = rt::sub(l, 1, 12);
  outputfilename = rt::sub(l, 13, 60);
  io.print(rt::list_line() << junk.sub(1, 12) << outputfilename.sub(1, 48));
  auto r = ch->read_items(junk, nfill);
  if (!r) rt::stop_on_read_error(*ch, r);
  io.print(rt::list_line() << junk.sub(1, 8) << nfill);
  check_count(*ch);
  std::vector<rt::item> ids;
  ids.push_back(rt::text_item(junk));
  for (int e = 1; e <= nfill; ++e) ids.push_back(rt::text_item(a.idsta(e)));
  r = ch->read_list(ids);
  if (!r) rt::stop_on_read_error(*ch, r);
  io.units.close(general_unit);
}

void yearly_fill::check_count(const rt::channel& ch) {
  if (nfill < 0 || nfill > max_fill_stations || nfill > a.nsta) {
    abort_run(cfg + " line " + std::to_string(ch.line_number()) + " lists " +
              std::to_string(nfill) + " stations; at most " +
              std::to_string(std::min(max_fill_stations, a.nsta)) +
              " (10, and no more than the station list has) can be filled");
  }
}

// The yearly flow file: a heading, then one line an hour: the date and time
// (16 characters) and a flow (12 columns, 3 implied decimals) per listed
// station, each line echoed to wsc_info.txt. False when the file is absent.
bool yearly_fill::read_flows(int nhours_year, yearly_flows& flow) {
  if (!rt::file_exists(outputfilename.view())) return false;
  io.print_raw("");
  io.print(rt::list_line() << "Reading " << outputfilename.sub(1, 50));
  rt::channel* yf = io.units.open(yearly_flow_unit, outputfilename.view(), rt::open_mode::read,
                                  rt::byte_order_mark::pass_over);
  if (!yf) {
    io.print(rt::list_line() << "Problems opening :" << outputfilename.sub(1, 40));
    rt::stop("Program aborted @ 42");
  }
  std::string_view l;
  need_line(*yf, l);
  io.print(rt::list_line() << "Looking for " << static_cast<std::int32_t>(nhours_year)
                           << " of data");
  flow.v.assign(static_cast<std::size_t>(nhours_year) * max_fill_stations, 0.0f);
  rt::channel* info = io.units.get(info_unit);
  std::string echo;
  for (int k = 1; k <= nhours_year; ++k) {
    if (!yf->read_line(l) || !read_flow_line(l, k, flow, echo)) {
      io.print(rt::list_line() << "Problems reading " << outputfilename.sub(1, 40));
      io.print(rt::list_line() << "at nhours=" << static_cast<std::int32_t>(k));
      rt::stop("program aborted @ 99");
    }
    if (info) info->write_line(echo);
  }
  io.units.close(yearly_flow_unit);
  return true;
}

// Reads the flows of hour k from line l and builds its echo.
bool yearly_fill::read_flow_line(std::string_view l, int k, yearly_flows& flow, std::string& echo) {
  echo.clear();
  rt::text<16> datetime = rt::sub(l, 1, 16);
  echo.append(datetime.view());
  for (int e = 1; e <= nfill; ++e) {
    float& v = flow(k, e);
    std::size_t first = 17 + static_cast<std::size_t>(e - 1) * 12;
    if (!rt::read_fixed_real(rt::sub(l, first, first + 11), 3, v)) return false;
    rt::put_f(echo, v, 12, 3);
  }
  return true;
}

}  // namespace

void driver::fill_years() {
  yearly_fill fill(io, a, junk);
  rt::put_i(fill.cfg, a.year_key, 4, 4);
  fill.cfg += "_PCdlyflw.cfg";
  a.fln(tarnbeck::yearly_fill_entry) = fill.cfg;
  io.print(rt::list_line() << "year_key = " << a.year_key);
  io.print(rt::list_line() << a.fln(tarnbeck::yearly_fill_entry).sub(1, 17));

  yearly_flows flow;
  bool have_flows = false;
  const int nhours_year = a.year_key % 4 == 0 ? 8784 : 8760;
  if (!rt::file_exists(a.fln(tarnbeck::yearly_fill_entry).view())) {
    io.print(rt::list_line() << a.fln(tarnbeck::yearly_fill_entry).sub(1, 72));
    io.print(rt::list_line() << "does not exist - ctrl C to abort");
  } else {
    fill.read_configuration();
    have_flows = fill.read_flows(nhours_year, flow);
  }

  for (int r = 1; r <= a.nsta; ++r) {
    for (int e = 1; e <= fill.nfill; ++e) {
      if (!(a.idsta(e) == a.gname(r))) continue;
      io.print(rt::list_line() << "filling " << static_cast<std::int32_t>(e) << a.idsta(e)
                               << static_cast<std::int32_t>(r) << a.gname(r));
      if (!have_flows) continue;
      for (int k = 1; k <= nhours_year; ++k) a.outarray_temp(k, r) = flow(k, e);
    }
  }
}

}  // namespace rillex
