// gazette killed at every file-system call of a small sync pass and of an
// archive: whatever the moment, each article is whole or absent, none is
// stored twice or left both unread and archived once the next command has
// looked, the list, the index and the sync state stay readable, and the
// next sync completes the store.
//
// The kills come from strace's fault injection, which counts each system
// call on its own: for every call that changes the file system and every N
// up to the number of times a clean run makes it, one run is killed at the
// N-th. Where strace is missing (or the programs run under Wine) the tests
// are skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "fsstore/store.h"
#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using testsupport::LocalServer;
using testsupport::Response;
using testsupport::RunResult;

// The calls after which the files can look different.
const char kChangingCalls[] =
    "write,pwrite64,fsync,fdatasync,syncfs,rename,renameat,renameat2,link,"
    "linkat,unlink,unlinkat,mkdir,mkdirat,ftruncate,fchmod";

// Two dated entries, two of one title and date (numbered), one undated.
const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Harbour</title>
<item><title>Low tide</title><link>http://h.test/1</link>
<description>Body one.</description>
<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>High tide</title><link>http://h.test/2</link>
<description>Body two.</description>
<pubDate>Mon, 04 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>High tide</title><link>http://h.test/3</link>
<description>Body three.</description>
<pubDate>Mon, 04 Mar 2024 09:30:00 +0000</pubDate></item>
<item><title>Undated</title><link>http://h.test/4</link>
<description>Body four.</description></item>
</channel></rss>)";

const std::map<std::string, std::string> kBodies = {
    {"http://h.test/1", "Body one."},
    {"http://h.test/2", "Body two."},
    {"http://h.test/3", "Body three."},
    {"http://h.test/4", "Body four."}};

// An article file below the content folder.
struct Stored {
  std::string relative;  // "news/harbour/x.md", "archive/news/harbour/x.md"
  fsstore::Article article;
};

class GazetteCrashTest : public gazettetest::GazetteTest {
 protected:
  void SetUp() override {
    if (testsupport::WindowsBinDir()) {
      GTEST_SKIP() << "the kills need strace, which cannot trace Wine";
    }
    strace_ = testsupport::FindInPath("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
    Response r;
    r.status = 200;
    r.body = kFeed;
    r.content_type = "application/rss+xml";
    server_.Serve("/feed", r);
  }

  // A fresh data folder with one subscription.
  void Reset() {
    std::filesystem::remove_all(DataDir());
    WriteData("feeds.yaml",
              "sync:\n    enabled: false\n    interval: \"\"\n    jitter: 0\n"
              "    on_startup: false\n    concurrency: 0\nfeeds:\n"
              "    - name: Harbour\n      url: " +
                  server_.url("/feed") + "\n      category: news\n");
  }

  RunResult Traced(const std::vector<std::string>& trace,
                   const std::vector<std::string>& args) {
    // LeakSanitizer cannot run under ptrace: a sanitizer build checks
    // leaks in every other test.
    std::vector<std::string> all = {"-f", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                    "-o", home_.Join("strace.log")};
    all.insert(all.end(), trace.begin(), trace.end());
    all.push_back(testsupport::ProgramPath("gazette"));
    all.insert(all.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.home = home_.path();
    return testsupport::RunProgram(strace_, all, options);
  }

  // How often a clean run of `args` makes each changing call.
  std::map<std::string, int> CountCalls(const std::vector<std::string>& args) {
    const RunResult clean =
        Traced({"-e", std::string("trace=") + kChangingCalls}, args);
    EXPECT_EQ(clean.status, 0) << clean.err;
    std::map<std::string, int> counts;
    std::istringstream log(home_.Read("strace.log"));
    const std::regex call(R"(^\d+ +([a-z0-9_]+)\()");
    std::smatch match;
    for (std::string line; std::getline(log, line);) {
      if (std::regex_search(line, match, call)) ++counts[match[1]];
    }
    return counts;
  }

  // Every article file below the content folder (temporary files, hidden,
  // are not articles).
  std::vector<Stored> StoredArticles() {
    std::vector<Stored> out;
    const std::filesystem::path root(ContentDir());
    if (!std::filesystem::exists(root)) return out;
    const fsstore::Store store(ContentDir(), DataDir());
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.front() == '.') continue;
      base::Result<fsstore::Article> article =
          store.ReadArticle(entry.path().string());
      const std::string relative =
          entry.path().lexically_relative(root).generic_string();
      EXPECT_TRUE(article) << relative << ": "
                           << (article ? "" : article.error().message());
      if (article) out.push_back({relative, std::move(*article)});
    }
    return out;
  }

  // Each article whole; with `settled`, none twice (unread or archived).
  void CheckArticles(bool settled, const std::string& when) {
    SCOPED_TRACE(when);
    std::map<std::string, int> copies;
    for (const Stored& s : StoredArticles()) {
      const auto body = kBodies.find(s.article.url);
      ASSERT_NE(body, kBodies.end()) << s.relative;
      EXPECT_EQ(s.article.content, body->second) << s.relative;
      ++copies[s.article.url];
    }
    if (!settled) return;
    for (const auto& [url, n] : copies) EXPECT_EQ(n, 1) << url;
  }

  // feeds.yaml, the listing index (through the unread listing, which also
  // settles interrupted archives) and the sync state are readable.
  void CheckFiles(const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(fsstore::PeekFeeds(DataDir()));
    if (DataExists("sync-state.json")) {
      EXPECT_TRUE(nlohmann::json::accept(ReadData("sync-state.json")));
    }
    const RunResult listed = Run({"articles"});
    EXPECT_EQ(listed.status, 0) << listed.err;
  }

  // After every interrupted run: the next commands settle and complete it.
  void CheckRecovery(const std::string& when, bool archive) {
    CheckArticles(false, when + ", as killed");
    CheckFiles(when);
    CheckArticles(true, when + ", after a listing");
    const RunResult sync = Run({"sync"});
    EXPECT_EQ(sync.status, 0) << when << ": " << sync.err;
    if (archive) {
      const RunResult all = Run({"archive", "--all"});
      EXPECT_EQ(all.status, 0) << when << ": " << all.err;
    }
    CheckArticles(true, when + ", after the next sync");
    std::set<std::string> urls;
    for (const Stored& s : StoredArticles()) {
      urls.insert(s.article.url);
      if (archive) {
        EXPECT_TRUE(s.relative.starts_with("archive/")) << when;
      }
    }
    EXPECT_EQ(urls.size(), kBodies.size()) << when;
    // What the killed writer left is gone once the folders are written.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(ContentDir())) {
      EXPECT_NE(entry.path().filename().string().front(), '.')
          << when << ": " << entry.path();
    }
  }

  // Kills `args` at every changing call in turn, each run on the data
  // folder `prepare` makes, and checks what is left.
  void KillEverywhere(const std::vector<std::string>& args,
                      const std::function<void()>& prepare, bool archive) {
    prepare();
    const std::map<std::string, int> counts = CountCalls(args);
    ASSERT_FALSE(counts.empty());
    int killed = 0;
    for (const auto& [call, count] : counts) {
      for (int n = 1; n <= count; ++n) {
        prepare();
        const RunResult run = Traced(
            {"-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(n)},
            args);
        killed += run.status != 0 ? 1 : 0;
        CheckRecovery(call + " #" + std::to_string(n), archive);
        if (HasFailure()) return;
      }
    }
    // Most runs end at their kill (a thread's own count can stop short).
    EXPECT_GT(killed, 0);
  }

  std::string strace_;
  LocalServer server_;
};

TEST_F(GazetteCrashTest, SyncKilledAtAnyFileSystemCall) {
  KillEverywhere(
      {"sync"}, [this] { Reset(); }, /*archive=*/false);
}

TEST_F(GazetteCrashTest, ArchiveKilledAtAnyFileSystemCall) {
  // One synced store, copied afresh for every run.
  Reset();
  ASSERT_EQ(Run({"sync"}).status, 0);
  const std::string synced = home_.Join("synced");
  std::filesystem::copy(DataDir(), synced,
                        std::filesystem::copy_options::recursive);
  KillEverywhere(
      {"archive", "--all"},
      [&] {
        std::filesystem::remove_all(DataDir());
        std::filesystem::copy(synced, DataDir(),
                              std::filesystem::copy_options::recursive);
      },
      /*archive=*/true);
}

}  // namespace
