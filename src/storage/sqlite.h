// A small RAII layer over SQLite's C API: one owner per database and statement
// handle, SQLite's result codes turned into base::Error here and nowhere else.
#ifndef TIDEWELL_STORAGE_SQLITE_H_
#define TIDEWELL_STORAGE_SQLITE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace storage::sqlite {

class Statement;

class Database {
 public:
  // Opens (creating when absent) the file at `path` as a plain path, with
  // SQLite's default settings but for the busy time-out: how long a
  // statement waits for another connection's lock before it fails with
  // "database is locked".
  static base::Result<Database> Open(
      const std::string& path,
      std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(0));

  Database() = default;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  bool is_open() const { return db_ != nullptr; }

  // Runs one statement that takes no parameters and returns no rows.
  base::Status Exec(std::string_view sql);
  base::Result<Statement> Prepare(std::string_view sql,
                                  bool persistent = false);
  // True while an explicit transaction (BEGIN ... COMMIT) is open.
  bool InTransaction() const;
  // Closes the connection; statements of it must be gone first. Closing a
  // closed database does nothing.
  base::Status Close();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool is_valid() const { return stmt_ != nullptr; }

  // Binds a text to the 1-based parameter `index`; SQLite keeps its own copy.
  base::Status Bind(int index, std::string_view text);
  // Advances to the next row: true when a row is ready, false when done.
  base::Result<bool> Step();
  // Makes the statement ready to run again and drops its bindings.
  void Reset();

  int64_t ColumnInt(int index) const;
  // nullopt for NULL.
  std::optional<std::string> ColumnText(int index) const;

  void Finalize();

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace storage::sqlite

#endif  // TIDEWELL_STORAGE_SQLITE_H_
