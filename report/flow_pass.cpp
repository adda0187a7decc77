// The pass over DLY_FLOWS (see flow_pass.h).
#include "flow_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "flow_parts.h"
#include "statistics.h"

namespace report {

namespace {

constexpr int flow_days = 31;  // FLOW1 .. FLOW31

}  // namespace

void check_flow_layout(hydat_file& f) {
  std::vector<std::string> flow_columns = {"STATION_NUMBER", "YEAR", "MONTH"};
  for (int d = 1; d <= flow_days; ++d) flow_columns.push_back("FLOW" + std::to_string(d));
  f.require("DLY_FLOWS", flow_columns);
}

day_slots slots_for(const std::array<bool, calendar_days>& wanted, int class_day) {
  day_slots d;
  for (int c = 0; c < calendar_days; ++c) d.slot[c] = wanted[c] ? d.count++ : -1;
  d.ice_days = ice_window_days(wanted);
  for (int m = 1; m <= 12; ++m)
    for (int day = 1; day <= days_in_month(2000, m); ++day) {
      const int c = calendar_index(m, day);
      d.month[m] = d.month[m] || wanted[c] || d.ice_days[day_of_365(c)];
    }
  d.class_day = class_day >= 0 && wanted[class_day] ? class_day : -1;
  return d;
}

namespace {

// The values of one calendar day of one station while its rows are read.
struct day_values {
  std::vector<float> values;  // single precision: HYDAT's flows have a few digits
  // HYDAT has one row per station, year and month: the rows that gave a value
  // are the years (29 February takes two values from a row of a leap year).
  int years = 0;
  int years_before = 0;  // of them, years before the station's regulation began
  std::int64_t last_row = -1;
  float low = 0, high = 0;  // the record low and high, and their (first) years
  int low_year = 0, high_year = 0;
};

// keep: the class's day, whose flows are kept in order.
calendar_day day_record(int calendar, day_values& v, int min_years, bool keep) {
  calendar_day d;
  d.calendar = calendar;
  d.values = static_cast<int>(v.values.size());
  d.years = v.years;
  d.years_before_regulation = v.years_before;
  d.min_year = v.low_year;
  d.max_year = v.high_year;
  if (keep) {
    std::sort(v.values.begin(), v.values.end());
    d.sorted = v.values;
  }
  d.stats = statistics_in_place(v.values, d.years, min_years);
  v = day_values();
  return d;
}

bool is_flow(double v) {
  return v >= 0 && std::isfinite(v);
}

// The SQL test that a row holds a valid flow on a day of its month: HYDAT's
// rows have 31 flows whatever the month's length.
std::string holds_a_flow() {
  std::string any;
  for (int d = 1; d <= flow_days; ++d) {
    std::string t = "FLOW" + std::to_string(d) + " BETWEEN 0 AND 1e308";
    if (d == 29) t += " AND (MONTH <> 2 OR (YEAR % 4 = 0 AND (YEAR % 100 <> 0 OR YEAR % 400 = 0)))";
    if (d == 30) t += " AND MONTH <> 2";
    if (d == 31) t += " AND MONTH IN (1, 3, 5, 7, 8, 10, 12)";
    any += (d > 1 ? " OR (" : "(") + t + ")";
  }
  return "(" + any + ")";
}

// The pass over DLY_FLOWS. SQLite decodes every column a query names, and
// what it costs is the columns decoded: the scan hands each row of a month
// the report shows, with the flows of just the days read in that month (and
// their symbols), to a function of ours inside the query, so that no row is
// returned and no other column decoded. The rows of the other months only
// give the years of the station's record: the query asks a function of ours
// whether a row's year is new to its station, and only then whether the row
// holds a flow, so that their flows stay undecoded (HYDAT's rows of a station
// come year after year).
// HYDAT holds its rows station after station: a station's days are made, and
// its values let go, when the next station begins, so that memory holds one
// station's values at a time. A station whose rows come back later (a file
// in another order), or that has rows in two parts of the table read side by
// side, is gathered again, with every other such station, in one more pass.
class flow_pass {
 public:
  // range: the rows of DLY_FLOWS by rowid; none: all of them.
  flow_pass(hydat_file& f, station_index& ix, const day_slots& slots, int min_years,
            std::vector<hydat_station>& out, std::optional<rowid_range> range)
      : f_(f),
        ix_(ix),
        slots_(slots),
        min_years_(min_years),
        out_(out),
        range_(range),
        values_(ix.numbers.size()),
        ice_(ix.numbers.size()),
        regulated_from_(ix.numbers.size(), 0),
        state_(ix.numbers.size(), unseen) {
    for (std::size_t i = 0; i < out.size(); ++i)
      if (const auto& r = out[i].regulated; r && r->regulated && r->from)
        regulated_from_[i] = *r->from;
    f_.function("rillex_new_year", 2, &new_year, this);
    f_.function("rillex_note_year", 2, &note_year, this);
    f_.function("rillex_ours", 1, &ours, this);
    f_.function("rillex_row", -1, &row, this);
    plan_days();
  }

  // The pass over the rows of the range: the years of record of every
  // station, and the days of each station whose rows came together.
  void first_pass() {
    pass(query(range_), true);
    if (current_ < ix_.numbers.size() && state_[current_] == gathering) finish(current_);
  }

  // What the pass over another range of the table found. A station with
  // rows in both is gathered again.
  void absorb(flow_pass& other) {
    for (std::size_t i = 0; i < state_.size(); ++i) {
      hydat_station& s = out_[i];
      const hydat_station& o = other.out_[i];
      if (o.has_flows) {
        if (!s.has_flows || o.first_year < s.first_year) s.first_year = o.first_year;
        if (!s.has_flows || o.last_year > s.last_year) s.last_year = o.last_year;
        s.has_flows = true;
      }
      if (other.state_[i] == unseen) continue;
      if (state_[i] == unseen) {
        state_[i] = other.state_[i];
        s.days = std::move(other.out_[i].days);
        s.ice_season = o.ice_season;
      } else {
        state_[i] = again;
      }
    }
  }

  // The stations whose rows came apart (a file in another order, or rows
  // on both sides of a range's end), gathered from the whole table at once.
  void gather_again() {
    if (std::count(state_.begin(), state_.end(), again) == 0) return;
    for (std::size_t i = 0; i < state_.size(); ++i)
      if (state_[i] == again) {
        values_[i].assign(static_cast<std::size_t>(slots_.count), day_values());
        ice_[i] = ice_counts();
      }
    pass(query(std::nullopt), false);
    for (std::size_t i = 0; i < state_.size(); ++i)
      if (state_[i] == again) finish(i);
  }

 private:
  enum : char { unseen, gathering, done, again };

  // Whether a row of a month is read on one of its days: for the statistics
  // (29 February takes 28 February's flows too) or for the ice seasons.
  bool wanted(int month, int day) const {
    const std::size_t c = static_cast<std::size_t>(calendar_index(month, day));
    return slots_.slot[c] >= 0 || (c == feb28 && slots_.slot[feb29] >= 0);
  }
  bool for_ice(int month, int day) const {
    return slots_.ice_days[static_cast<std::size_t>(day_of_365(calendar_index(month, day)))];
  }

  // The days of each month whose flows are read, in order, and the place of
  // the symbol of each among the arguments of rillex_row.
  void plan_days() {
    for (int m = 1; m <= 12; ++m) {
      int symbols = 0;
      for (int d = 1; slots_.month[m] && d <= days_in_month(2000, m); ++d)
        if (wanted(m, d) || for_ice(m, d))
          read_[m].push_back({d, wanted(m, d), for_ice(m, d), for_ice(m, d) ? symbols++ : -1});
    }
  }

  // The query. A row of a month the report shows goes, when it is of one of
  // the table's stations, to rillex_row with its year, whether it gives its
  // station a new year of record, the flows of the days read (of that month
  // alone) and their symbols (B: ice conditions, for the ice seasons). A row
  // of any other month only gives the years of the record. No row comes back.
  // CASE WHEN chooses what is evaluated: a value of AND evaluates both sides.
  std::string query(std::optional<rowid_range> range) {
    const std::set<std::string> cols = f_.columns("DLY_FLOWS");
    const std::string new_year_with_a_flow =
        "rillex_new_year(STATION_NUMBER, YEAR) AND MONTH BETWEEN 1 AND 12 AND " + holds_a_flow();
    std::string sql = "SELECT 0 FROM DLY_FLOWS WHERE ";
    if (range)
      sql += "rowid BETWEEN " + std::to_string(range->first) + " AND " +
             std::to_string(range->last) + " AND ";
    sql += "CASE MONTH";
    for (int m = 1; m <= 12; ++m) {
      if (read_[m].empty()) continue;
      sql += " WHEN " + std::to_string(m) +
             " THEN CASE WHEN rillex_ours(STATION_NUMBER) THEN rillex_row(YEAR, " +
             std::to_string(m) + ", CASE WHEN " + new_year_with_a_flow + " THEN 1 ELSE 0 END";
      for (const day_read& r : read_[m]) sql += ", FLOW" + std::to_string(r.day);
      for (const day_read& r : read_[m]) {
        const std::string symbol = "FLOW_SYMBOL" + std::to_string(r.day);
        if (r.symbol >= 0) sql += ", " + (cols.count(symbol) ? symbol : std::string("NULL"));
      }
      sql += ") END";
    }
    return sql + " ELSE CASE WHEN " + new_year_with_a_flow +
           " THEN rillex_note_year(STATION_NUMBER, YEAR) END END";
  }

  // The table's station of a row, or -1.
  int station_of(sqlite3_value* number) {
    const unsigned char* p = sqlite3_value_text(number);
    return p ? ix_.find(p, sqlite3_value_bytes(number)) : -1;
  }

  // Whether a row is of one of the table's stations, which rillex_row takes.
  static void ours(sqlite3_context* c, int, sqlite3_value** v) {
    auto* self = static_cast<flow_pass*>(sqlite3_user_data(c));
    self->row_station_ = self->station_of(v[0]);
    sqlite3_result_int(c, self->row_station_ >= 0);
  }

  // Whether a year may widen a station's record (first pass only).
  static void new_year(sqlite3_context* c, int, sqlite3_value** v) {
    auto* self = static_cast<flow_pass*>(sqlite3_user_data(c));
    const int i = self->first_pass_ ? self->station_of(v[0]) : -1;
    const hydat_station* s = i >= 0 ? &self->out_[static_cast<std::size_t>(i)] : nullptr;
    const int year = sqlite3_value_int(v[1]);
    sqlite3_result_int(c, s && (!s->has_flows || year < s->first_year || year > s->last_year));
  }

  // A row that holds a flow: its year is part of the record. The row itself
  // is not wanted.
  static void note_year(sqlite3_context* c, int, sqlite3_value** v) {
    auto* self = static_cast<flow_pass*>(sqlite3_user_data(c));
    const int i = self->station_of(v[0]);
    if (i >= 0) self->note_year(i, sqlite3_value_int(v[1]));
    sqlite3_result_int(c, 0);
  }

  void note_year(int i, int year) {
    hydat_station& s = out_[static_cast<std::size_t>(i)];
    if (!s.has_flows || year < s.first_year) s.first_year = year;
    if (!s.has_flows || year > s.last_year) s.last_year = year;
    s.has_flows = true;
  }

  void pass(const std::string& sql, bool first) {
    first_pass_ = first;
    current_ = ix_.numbers.size();
    statement s = f_.prepare(sql);
    try {
      while (f_.step(s.get())) {
      }
    } catch (...) {
      if (failure_) std::rethrow_exception(failure_);
      throw;
    }
  }

  // A new station in the first pass: the one before is complete.
  void begin(std::size_t i) {
    if (current_ < ix_.numbers.size() && state_[current_] == gathering) finish(current_);
    current_ = i;
    if (state_[i] == unseen) {
      state_[i] = gathering;
      values_[i].resize(static_cast<std::size_t>(slots_.count));
    }
    if (state_[i] == done) state_[i] = again;
  }

  // rillex_row(YEAR, month, new year of record with a flow, flows, symbols):
  // a row of the station rillex_ours found. Nothing thrown leaves SQLite.
  static void row(sqlite3_context* c, int, sqlite3_value** v) {
    auto* self = static_cast<flow_pass*>(sqlite3_user_data(c));
    try {
      self->row(static_cast<std::size_t>(self->row_station_), v);
      sqlite3_result_int(c, 0);
    } catch (...) {
      self->failure_ = std::current_exception();
      sqlite3_result_error(c, "the flows could not be gathered", -1);
    }
  }

  void row(std::size_t i, sqlite3_value** v) {
    if (first_pass_ && i != current_) begin(i);
    const int year = sqlite3_value_int(v[0]);
    const int month = sqlite3_value_int(v[1]);
    // Years before counted_from (--since-regulation) are part of the record
    // only, not of the statistics or the ice seasons.
    const bool gather =
        state_[i] == (first_pass_ ? gathering : again) && year >= out_[i].counted_from;
    // Days past the end of the month and negative flows are not values.
    const int n = days_in_month(year, month);
    const int first = calendar_index(month, 1);
    ++row_;
    const std::vector<day_read>& days = read_[static_cast<std::size_t>(month)];
    sqlite3_value** flows = v + 3;
    sqlite3_value** symbols = flows + days.size();
    for (std::size_t k = 0; gather && k < days.size() && days[k].day <= n; ++k) {
      const int c = first + days[k].day - 1;
      const double f = sqlite3_value_double(flows[k]);
      if (!is_flow(f) || (f == 0 && sqlite3_value_type(flows[k]) == SQLITE_NULL)) continue;
      if (days[k].ice) count_ice(i, c, symbols[days[k].symbol]);
      if (!days[k].want) continue;
      add(i, c, f, year);
      if (c == feb28) add(i, feb29, f, year);
    }
    // A row that holds a flow on any of its days gives a year of record.
    if (first_pass_ && sqlite3_value_int(v[2])) note_year(static_cast<int>(i), year);
  }

  void count_ice(std::size_t i, int c, sqlite3_value* symbol) {
    const std::size_t d = static_cast<std::size_t>(day_of_365(c));
    ++ice_[i].flows[d];
    const unsigned char* s = sqlite3_value_text(symbol);
    ice_[i].ice[d] += s && s[0] == 'B';
  }

  void add(std::size_t i, int c, double v, int year) {
    const int k = slots_.slot[static_cast<std::size_t>(c)];
    if (k < 0) return;
    day_values& dv = values_[i][static_cast<std::size_t>(k)];
    const float f = static_cast<float>(v);
    dv.values.push_back(f);
    if (dv.last_row != row_) {
      dv.last_row = row_;
      ++dv.years;
      dv.years_before += year < regulated_from_[i];
    }
    if (dv.values.size() == 1 || f < dv.low || (f == dv.low && year < dv.low_year)) {
      dv.low = f;
      dv.low_year = year;
    }
    if (dv.values.size() == 1 || f > dv.high || (f == dv.high && year < dv.high_year)) {
      dv.high = f;
      dv.high_year = year;
    }
  }

  void finish(std::size_t i) {
    std::vector<calendar_day>& days = out_[i].days;
    days.clear();
    for (int c = 0; c < calendar_days; ++c) {
      const int k = slots_.slot[static_cast<std::size_t>(c)];
      if (k < 0) continue;
      day_values& v = values_[i][static_cast<std::size_t>(k)];
      if (!v.values.empty()) days.push_back(day_record(c, v, min_years_, c == slots_.class_day));
      out_[i].ice_season[static_cast<std::size_t>(c)] = in_ice_season(ice_[i], c);
    }
    std::vector<day_values>().swap(values_[i]);
    if (state_[i] == gathering) state_[i] = done;
  }

  hydat_file& f_;
  station_index& ix_;
  const day_slots& slots_;
  int min_years_;
  std::vector<hydat_station>& out_;
  std::optional<rowid_range> range_;
  std::vector<std::vector<day_values>> values_;  // by station, then slot, while gathered
  std::vector<ice_counts> ice_;
  std::vector<int> regulated_from_;  // the first year of a station's regulation, 0: none
  std::vector<char> state_;
  std::size_t current_ = 0;
  std::int64_t row_ = 0;  // rows read, to count each row's year once
  bool first_pass_ = true;
  int row_station_ = -1;        // the station of the row at hand (rillex_ours)
  std::exception_ptr failure_;  // what stopped the pass inside a function of ours
  struct day_read {
    int day;
    bool want, ice;  // for the statistics, for the ice seasons
    int symbol;      // the place of its symbol among the row's symbols, -1: none
  };
  std::array<std::vector<day_read>, 13> read_;  // by month
};

}  // namespace

void read_flows(hydat_file& f, station_index& ix, const day_slots& slots, int min_years,
                std::vector<hydat_station>& st, int parts) {
  const bool any_size = parts > 0;
  if (parts <= 0) parts = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  const std::vector<rowid_range> ranges =
      parts > 1 ? parts_of(f, parts, any_size) : std::vector<rowid_range>();
  if (ranges.size() < 2) {
    flow_pass all(f, ix, slots, min_years, st, std::nullopt);
    all.first_pass();
    all.gather_again();
    return;
  }
  // Each further part on a connection and a thread of its own, with its own
  // copy of the stations; this thread takes the first.
  struct part {
    hydat_file file;
    station_index ix;
    std::vector<hydat_station> st;
    std::optional<flow_pass> pass;
    std::exception_ptr failure;
  };
  std::vector<std::unique_ptr<part>> others;
  for (std::size_t k = 1; k < ranges.size(); ++k)
    others.push_back(std::make_unique<part>(part{hydat_file(f.path()), ix, st, {}, {}}));
  flow_pass first(f, ix, slots, min_years, st, ranges[0]);
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < others.size(); ++k)
      threads.emplace_back([&, k] {
        part& p = *others[k];
        try {
          p.pass.emplace(p.file, p.ix, slots, min_years, p.st, ranges[k + 1]);
          p.pass->first_pass();
        } catch (...) {
          p.failure = std::current_exception();
        }
      });
    first.first_pass();
  }
  for (const auto& p : others)
    if (p->failure) std::rethrow_exception(p->failure);
  for (const auto& p : others) first.absorb(*p->pass);
  first.gather_again();
}

}  // namespace report
