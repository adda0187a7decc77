// A HYDAT file open for reading.
#include "hydat_file.h"

#include <filesystem>
#include <system_error>

#include "runtime/channels.h"
#include "table_data.h"

namespace report {

namespace {

// Opens a SQLite file read-only and turns errors of opening, preparing and stepping into a
// load_error that names the path; only try_prepare reports failure by returning null. Callers
// check a table with columns or require, take a statement from prepare and pull its rows through
// step. The error branches of these methods meet in fail, which reads the connection's latest
// error and so has to run before another SQLite call replaces it.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

}  // namespace

void refuse(const std::string& path, const std::string& what) {
  throw load_error{path + ": " + what + "; no report written"};
}

std::string trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  // Only the blank character counts, so tabs and line ends stay. For "  AB " b is 2 and the last
  // non-blank is at 3, which gives a length of 2.
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string column_text(sqlite3_stmt* s, int i) {
  // The text is fetched before its byte count, because fetching may convert the value and change
  // its length. It is copied because SQLite's pointer does not outlast the next step.
  const unsigned char* p = sqlite3_column_text(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

hydat_file::hydat_file(const std::string& path) : path_(path) {
  const std::string native = rt::native_path(path);
  std::error_code ec;
  const auto status = std::filesystem::status(std::filesystem::u8path(native), ec);
  if (!std::filesystem::exists(status)) refuse(path, "no such HYDAT file");
  if (std::filesystem::is_directory(status)) refuse(path, "a folder, not a HYDAT file");
  sqlite3* db = nullptr;
  // A connection is read by one thread at a time: no locking on every column read.
  const int rc =
      sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the result is checked: SQLite usually hands back a handle even when opening
  // fails, and it must be closed when refuse throws.
  db_.reset(db);
  if (rc != SQLITE_OK)
    refuse(path, std::string("cannot be opened (") +
                     (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")");
}

statement hydat_file::prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail();
  return statement(s);
}

statement hydat_file::try_prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return nullptr;
  return statement(s);
}

void hydat_file::function(const char* name, int arguments,
                          void (*f)(sqlite3_context*, int, sqlite3_value**), void* data) {
  if (sqlite3_create_function(db_.get(), name, arguments, SQLITE_UTF8, data, f, nullptr, nullptr) !=
      SQLITE_OK)
    fail();
}

bool hydat_file::step(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) fail();
  return false;
}

std::set<std::string> hydat_file::columns(const std::string& table) {
  statement s = prepare("PRAGMA table_info(\"" + table + "\")");
  std::set<std::string> names;
  while (step(s.get())) names.insert(upper(column_text(s.get(), 1)));
  return names;
}

void hydat_file::require(const std::string& table, const std::vector<std::string>& needed) {
  const std::set<std::string> have = columns(table);
  if (have.empty())
    refuse(path_, "not a HYDAT file: it has no table " + table +
                      " (HYDAT's daily flows are in DLY_FLOWS, its stations in STATIONS)");
  // All missing columns are gathered first, so that one message lists them together.
  std::string missing;
  for (const std::string& c : needed)
    if (!have.count(c)) missing += (missing.empty() ? "" : ", ") + c;
  if (!missing.empty())
    refuse(path_, "not in HYDAT's layout: its table " + table + " has no column " + missing);
}

void hydat_file::fail() {
  // SQLite reads the file's header lazily, so a file of another format usually opens without error
  // and is recognised here, at the first statement.
  const int code = sqlite3_errcode(db_.get());
  if (code == SQLITE_NOTADB) refuse(path_, "not an SQLite database, so not a HYDAT file");
  refuse(path_, std::string("cannot be read (") + sqlite3_errmsg(db_.get()) + ")");
}

}  // namespace report
