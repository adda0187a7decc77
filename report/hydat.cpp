// Reading HYDAT: the file is opened read-only, its layout checked before
// anything is read, the stations looked up in STATIONS and every daily flow
// the table's stations need gathered in one pass over DLY_FLOWS (HYDAT files
// may come without indexes, so one query per station would scan the table
// once per station; a file whose rows are not grouped by station takes one
// more pass, for all the stations concerned at once).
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

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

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
std::optional<day_statistics> statistics_in_place(std::vector<T>& values) {
  if (static_cast<int>(values.size()) < hydat_min_years) return std::nullopt;
  std::sort(values.begin(), values.end());
  day_statistics d;
  d.min = values.front();
  d.p10 = quantile_of(values, 0.10);
  d.p25 = quantile_of(values, 0.25);
  d.median = quantile_of(values, 0.50);
  d.p75 = quantile_of(values, 0.75);
  d.p90 = quantile_of(values, 0.90);
  d.max = values.back();
  d.years = static_cast<int>(values.size());
  return d;
}

}  // namespace

double quantile(const std::vector<double>& sorted, double p) {
  return quantile_of(sorted, p);
}

std::optional<day_statistics> statistics_of(std::vector<double>& values) {
  return statistics_in_place(values);
}

const day_statistics* hydat_station::day(int calendar) const {
  const auto it = std::lower_bound(days.begin(), days.end(), calendar,
                                   [](const auto& e, int c) { return e.first < c; });
  return it != days.end() && it->first == calendar ? &it->second : nullptr;
}

std::string hydat_key(std::string_view column_name) {
  return trimmed(column_name.substr(0, std::min<std::size_t>(7, column_name.size())));
}

hydat_record load_hydat(const std::string& path, const std::vector<std::string>& column_names,
                        const std::array<bool, calendar_days>& wanted) {
  hydat_file f(path);
  std::vector<std::string> flow_columns = {"STATION_NUMBER", "YEAR", "MONTH"};
  for (int d = 1; d <= flow_days; ++d) flow_columns.push_back("FLOW" + std::to_string(d));
  f.require("DLY_FLOWS", flow_columns);
  f.require("STATIONS", {"STATION_NUMBER", "STATION_NAME", "DRAINAGE_AREA_GROSS"});

  hydat_record h;
  h.file = path;
  h.version = version_of(f);
  h.stations.resize(column_names.size());

  // Each station number once, however many columns stand for it.
  std::unordered_map<std::string, int> number_index;
  std::vector<std::string> numbers;
  std::vector<int> column_number(column_names.size());
  for (std::size_t j = 0; j < column_names.size(); ++j) {
    const std::string key = hydat_key(column_names[j]);
    auto [it, added] = number_index.emplace(key, static_cast<int>(numbers.size()));
    if (added) numbers.push_back(key);
    column_number[j] = it->second;
  }

  struct found {
    bool listed = false;
    std::string name;
    std::optional<double> area;
    bool has_flows = false;
  };
  std::vector<found> info(numbers.size());
  {
    statement s =
        f.prepare("SELECT STATION_NUMBER, STATION_NAME, DRAINAGE_AREA_GROSS FROM STATIONS");
    while (f.step(s.get())) {
      const auto it = number_index.find(trimmed(column_text(s.get(), 0)));
      if (it == number_index.end()) continue;
      found& x = info[static_cast<std::size_t>(it->second)];
      x.listed = true;
      x.name = trimmed(column_text(s.get(), 1));
      if (sqlite3_column_type(s.get(), 2) != SQLITE_NULL)
        x.area = sqlite3_column_double(s.get(), 2);
    }
  }

  // The values of the calendar days asked for, gathered per station and day.
  std::array<int, calendar_days> slot;
  int slots = 0;
  for (int c = 0; c < calendar_days; ++c) slot[c] = wanted[c] ? slots++ : -1;
  std::array<bool, 13> month_wanted{};
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= days_in_month(2000, m); ++d)
      month_wanted[m] = month_wanted[m] || wanted[calendar_index(m, d)];
  // Kept in single precision (HYDAT's flows have a few significant digits).
  std::vector<std::vector<float>> values(numbers.size() * static_cast<std::size_t>(slots));
  std::vector<std::vector<std::pair<int, day_statistics>>> days(numbers.size());
  // HYDAT holds its rows station after station: a station's statistics are
  // made, and its values let go, when the next station begins, so that memory
  // holds one station's values at a time. A station whose rows come back
  // later (a file in another order) is gathered again, with every other such
  // station, in one more pass.
  enum : char { unseen, gathering, done, again };
  std::vector<char> state(numbers.size(), unseen);
  auto finish = [&](std::size_t i) {
    days[i].clear();
    for (int c = 0; c < calendar_days; ++c)
      if (slot[c] >= 0) {
        auto& v = values[i * static_cast<std::size_t>(slots) + static_cast<std::size_t>(slot[c])];
        if (auto d = statistics_in_place(v)) days[i].emplace_back(c, *d);
        std::vector<float>().swap(v);
      }
  };
  std::string sql = "SELECT STATION_NUMBER, YEAR, MONTH";
  for (int d = 1; d <= flow_days; ++d) sql += ", FLOW" + std::to_string(d);
  sql += " FROM DLY_FLOWS";
  auto pass = [&](bool first_pass) {
    statement s = f.prepare(sql);
    sqlite3_stmt* st = s.get();
    std::string number;
    std::size_t current = numbers.size();
    while (f.step(st)) {
      const unsigned char* p = sqlite3_column_text(st, 0);
      if (!p) continue;
      number.assign(reinterpret_cast<const char*>(p),
                    static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      if (!number.empty() && (number.back() == ' ' || number.front() == ' '))
        number = trimmed(number);
      const auto it = number_index.find(number);
      if (it == number_index.end()) continue;
      const std::size_t i = static_cast<std::size_t>(it->second);
      if (first_pass && i != current) {
        if (current < numbers.size() && state[current] == gathering) {
          finish(current);
          state[current] = done;
        }
        current = i;
        if (state[i] == unseen) state[i] = gathering;
        if (state[i] == done) state[i] = again;
      }
      const int year = sqlite3_column_int(st, 1);
      const int month = sqlite3_column_int(st, 2);
      if (month < 1 || month > 12) continue;
      found& x = info[i];
      const bool need = first_pass ? state[i] == gathering && month_wanted[month]
                                   : state[i] == again && month_wanted[month];
      if (!need && (x.has_flows || !first_pass)) continue;
      // Days past the end of the month and negative flows are not values.
      const int n = days_in_month(year, month);
      const int first = calendar_index(month, 1);
      for (int d = 1; d <= n; ++d) {
        if (sqlite3_column_type(st, 2 + d) == SQLITE_NULL) continue;
        const double v = sqlite3_column_double(st, 2 + d);
        if (!(v >= 0) || !std::isfinite(v)) continue;
        x.has_flows = true;
        if (!need) break;
        const int k = slot[static_cast<std::size_t>(first + d - 1)];
        if (k >= 0)
          values[i * static_cast<std::size_t>(slots) + static_cast<std::size_t>(k)].push_back(
              static_cast<float>(v));
      }
    }
    if (first_pass && current < numbers.size() && state[current] == gathering) {
      finish(current);
      state[current] = done;
    }
  };
  pass(true);
  if (std::count(state.begin(), state.end(), again) > 0) {
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (state[i] == again)
        for (int k = 0; k < slots; ++k)
          std::vector<float>().swap(
              values[i * static_cast<std::size_t>(slots) + static_cast<std::size_t>(k)]);
    pass(false);
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (state[i] == again) finish(i);
  }

  // The last column of a station takes its statistics, the others a copy.
  std::vector<std::size_t> last_column(numbers.size());
  for (std::size_t j = 0; j < column_names.size(); ++j)
    last_column[static_cast<std::size_t>(column_number[j])] = j;
  for (std::size_t j = 0; j < column_names.size(); ++j) {
    const std::size_t i = static_cast<std::size_t>(column_number[j]);
    hydat_station& out = h.stations[j];
    out.number = numbers[i];
    out.listed = info[i].listed;
    out.name = info[i].name;
    out.area = info[i].area;
    out.has_flows = info[i].has_flows;
    if (last_column[i] == j)
      out.days = std::move(days[i]);
    else
      out.days = days[i];
  }
  return h;
}

}  // namespace report
