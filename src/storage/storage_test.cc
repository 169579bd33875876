#include "storage/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/time.h"
#include "storage/sqlite.h"
#include "support/support.h"

namespace storage {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

Route makeRoute(const std::string& name, const std::string& description = "") {
  Route route;
  route.path = "/" + name;
  route.name = name;
  route.description =
      description.empty() ? "RSSHub route for " + name : description;
  route.example = "https://rsshub.example/" + name;
  return route;
}

// Runs one statement on its own connection, as another process would.
void rawExec(const std::string& db_path, const std::string& sql) {
  auto db = sqlite::Database::Open(db_path);
  ASSERT_THAT(db, IsOk());
  ASSERT_THAT(db->Exec(sql), IsOk());
}

// The text column of every row of `sql`.
std::vector<std::string> rawColumn(const std::string& db_path,
                                   const std::string& sql) {
  std::vector<std::string> out;
  auto db = sqlite::Database::Open(db_path);
  EXPECT_THAT(db, IsOk());
  if (!db) return out;
  auto stmt = db->Prepare(sql);
  EXPECT_THAT(stmt, IsOk());
  if (!stmt) return out;
  while (true) {
    auto row = stmt->Step();
    EXPECT_THAT(row, IsOk());
    if (!row || !*row) break;
    out.push_back(stmt->ColumnText(0).value_or("NULL"));
  }
  return out;
}

std::vector<std::string> namesOf(const std::vector<Route>& routes) {
  std::vector<std::string> names;
  for (const auto& r : routes) names.push_back(r.name);
  return names;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = New(path_);
    ASSERT_THAT(opened, IsOk());
    store_.emplace(std::move(*opened));
  }

  void save(const std::vector<std::string>& names) {
    for (const auto& n : names)
      ASSERT_THAT(store_->SaveRoute(makeRoute(n)), IsOk());
  }

  std::vector<std::string> search(const std::string& query) {
    auto found = store_->SearchRoutes(query);
    EXPECT_THAT(found, IsOk());
    if (!found || !*found) return {};
    return namesOf(**found);
  }

  testsupport::TempDir dir_;
  std::string path_ = dir_.Join("a/b/routes.db");
  std::optional<Storage> store_;
};

TEST_F(StorageTest, NewCreatesFolderAndExactSchema) {
  EXPECT_TRUE(dir_.Exists("a/b/routes.db"));
  EXPECT_THAT(rawColumn(path_,
                        "SELECT sql FROM sqlite_master WHERE name NOT LIKE "
                        "'sqlite_%' ORDER BY rowid"),
              ElementsAre("CREATE TABLE routes (\n"
                          "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "    path TEXT UNIQUE NOT NULL,\n"
                          "    name TEXT,\n"
                          "    description TEXT,\n"
                          "    example TEXT,\n"
                          "    created_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
                          ")",
                          "CREATE INDEX idx_routes_path ON routes(path)",
                          "CREATE INDEX idx_routes_name ON routes(name)"));
}

TEST_F(StorageTest, ReopenKeepsRowsAndSchema) {
  save({"github", "bilibili"});
  auto before =
      rawColumn(path_, "SELECT sql FROM sqlite_master ORDER BY rowid");
  ASSERT_THAT(store_->Close(), IsOk());

  auto reopened = New(path_);
  ASSERT_THAT(reopened, IsOk());
  EXPECT_EQ(rawColumn(path_, "SELECT sql FROM sqlite_master ORDER BY rowid"),
            before);
  auto found = reopened->SearchRoutes("");
  ASSERT_THAT(found, IsOk());
  ASSERT_TRUE(found->has_value());
  EXPECT_THAT(namesOf(**found), ElementsAre("bilibili", "github"));
}

TEST_F(StorageTest, UpsertKeepsIdAndCreatedAt) {
  // A stored created_at in the past shows that the update leaves it alone.
  save({"github"});
  rawExec(path_,
          "UPDATE routes SET created_at = '2020-02-29 23:59:58' "
          "WHERE path = '/github'");
  auto first = store_->GetRoute("/github");
  ASSERT_THAT(first, IsOk());

  Route changed{.id = 99,
                .path = "/github",
                .name = "github2",
                .description = "new description",
                .example = "https://other.example/github",
                .created_at = base::Time::FromUnix(1)};
  ASSERT_THAT(store_->SaveRoute(changed), IsOk());

  auto second = store_->GetRoute("/github");
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(base::FormatRFC3339(second->created_at), "2020-02-29T23:59:58Z");
  EXPECT_EQ(second->path, "/github");
  EXPECT_EQ(second->name, "github2");
  EXPECT_EQ(second->description, "new description");
  EXPECT_EQ(second->example, "https://other.example/github");
  EXPECT_THAT(rawColumn(path_, "SELECT count(*) FROM routes"),
              ElementsAre("1"));
}

TEST_F(StorageTest, NewRowGetsNextIdAndCurrentUtcSecond) {
  base::Time before = base::Now();
  save({"a", "b"});
  base::Time after = base::Now();
  auto a = store_->GetRoute("/a");
  auto b = store_->GetRoute("/b");
  ASSERT_THAT(a, IsOk());
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_EQ(a->created_at.OffsetSeconds(), 0);
  EXPECT_EQ(a->created_at.Nanosecond(), 0);
  EXPECT_GE(a->created_at.UnixSeconds(), before.UnixSeconds());
  EXPECT_LE(a->created_at.UnixSeconds(), after.UnixSeconds());
}

TEST_F(StorageTest, GetRouteMatchesPathExactly) {
  save({"github"});
  auto found = store_->GetRoute("/github");
  ASSERT_THAT(found, IsOk());
  EXPECT_EQ(found->name, "github");
  EXPECT_EQ(found->description, "RSSHub route for github");
  EXPECT_EQ(found->example, "https://rsshub.example/github");

  for (const char* path : {"github", "/GitHub", "/github/", "/git%"}) {
    auto missing = store_->GetRoute(path);
    EXPECT_THAT(missing,
                HasError(std::string("no route with path \"") + path + "\""))
        << path;
    if (!missing) {
      EXPECT_TRUE(missing.error().Is(base::ErrorKind::kNotFound));
    }
  }
}

TEST_F(StorageTest, SearchOrdersByNameBytesAndMatchesAnyColumn) {
  save({"zhihu", "Bilibili", "apple", "github", "_underscore"});
  ASSERT_THAT(store_->SaveRoute(makeRoute("weibo", "microblog posts")), IsOk());
  // Byte order: upper case, then "_", then lower case.
  EXPECT_THAT(search(""), ElementsAre("Bilibili", "_underscore", "apple",
                                      "github", "weibo", "zhihu"));
  EXPECT_THAT(search("BLOG"), ElementsAre("weibo"));  // description
  EXPECT_THAT(search("/zhi"), ElementsAre("zhihu"));  // path
}

TEST_F(StorageTest, SearchFollowsLikeRules) {
  save({"github", "gitlab", "gi-thub", "caf\xc3\xa9", "a%b"});
  struct Case {
    std::string query;
    std::vector<std::string> names;
  } cases[] = {
      {"GitHub", {"github"}},             // ASCII letters ignore case
      {"git_ub", {"github"}},             // "_" is any one character
      {"gi%hub", {"gi-thub", "github"}},  // "%" is any run
      {"CAF\xc3\xa9", {"caf\xc3\xa9"}},
      {"caf\xc3\x89", {}},         // "É" does not match "é"
      {"a%b", {"a%b", "gitlab"}},  // the query's "%" is a wildcard too
  };
  for (const auto& c : cases) {
    EXPECT_THAT(search(c.query), ElementsAreArray(c.names)) << c.query;
  }
}

TEST_F(StorageTest, SearchWithoutMatchIsAbsentNotEmpty) {
  save({"github"});
  auto found = store_->SearchRoutes("nothing-like-this");
  ASSERT_THAT(found, IsOk());
  EXPECT_FALSE(found->has_value());

  auto empty = New(dir_.Join("empty/routes.db"));
  ASSERT_THAT(empty, IsOk());
  auto none = empty->SearchRoutes("");
  ASSERT_THAT(none, IsOk());
  EXPECT_FALSE(none->has_value());
}

TEST_F(StorageTest, SearchReturnsFirstHundredByName) {
  std::vector<std::string> names;
  for (int i = 149; i >= 0; --i) names.push_back(fmt::format("route{:03d}", i));
  save(names);
  auto found = search("route");
  ASSERT_EQ(found.size(), 100u);
  EXPECT_EQ(found.front(), "route000");
  EXPECT_EQ(found.back(), "route099");
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}

TEST_F(StorageTest, QuotesAndSqlTextStayData) {
  const std::string tricky = "o'brien\"; DROP TABLE routes; --";
  ASSERT_THAT(store_->SaveRoute(makeRoute(tricky, "it's \"quoted\"")), IsOk());
  auto got = store_->GetRoute("/" + tricky);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->name, tricky);
  EXPECT_EQ(got->description, "it's \"quoted\"");

  EXPECT_THAT(search("' OR 1=1 --"), ElementsAre());
  EXPECT_THAT(search("'); DROP TABLE routes; --"), ElementsAre());
  EXPECT_THAT(search("o'brien"), ElementsAre(tricky));
  EXPECT_THAT(rawColumn(path_, "SELECT count(*) FROM routes"),
              ElementsAre("1"));
}

TEST_F(StorageTest, CreatedAtForms) {
  struct Case {
    std::string stored;
    std::string want;  // RFC 3339, or the whole error
  } cases[] = {
      {"2024-03-05 09:30:00", "2024-03-05T09:30:00Z"},
      {"2024-03-05T09:30:00Z", "2024-03-05T09:30:00Z"},
      {"2024-03-05 09:30:00.250", "2024-03-05T09:30:00.25Z"},
      {"2024-02-30 09:30:00",
       "read created_at: invalid time \"2024-02-30 09:30:00\""},
      {"yesterday", "read created_at: invalid time \"yesterday\""},
      {"2024-03-05 09:30:00+01:00",
       "read created_at: invalid time \"2024-03-05 09:30:00+01:00\""},
  };
  for (const auto& c : cases) {
    rawExec(path_, "DELETE FROM routes");
    rawExec(path_,
            "INSERT INTO routes (path, name, created_at) VALUES ('/x', 'x', '" +
                c.stored + "')");
    auto got = store_->GetRoute("/x");
    auto listed = store_->SearchRoutes("x");
    if (c.want.starts_with("read")) {
      EXPECT_THAT(got, HasError(c.want));
      EXPECT_THAT(listed, HasError(c.want));
    } else {
      ASSERT_THAT(got, IsOk()) << c.stored;
      EXPECT_EQ(base::FormatRFC3339(got->created_at), c.want);
      EXPECT_EQ(got->created_at.OffsetSeconds(), 0);
      ASSERT_THAT(listed, IsOk());
      EXPECT_TRUE(listed->has_value());
    }
  }
}

TEST_F(StorageTest, NullColumnsFromAnotherWriter) {
  rawExec(path_, "INSERT INTO routes (path) VALUES ('/bare')");
  auto got = store_->GetRoute("/bare");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->name, "");
  EXPECT_EQ(got->description, "");

  rawExec(path_, "UPDATE routes SET created_at = NULL");
  EXPECT_THAT(store_->GetRoute("/bare"),
              HasError("read created_at: value is NULL"));
}

TEST_F(StorageTest, TransactionCommitsOrRollsBack) {
  {
    auto tx = store_->Begin();
    ASSERT_THAT(tx, IsOk());
    EXPECT_TRUE(store_->InTransaction());
    save({"kept1", "kept2"});
    ASSERT_THAT(tx->Commit(), IsOk());
  }
  EXPECT_FALSE(store_->InTransaction());
  {
    auto tx = store_->Begin();
    ASSERT_THAT(tx, IsOk());
    save({"dropped"});
  }
  EXPECT_FALSE(store_->InTransaction());
  EXPECT_THAT(search(""), ElementsAre("kept1", "kept2"));
}

TEST(StorageNewTest, FolderThatCannotBeCreated) {
  testsupport::TempDir dir;
  dir.Write("file", "x");
  EXPECT_THAT(New(dir.Join("file/sub/routes.db")),
              HasError("create db dir: mkdir " + dir.Join("file") +
                       ": not a directory"));
}

TEST(StorageNewTest, FileThatIsNotADatabaseIsLeftAlone) {
  testsupport::TempDir dir;
  const std::string text(4096, 'x');
  std::string path = dir.Write("routes.db", text);
  EXPECT_THAT(New(path), HasError("create tables: file is not a database"));
  EXPECT_EQ(dir.Read("routes.db"), text);
}

TEST(StorageNewTest, FolderInPlaceOfFile) {
  testsupport::TempDir dir;
  dir.Write("routes.db/inner", "");
  EXPECT_THAT(New(dir.Join("routes.db")),
              HasError("open database: unable to open database file"));
}

TEST(StorageNewTest, DatabaseLockedByAnotherConnection) {
  testsupport::TempDir dir;
  std::string path = dir.Join("routes.db");
  {
    auto first = New(path);
    ASSERT_THAT(first, IsOk());
    ASSERT_THAT(first->SaveRoute(makeRoute("github")), IsOk());
  }
  auto other = sqlite::Database::Open(path);
  ASSERT_THAT(other, IsOk());
  ASSERT_THAT(other->Exec("BEGIN EXCLUSIVE"), IsOk());
  EXPECT_THAT(New(path, std::chrono::milliseconds(100)),
              HasError("create tables: database is locked"));
  ASSERT_THAT(other->Exec("ROLLBACK"), IsOk());

  auto again = New(path);
  ASSERT_THAT(again, IsOk());
  EXPECT_THAT(again->GetRoute("/github"), IsOk());
}

// Two writers of one cache: the second waits for the first one's commit
// and both keep every route; a writer that cannot get the lock within the
// busy time-out fails clearly.
TEST(StorageNewTest, TwoWritersOfOneCache) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("routes.db");
  auto first = New(path);
  auto second = New(path);
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  auto writeAll = [](Storage& store, const std::string& prefix) {
    auto tx = store.Begin();
    ASSERT_THAT(tx, IsOk());
    for (int i = 0; i < 300; ++i) {
      ASSERT_THAT(store.SaveRoute(makeRoute(prefix + std::to_string(i))),
                  IsOk());
    }
    ASSERT_THAT(tx->Commit(), IsOk());
  };
  {
    auto held = first->Begin();
    ASSERT_THAT(held, IsOk());
    std::thread other([&] { writeAll(*second, "b"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 300; ++i) {
      ASSERT_THAT(first->SaveRoute(makeRoute("a" + std::to_string(i))), IsOk());
    }
    ASSERT_THAT(held->Commit(), IsOk());
    other.join();
  }
  EXPECT_THAT(rawColumn(path, "SELECT count(*) FROM routes"),
              ElementsAre("600"));

  auto impatient = New(path, std::chrono::milliseconds(100));
  ASSERT_THAT(impatient, IsOk());
  auto held = first->Begin();
  ASSERT_THAT(held, IsOk());
  EXPECT_THAT(impatient->Begin(), HasError("database is locked"));
}

}  // namespace
}  // namespace storage
