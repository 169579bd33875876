#include "storage/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace storage::sqlite {

namespace {

// SQLite's own message for the last failure on `db`, or the generic text of
// `rc` when there is no connection to ask.
base::Error sqliteError(sqlite3* db, int rc) {
  if (db != nullptr && sqlite3_errcode(db) == rc) {
    return base::Error(sqlite3_errmsg(db));
  }
  return base::Error(sqlite3_errstr(rc));
}

}  // namespace

base::Result<Database> Database::Open(const std::string& path,
                                      std::chrono::milliseconds busy_timeout) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the path is a file name, never "file:...?..." options.
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    base::Error err = sqliteError(db, rc);
    sqlite3_close(db);
    return std::unexpected(err);
  }
  sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
  return Database(db);
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    (void)Close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() { (void)Close(); }

base::Status Database::Exec(std::string_view sql) {
  TW_TRY(Statement stmt, Prepare(sql));
  while (true) {
    TW_TRY(bool row, stmt.Step());
    if (!row) return {};
  }
}

base::Result<Statement> Database::Prepare(std::string_view sql,
                                          bool persistent) {
  if (db_ == nullptr) return base::Fail("database is closed");
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(sqliteError(db_, rc));
  }
  if (stmt == nullptr) return base::Fail("empty statement");
  return Statement(db_, stmt);
}

bool Database::InTransaction() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

base::Status Database::Close() {
  if (db_ == nullptr) return {};
  sqlite3* db = std::exchange(db_, nullptr);
  int rc = sqlite3_close(db);
  if (rc != SQLITE_OK) {
    base::Error err = sqliteError(db, rc);
    // Statements still open: let SQLite finish the close when they go.
    sqlite3_close_v2(db);
    return std::unexpected(err);
  }
  return {};
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Finalize();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { Finalize(); }

void Statement::Finalize() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  db_ = nullptr;
}

base::Status Statement::Bind(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(sqliteError(db_, rc));
  return {};
}

base::Result<bool> Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqliteError(db_, rc));
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::ColumnInt(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

std::optional<std::string> Statement::ColumnText(int index) const {
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  if (text == nullptr) return std::nullopt;
  int size = sqlite3_column_bytes(stmt_, index);
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(size));
}

}  // namespace storage::sqlite
