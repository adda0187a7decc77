// A HYDAT file open for reading: SQLite opened read-only, statements that
// refuse the file with a clear message (which file, what is wrong) when
// SQLite fails, and the check that a table has HYDAT's columns.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace report {

struct finalize_statement {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using statement = std::unique_ptr<sqlite3_stmt, finalize_statement>;

// Throws load_error: "PATH: WHAT; no report written".
[[noreturn]] void refuse(const std::string& path, const std::string& what);

// Text without its leading and trailing blanks.
std::string trimmed(std::string_view s);
// Column i of a row as text ("" for NULL).
std::string column_text(sqlite3_stmt* s, int i);

class hydat_file {
 public:
  // Refuses a missing file, a folder, and a file SQLite cannot open.
  explicit hydat_file(const std::string& path);

  const std::string& path() const { return path_; }
  statement prepare(const std::string& sql);
  // A statement, or null when SQLite cannot prepare it (no failure).
  statement try_prepare(const std::string& sql);
  // A function of this connection's queries, called with data.
  void function(const char* name, int arguments, void (*f)(sqlite3_context*, int, sqlite3_value**),
                void* data);
  // Steps a statement: true with a row, false at the end.
  bool step(sqlite3_stmt* s);
  // The columns of a table in upper case; empty when there is no such table.
  std::set<std::string> columns(const std::string& table);
  // The table exists with every column named; refused otherwise.
  void require(const std::string& table, const std::vector<std::string>& needed);

 private:
  [[noreturn]] void fail();

  struct close_db {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::string path_;
  std::unique_ptr<sqlite3, close_db> db_;
};

}  // namespace report
