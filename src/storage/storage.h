// The route cache of scout: one SQLite file holding the known RSSHub routes.
#ifndef TIDEWELL_STORAGE_STORAGE_H_
#define TIDEWELL_STORAGE_STORAGE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "output/json.h"
#include "storage/sqlite.h"

namespace storage {

// The statements that create the cache's tables, in order.
inline constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS routes (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    path TEXT UNIQUE NOT NULL,\n"
    "    name TEXT,\n"
    "    description TEXT,\n"
    "    example TEXT,\n"
    "    created_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    ")",
    "CREATE INDEX IF NOT EXISTS idx_routes_path ON routes(path)",
    "CREATE INDEX IF NOT EXISTS idx_routes_name ON routes(name)",
};

// One cached route; also what scout prints.
struct Route {
  int64_t id = 0;
  std::string path;  // "/github"; unique in the cache
  std::string name;
  std::string description;
  std::string example;
  base::Time created_at;  // first save, UTC

  // id, path, name, description, example, created_at: the printed record.
  output::Json ToJson() const;
};

class Storage;
class Transaction;

// How long the cache waits for another program's lock (two syncs at once, a
// search while a sync commits) before a statement fails with "database is
// locked". A sync commits a few thousand routes in well under a second.
inline constexpr std::chrono::seconds kBusyTimeout{10};

// Opens the cache file at `path`, creating its folder, the file and the
// schema as needed. Errors: "create db dir: ...", "open database: ...",
// "create tables: ...".
base::Result<Storage> New(
    const std::string& path,
    std::chrono::milliseconds busy_timeout = kBusyTimeout);

class Storage {
 public:
  Storage(Storage&&) noexcept = default;
  Storage& operator=(Storage&&) = delete;
  ~Storage() = default;

  // Inserts the route by its path, or updates name, description and example
  // of the known path (its id and created_at stay). route.id and
  // route.created_at are not used.
  base::Status SaveRoute(const Route& route);
  // The route whose path is exactly `path`; kNotFound when there is none.
  base::Result<Route> GetRoute(const std::string& path);
  // Routes whose name, description or path is LIKE "%query%" (the query's own
  // "%" and "_" keep their meaning), by name, at most 100. nullopt when
  // nothing matches.
  base::Result<std::optional<std::vector<Route>>> SearchRoutes(
      const std::string& query);
  // Starts a transaction that gathers the following saves into one commit;
  // it rolls back unless committed. It takes the write lock at once (waiting
  // up to the busy time-out), so its saves never meet another writer.
  base::Result<Transaction> Begin();
  // True while a transaction of Begin is open.
  bool InTransaction() const { return db_.InTransaction(); }
  base::Status Close();

 private:
  friend base::Result<Storage> New(const std::string& path,
                                   std::chrono::milliseconds busy_timeout);
  explicit Storage(sqlite::Database db) : db_(std::move(db)) {}
  sqlite::Database db_;
  // Declared after db_ so it is finalized before the database closes.
  sqlite::Statement save_;  // the upsert, prepared on first use
};

class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // On failure the transaction stays open until Rollback or destruction.
  base::Status Commit();
  void Rollback();

 private:
  friend class Storage;
  explicit Transaction(sqlite::Database* db) : db_(db) {}
  sqlite::Database* db_;
};

}  // namespace storage

#endif  // TIDEWELL_STORAGE_STORAGE_H_
