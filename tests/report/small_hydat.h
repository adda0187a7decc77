// A HYDAT file written by a test: HYDAT's layout for the tables the report
// reads (the columns it reads and a few others), rows written as given.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace test_support {

class small_hydat {
 public:
  explicit small_hydat(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    std::string flows;
    for (int d = 1; d <= 31; ++d)
      flows += ", FLOW" + std::to_string(d) + " REAL, FLOW_SYMBOL" + std::to_string(d) + " TEXT";
    exec(
        "CREATE TABLE DLY_FLOWS (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, "
        "NO_DAYS INTEGER" +
        flows + ")");
    exec(
        "CREATE TABLE STATIONS (STATION_NUMBER TEXT, STATION_NAME TEXT, "
        "DRAINAGE_AREA_GROSS REAL)");
    exec("BEGIN");
  }
  ~small_hydat() {
    exec("COMMIT");
    sqlite3_close(db_);
  }
  void exec(const std::string& sql) {
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK)
        << (msg ? msg : "") << "\n"
        << sql;
    sqlite3_free(msg);
  }
  // One month: FLOW1.. from values ("NULL" for none), FLOW_SYMBOL1.. from
  // the letters of symbols (blank for none).
  void month(const std::string& station, int year, int month, const std::vector<std::string>& v,
             const std::string& symbols = "") {
    std::string cols = "STATION_NUMBER, YEAR, MONTH", vals;
    for (std::size_t d = 0; d < v.size(); ++d) {
      cols += ", FLOW" + std::to_string(d + 1);
      vals += ", " + v[d];
    }
    for (std::size_t d = 0; d < symbols.size(); ++d)
      if (symbols[d] != ' ') {
        cols += ", FLOW_SYMBOL" + std::to_string(d + 1);
        vals += ", '" + std::string(1, symbols[d]) + "'";
      }
    exec("INSERT INTO DLY_FLOWS (" + cols + ") VALUES ('" + station + "', " + std::to_string(year) +
         ", " + std::to_string(month) + vals + ")");
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace test_support
