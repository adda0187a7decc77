// Reading HYDAT: the file is opened read-only, its layout checked before
// anything is read, the stations looked up in STATIONS (and STN_REGULATION)
// and every daily flow the table's stations need gathered in one pass over
// DLY_FLOWS (HYDAT files may come without indexes, so one query per station
// would scan the table once per station; a file whose rows are not grouped by
// station takes one more pass, for all the stations concerned at once).
#include "hydat.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "EF_ParseUtilities.h"
#include "calendar.h"
#include "runtime/channels.h"

namespace report {

namespace {

constexpr int flow_days = 31;  // FLOW1 .. FLOW31

struct close_db {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct finalize_statement {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using database = std::unique_ptr<sqlite3, close_db>;
using statement = std::unique_ptr<sqlite3_stmt, finalize_statement>;

[[noreturn]] void refuse(const std::string& path, const std::string& what) {
  throw load_error{path + ": " + what + "; no report written"};
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

std::string trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string column_text(sqlite3_stmt* s, int i) {
  const unsigned char* p = sqlite3_column_text(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

class hydat_file {
 public:
  explicit hydat_file(const std::string& path) : path_(path) {
    const std::string native = rt::native_path(path);
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::u8path(native), ec);
    if (!std::filesystem::exists(status)) refuse(path, "no such HYDAT file");
    if (std::filesystem::is_directory(status)) refuse(path, "a folder, not a HYDAT file");
    sqlite3* db = nullptr;
    // One thread reads: no locking on every column read.
    const int rc =
        sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK)
      refuse(path, std::string("cannot be opened (") +
                       (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")");
  }

  statement prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail();
    return statement(s);
  }

  // A function of this connection's queries, called with data.
  void function(const char* name, int arguments, void (*f)(sqlite3_context*, int, sqlite3_value**),
                void* data) {
    if (sqlite3_create_function(db_.get(), name, arguments, SQLITE_UTF8, data, f, nullptr,
                                nullptr) != SQLITE_OK)
      fail();
  }

  // Steps a statement: true with a row, false at the end.
  bool step(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail();
    return false;
  }

  // The columns of a table in upper case; empty when there is no such table.
  std::set<std::string> columns(const std::string& table) {
    statement s = prepare("PRAGMA table_info(\"" + table + "\")");
    std::set<std::string> names;
    while (step(s.get())) names.insert(upper(column_text(s.get(), 1)));
    return names;
  }

  // The table exists with every column named; refused otherwise.
  void require(const std::string& table, const std::vector<std::string>& needed) {
    const std::set<std::string> have = columns(table);
    if (have.empty())
      refuse(path_, "not a HYDAT file: it has no table " + table +
                        " (HYDAT's daily flows are in DLY_FLOWS, its stations in STATIONS)");
    std::string missing;
    for (const std::string& c : needed)
      if (!have.count(c)) missing += (missing.empty() ? "" : ", ") + c;
    if (!missing.empty())
      refuse(path_, "not in HYDAT's layout: its table " + table + " has no column " + missing);
  }

 private:
  [[noreturn]] void fail() {
    const int code = sqlite3_errcode(db_.get());
    if (code == SQLITE_NOTADB) refuse(path_, "not an SQLite database, so not a HYDAT file");
    refuse(path_, std::string("cannot be read (") + sqlite3_errmsg(db_.get()) + ")");
  }

  std::string path_;
  database db_;
};

std::string version_of(hydat_file& f) {
  const std::set<std::string> cols = f.columns("VERSION");
  if (!cols.count("VERSION")) return {};
  statement s = f.prepare(cols.count("DATE") ? "SELECT Version, Date FROM VERSION LIMIT 1"
                                             : "SELECT Version, NULL FROM VERSION LIMIT 1");
  if (!f.step(s.get())) return {};
  std::string v = trimmed(column_text(s.get(), 0));
  const std::string date = trimmed(column_text(s.get(), 1));
  if (!date.empty()) v += (v.empty() ? "of " : " of ") + date;
  return v;
}

using tarnbeck::days_in_month;

}  // namespace

int calendar_index(int month, int day) {
  static constexpr int first[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  return first[month - 1] + day - 1;
}

int calendar_index_of_day(std::int64_t day) {
  std::int32_t y = 0, m = 0, d = 0;
  tarnbeck::GDate(static_cast<std::int32_t>(tarnbeck::JDate(1970, 1, 1) + day), y, m, d);
  return calendar_index(m, d);
}

namespace {

template <typename T>
double quantile_of(const std::vector<T>& sorted, double p) {
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  const double a = sorted[lo], b = sorted[lo + 1];
  return a + (h - static_cast<double>(lo)) * (b - a);
}

template <typename T>
std::optional<day_statistics> statistics_in_place(std::vector<T>& values, int years,
                                                  int min_years) {
  if (years < min_years || values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  day_statistics d;
  d.min = values.front();
  d.p10 = quantile_of(values, 0.10);
  d.p25 = quantile_of(values, 0.25);
  d.median = quantile_of(values, 0.50);
  d.p75 = quantile_of(values, 0.75);
  d.p90 = quantile_of(values, 0.90);
  d.max = values.back();
  d.years = years;
  return d;
}

}  // namespace

double quantile(const std::vector<double>& sorted, double p) {
  return quantile_of(sorted, p);
}

std::optional<day_statistics> statistics_of(std::vector<double>& values, int years, int min_years) {
  return statistics_in_place(values, years, min_years);
}

const calendar_day* hydat_station::on(int calendar) const {
  const auto it = std::lower_bound(days.begin(), days.end(), calendar,
                                   [](const calendar_day& e, int c) { return e.calendar < c; });
  return it != days.end() && it->calendar == calendar ? &*it : nullptr;
}

const day_statistics* hydat_station::day(int calendar) const {
  const calendar_day* d = on(calendar);
  return d && d->stats ? &*d->stats : nullptr;
}

std::string hydat_key(std::string_view column_name) {
  return trimmed(column_name.substr(0, std::min<std::size_t>(7, column_name.size())));
}

namespace {

// ---- the steps of load_hydat -----------------------------------------------

void check_layout(hydat_file& f) {
  std::vector<std::string> flow_columns = {"STATION_NUMBER", "YEAR", "MONTH"};
  for (int d = 1; d <= flow_days; ++d) flow_columns.push_back("FLOW" + std::to_string(d));
  f.require("DLY_FLOWS", flow_columns);
  f.require("STATIONS", {"STATION_NUMBER", "STATION_NAME", "DRAINAGE_AREA_GROSS"});
}

// Each station number once, however many columns stand for it.
struct station_index {
  std::unordered_map<std::string, int> index;
  std::vector<std::string> numbers;
  std::vector<int> of_column;  // column -> station
  // The station of a number as DLY_FLOWS writes it, or -1. The rows of one
  // station come together, so the last number is remembered.
  int find(const unsigned char* p, int bytes) {
    const std::string_view n(reinterpret_cast<const char*>(p), static_cast<std::size_t>(bytes));
    if (n == last_) return last_index_;
    last_.assign(n);
    const auto it = index.find(
        !n.empty() && (n.front() == ' ' || n.back() == ' ') ? trimmed(n) : std::string(n));
    last_index_ = it == index.end() ? -1 : it->second;
    return last_index_;
  }

 private:
  std::string last_ = std::string(1, '\0');
  int last_index_ = -1;
};

station_index index_stations(const std::vector<std::string>& column_names) {
  station_index ix;
  for (const std::string& name : column_names) {
    const std::string key = hydat_key(name);
    auto [it, added] = ix.index.emplace(key, static_cast<int>(ix.numbers.size()));
    if (added) ix.numbers.push_back(key);
    ix.of_column.push_back(it->second);
  }
  return ix;
}

void read_stations(hydat_file& f, station_index& ix, std::vector<hydat_station>& st) {
  statement s = f.prepare("SELECT STATION_NUMBER, STATION_NAME, DRAINAGE_AREA_GROSS FROM STATIONS");
  while (f.step(s.get())) {
    const auto it = ix.index.find(trimmed(column_text(s.get(), 0)));
    if (it == ix.index.end()) continue;
    hydat_station& x = st[static_cast<std::size_t>(it->second)];
    x.listed = true;
    x.name = trimmed(column_text(s.get(), 1));
    if (sqlite3_column_type(s.get(), 2) != SQLITE_NULL) x.area = sqlite3_column_double(s.get(), 2);
  }
}

std::optional<int> year_of(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int(s, i);
}

// STN_REGULATION, when the file has it (not every copy of HYDAT does).
void read_regulation(hydat_file& f, station_index& ix, std::vector<hydat_station>& st) {
  const std::set<std::string> cols = f.columns("STN_REGULATION");
  for (const char* c : {"STATION_NUMBER", "YEAR_FROM", "YEAR_TO", "REGULATED"})
    if (!cols.count(c)) return;
  statement s =
      f.prepare("SELECT STATION_NUMBER, YEAR_FROM, YEAR_TO, REGULATED FROM STN_REGULATION");
  while (f.step(s.get())) {
    const auto it = ix.index.find(trimmed(column_text(s.get(), 0)));
    if (it == ix.index.end() || sqlite3_column_type(s.get(), 3) == SQLITE_NULL) continue;
    regulation r;
    r.regulated = sqlite3_column_int(s.get(), 3) != 0;
    r.from = year_of(s.get(), 1);
    r.to = year_of(s.get(), 2);
    st[static_cast<std::size_t>(it->second)].regulated = r;
  }
}

// What the pass over DLY_FLOWS gathers: the calendar days asked for, each
// with a slot of values per station, and the months whose rows are read.
struct day_slots {
  std::array<int, calendar_days> slot;  // -1: not asked for
  int count = 0;
  std::array<bool, 13> month{};
  int ice_day = -1;  // the calendar day whose symbols are read
};

day_slots slots_for(const std::array<bool, calendar_days>& wanted, int ice_day) {
  day_slots d;
  for (int c = 0; c < calendar_days; ++c) d.slot[c] = wanted[c] ? d.count++ : -1;
  for (int m = 1; m <= 12; ++m)
    for (int day = 1; day <= days_in_month(2000, m); ++day)
      d.month[m] = d.month[m] || wanted[calendar_index(m, day)];
  d.ice_day = ice_day >= 0 && wanted[ice_day] ? ice_day : -1;
  return d;
}

// The values of one calendar day of one station while its rows are read.
struct day_values {
  std::vector<float> values;  // single precision: HYDAT's flows have a few digits
  // HYDAT has one row per station, year and month: the rows that gave a value
  // are the years (29 February takes two values from a row of a leap year).
  int years = 0;
  std::int64_t last_row = -1;
  int ice = 0;
};

calendar_day day_record(int calendar, day_values& v, int min_years) {
  calendar_day d;
  d.calendar = calendar;
  d.values = static_cast<int>(v.values.size());
  d.ice = v.ice;
  d.years = v.years;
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

// The pass over DLY_FLOWS. SQLite decodes every column of a row it returns,
// so only the rows of the months the report shows come back whole. The
// others only give the years of the station's record: the query's condition
// asks a function of ours whether a row's year is new to its station, and
// only then whether the row holds a flow, so that their flows stay
// undecoded (HYDAT's rows of a station come year after year).
// HYDAT holds its rows station after station: a station's days are made, and
// its values let go, when the next station begins, so that memory holds one
// station's values at a time. A station whose rows come back later (a file
// in another order) is gathered again, with every other such station, in one
// more pass.
class flow_pass {
 public:
  flow_pass(hydat_file& f, station_index& ix, const day_slots& slots, int min_years,
            std::vector<hydat_station>& out)
      : f_(f),
        ix_(ix),
        slots_(slots),
        min_years_(min_years),
        out_(out),
        values_(ix.numbers.size() * static_cast<std::size_t>(slots.count)),
        state_(ix.numbers.size(), unseen) {}

  void run() {
    f_.function("rillex_new_year", 2, &new_year, this);
    f_.function("rillex_note_year", 2, &note_year, this);
    const std::string sql = query();
    pass(sql, true);
    if (std::count(state_.begin(), state_.end(), again) == 0) return;
    for (std::size_t i = 0; i < state_.size(); ++i)
      if (state_[i] == again)
        for (int k = 0; k < slots_.count; ++k) values_of(i, k) = day_values();
    pass(sql, false);
    for (std::size_t i = 0; i < state_.size(); ++i)
      if (state_[i] == again) finish(i);
  }

 private:
  enum : char { unseen, gathering, done, again };

  std::string query() {
    const std::set<std::string> cols = f_.columns("DLY_FLOWS");
    auto symbol = [&](int day) {
      const std::string c = "FLOW_SYMBOL" + std::to_string(day);
      return cols.count(c) ? c : std::string("NULL");
    };
    std::string sql = "SELECT STATION_NUMBER, YEAR, MONTH";
    for (int d = 1; d <= flow_days; ++d) sql += ", FLOW" + std::to_string(d);
    // The symbols of the day of the class (and of 28 February, pooled into 29).
    int day = 1;
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= days_in_month(2000, m); ++d)
        if (calendar_index(m, d) == slots_.ice_day) day = d;
    sql += ", " + symbol(day) + ", " + symbol(28);
    std::string months;
    for (int m = 1; m <= 12; ++m)
      if (slots_.month[m]) months += (months.empty() ? "" : ", ") + std::to_string(m);
    sql += " FROM DLY_FLOWS WHERE MONTH IN (" + months +
           ") OR (rillex_new_year(STATION_NUMBER, YEAR) AND MONTH BETWEEN 1 AND 12 AND " +
           holds_a_flow() + " AND rillex_note_year(STATION_NUMBER, YEAR))";
    return sql;
  }

  // The table's station of a row, or -1.
  int station_of(sqlite3_value* number) {
    const unsigned char* p = sqlite3_value_text(number);
    return p ? ix_.find(p, sqlite3_value_bytes(number)) : -1;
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

  day_values& values_of(std::size_t i, int k) {
    return values_[i * static_cast<std::size_t>(slots_.count) + static_cast<std::size_t>(k)];
  }

  void pass(const std::string& sql, bool first) {
    first_pass_ = first;
    current_ = ix_.numbers.size();
    statement s = f_.prepare(sql);
    while (f_.step(s.get())) row(s.get());
    if (first && current_ < ix_.numbers.size() && state_[current_] == gathering) finish(current_);
  }

  // A new station in the first pass: the one before is complete.
  void begin(std::size_t i) {
    if (current_ < ix_.numbers.size() && state_[current_] == gathering) finish(current_);
    current_ = i;
    if (state_[i] == unseen) state_[i] = gathering;
    if (state_[i] == done) state_[i] = again;
  }

  void row(sqlite3_stmt* st) {
    const unsigned char* p = sqlite3_column_text(st, 0);
    const int found = p ? ix_.find(p, sqlite3_column_bytes(st, 0)) : -1;
    if (found < 0) return;
    const std::size_t i = static_cast<std::size_t>(found);
    if (first_pass_ && i != current_) begin(i);
    const int year = sqlite3_column_int(st, 1);
    const int month = sqlite3_column_int(st, 2);
    const bool gather = state_[i] == (first_pass_ ? gathering : again);
    // Days past the end of the month and negative flows are not values.
    const int n = days_in_month(year, month);
    const int first = calendar_index(month, 1);
    bool any = false;
    ++row_;
    for (int d = 1; d <= n; ++d) {
      const int c = first + d - 1;
      const bool want = gather && (slots_.slot[static_cast<std::size_t>(c)] >= 0 ||
                                   (c == feb28 && slots_.slot[feb29] >= 0));
      // Read only for the statistics, or to learn that the row holds a flow.
      if (!want && (any || !first_pass_)) continue;
      const double v = sqlite3_column_double(st, 2 + d);
      if (!is_flow(v) || (v == 0 && sqlite3_column_type(st, 2 + d) == SQLITE_NULL)) continue;
      any = true;
      if (!want) continue;
      add(i, c, v, st, 34);
      if (c == feb28) add(i, feb29, v, st, 35);
    }
    if (any && first_pass_) note_year(found, year);
  }

  void add(std::size_t i, int c, double v, sqlite3_stmt* st, int symbol_column) {
    const int k = slots_.slot[static_cast<std::size_t>(c)];
    if (k < 0) return;
    day_values& dv = values_of(i, k);
    dv.values.push_back(static_cast<float>(v));
    if (dv.last_row != row_) {
      dv.last_row = row_;
      ++dv.years;
    }
    if (c == slots_.ice_day) {
      const unsigned char* s = sqlite3_column_text(st, symbol_column);
      dv.ice += s && s[0] == 'B';
    }
  }

  void finish(std::size_t i) {
    std::vector<calendar_day>& days = out_[i].days;
    days.clear();
    for (int c = 0; c < calendar_days; ++c) {
      const int k = slots_.slot[static_cast<std::size_t>(c)];
      if (k >= 0 && !values_of(i, k).values.empty())
        days.push_back(day_record(c, values_of(i, k), min_years_));
    }
    if (state_[i] == gathering) state_[i] = done;
  }

  hydat_file& f_;
  station_index& ix_;
  const day_slots& slots_;
  int min_years_;
  std::vector<hydat_station>& out_;
  std::vector<day_values> values_;
  std::vector<char> state_;
  std::size_t current_ = 0;
  std::int64_t row_ = 0;  // rows read, to count each row's year once
  bool first_pass_ = true;
};

// One station per column of the table, in its order; the last column of a
// station takes its record, the others a copy.
std::vector<hydat_station> by_column(std::vector<hydat_station>& st, const station_index& ix) {
  std::vector<std::size_t> last_column(st.size());
  for (std::size_t j = 0; j < ix.of_column.size(); ++j)
    last_column[static_cast<std::size_t>(ix.of_column[j])] = j;
  std::vector<hydat_station> out(ix.of_column.size());
  for (std::size_t j = 0; j < out.size(); ++j) {
    const std::size_t i = static_cast<std::size_t>(ix.of_column[j]);
    out[j] = last_column[i] == j ? std::move(st[i]) : st[i];
  }
  return out;
}

}  // namespace

hydat_record load_hydat(const std::string& path, const std::vector<std::string>& column_names,
                        const std::array<bool, calendar_days>& wanted, int ice_day, int min_years) {
  hydat_file f(path);
  check_layout(f);
  hydat_record h;
  h.file = path;
  h.version = version_of(f);
  h.min_years = min_years;
  station_index ix = index_stations(column_names);
  std::vector<hydat_station> st(ix.numbers.size());
  for (std::size_t i = 0; i < st.size(); ++i) st[i].number = ix.numbers[i];
  read_stations(f, ix, st);
  read_regulation(f, ix, st);
  const day_slots slots = slots_for(wanted, ice_day);
  flow_pass(f, ix, slots, min_years, st).run();
  h.stations = by_column(st, ix);
  return h;
}

}  // namespace report
