#include "storage/storage.h"

#include <chrono>
#include <utility>

#include "base/file.h"

namespace storage {

namespace {

constexpr const char* kUpsert =
    "INSERT INTO routes (path, name, description, example)\n"
    "VALUES (?, ?, ?, ?)\n"
    "ON CONFLICT(path) DO UPDATE SET\n"
    "name = excluded.name, description = excluded.description, "
    "example = excluded.example";

constexpr const char* kGet =
    "SELECT id, path, name, description, example, created_at\n"
    "FROM routes WHERE path = ?";

constexpr const char* kSearch =
    "SELECT id, path, name, description, example, created_at\n"
    "FROM routes\n"
    "WHERE name LIKE ? OR description LIKE ? OR path LIKE ?\n"
    "ORDER BY name\n"
    "LIMIT 100";

// In one transaction: a new cache is journaled and synced once rather than
// once per statement, and never left with half a schema.
base::Status createTables(sqlite::Database& db) {
  TW_TRY_STATUS(db.Exec("BEGIN"));
  base::Status done;
  for (const char* sql : kSchema) {
    done = db.Exec(sql);
    if (!done) break;
  }
  if (done) done = db.Exec("COMMIT");
  if (!done && db.InTransaction()) (void)db.Exec("ROLLBACK");
  return done;
}

// Reads `n` decimal digits at `pos`.
bool readDigits(std::string_view text, size_t pos, size_t n, int* out) {
  if (pos + n > text.size()) return false;
  int value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *out = value;
  return true;
}

// CURRENT_TIMESTAMP's "YYYY-MM-DD HH:MM:SS" (UTC). A "T" in place of the
// blank, a fraction of the second and a closing "Z" are accepted too, as
// other writers of a DATETIME column produce them.
base::Result<base::Time> parseTimestamp(std::string_view text) {
  auto invalid = [&] {
    return base::Failf("read created_at: invalid time \"{}\"", text);
  };
  int y, mo, d, h, mi, s;
  if (!readDigits(text, 0, 4, &y) || text.size() < 19 || text[4] != '-' ||
      !readDigits(text, 5, 2, &mo) || text[7] != '-' ||
      !readDigits(text, 8, 2, &d) || (text[10] != ' ' && text[10] != 'T') ||
      !readDigits(text, 11, 2, &h) || text[13] != ':' ||
      !readDigits(text, 14, 2, &mi) || text[16] != ':' ||
      !readDigits(text, 17, 2, &s)) {
    return invalid();
  }
  size_t pos = 19;
  int nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    int scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return invalid();
  }
  if (pos < text.size() && text[pos] == 'Z') ++pos;
  if (pos != text.size()) return invalid();
  const std::chrono::year_month_day date{
      std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
      std::chrono::day(static_cast<unsigned>(d))};
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return invalid();
  return base::Time::FromCivil(base::Civil{y, mo, d, h, mi, s, nanos});
}

base::Result<Route> readRoute(const sqlite::Statement& stmt) {
  Route route;
  route.id = stmt.ColumnInt(0);
  // A NULL text (only another writer could leave one) reads as "".
  route.path = stmt.ColumnText(1).value_or("");
  route.name = stmt.ColumnText(2).value_or("");
  route.description = stmt.ColumnText(3).value_or("");
  route.example = stmt.ColumnText(4).value_or("");
  std::optional<std::string> created = stmt.ColumnText(5);
  if (!created) return base::Fail("read created_at: value is NULL");
  TW_TRY(route.created_at, parseTimestamp(*created));
  return route;
}

}  // namespace

output::Json Route::ToJson() const {
  return output::Json::Object()
      .Set("id", id)
      .Set("path", path)
      .Set("name", name)
      .Set("description", description)
      .Set("example", example)
      .Set("created_at", created_at);
}

base::Result<Storage> New(const std::string& path,
                          std::chrono::milliseconds busy_timeout) {
  if (auto made = base::MakeDirs(base::DirName(path)); !made) {
    return base::WrapFail("create db dir", made.error());
  }
  auto db = sqlite::Database::Open(path, busy_timeout);
  if (!db) return base::WrapFail("open database", db.error());
  if (auto created = createTables(*db); !created) {
    (void)db->Close();
    return base::WrapFail("create tables", created.error());
  }
  return Storage(std::move(*db));
}

base::Status Storage::SaveRoute(const Route& route) {
  if (!save_.is_valid()) {
    // Kept prepared: a sync runs it once per route.
    TW_TRY(save_, db_.Prepare(kUpsert, /*persistent=*/true));
  }
  struct ResetOnExit {
    sqlite::Statement& stmt;
    ~ResetOnExit() { stmt.Reset(); }
  } reset{save_};
  TW_TRY_STATUS(save_.Bind(1, route.path));
  TW_TRY_STATUS(save_.Bind(2, route.name));
  TW_TRY_STATUS(save_.Bind(3, route.description));
  TW_TRY_STATUS(save_.Bind(4, route.example));
  TW_TRY_STATUS(save_.Step());
  return {};
}

base::Result<Route> Storage::GetRoute(const std::string& path) {
  TW_TRY(sqlite::Statement stmt, db_.Prepare(kGet));
  TW_TRY_STATUS(stmt.Bind(1, path));
  TW_TRY(bool row, stmt.Step());
  if (!row) {
    return base::Fail("no route with path \"" + path + "\"",
                      base::ErrorKind::kNotFound);
  }
  return readRoute(stmt);
}

base::Result<std::optional<std::vector<Route>>> Storage::SearchRoutes(
    const std::string& query) {
  TW_TRY(sqlite::Statement stmt, db_.Prepare(kSearch));
  const std::string pattern = "%" + query + "%";
  for (int i = 1; i <= 3; ++i) {
    TW_TRY_STATUS(stmt.Bind(i, pattern));
  }
  std::optional<std::vector<Route>> routes;
  while (true) {
    TW_TRY(bool row, stmt.Step());
    if (!row) break;
    TW_TRY(Route route, readRoute(stmt));
    if (!routes) routes.emplace();
    routes->push_back(std::move(route));
  }
  return routes;
}

base::Result<Transaction> Storage::Begin() {
  // The write lock is taken here, waiting up to the busy time-out, so the
  // saves that follow never meet another writer's lock one by one.
  TW_TRY_STATUS(db_.Exec("BEGIN IMMEDIATE"));
  return Transaction(&db_);
}

base::Status Storage::Close() {
  save_.Finalize();
  return db_.Close();
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() { Rollback(); }

base::Status Transaction::Commit() {
  if (db_ == nullptr) return base::Fail("transaction is finished");
  TW_TRY_STATUS(db_->Exec("COMMIT"));
  db_ = nullptr;
  return {};
}

void Transaction::Rollback() {
  if (db_ == nullptr) return;
  // A failed statement may already have ended the transaction.
  if (db_->InTransaction()) (void)db_->Exec("ROLLBACK");
  db_ = nullptr;
}

}  // namespace storage
