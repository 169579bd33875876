// Article ids, the --json forms and search, end to end over a small store:
// ids across read, archive and the archive listing, every JSON document
// against the members docs/json.md gives it, and search's matches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using gazettetest::Failure;
using nlohmann::json;
using testsupport::RunResult;

// World has no tags entry, which the feeds test uses to check that missing tags come out as an
// empty list and not as null. Tech Blog is listed first, and its articles come first in the
// numbering although News is older.
const char kFeeds[] =
    "feeds:\n"
    "    - name: Tech Blog\n"
    "      url: https://tech.example/rss\n"
    "      category: tech\n"
    "      tags:\n"
    "        - linux\n"
    "    - name: World\n"
    "      url: https://world.example/rss\n"
    "      category: news\n";

// The title is written as a plain YAML value and also forms the end of the URL, so it must suit
// both, as a single word does. The default read_at is the year 1 value of an unread article, which
// the JSON reports as null. An archived article needs a real time here.
std::string articleFile(const std::string& category, const std::string& feed,
                        const std::string& published, const std::string& title,
                        const std::string& body,
                        const std::string& read_at = "0001-01-01T00:00:00Z") {
  return "---\ncategory: " + category + "\nfeed: " + feed +
         "\npublished_at: " + published + "\nread_at: " + read_at +
         "\ntitle: " + title + "\nurl: https://example.org/" + title +
         "\n---\n\n" + body;
}

// Member names in order, and a check of each member's JSON type.
enum class Type {
  kText,
  kInt,
  // The OrNull kinds accept null as a value, but the member itself must still be present:
  // expectSchema compares the full list of names first.
  kIntOrNull,
  kTextOrNull,
  kBool,
  kObject,
  kObjectOrNull,
  kList
};

// is_number_integer holds for signed and unsigned integers alike but not for a number with a
// fraction, so 3 passes as kInt and 3.0 does not.
bool hasType(const json& v, Type t) {
  switch (t) {
    case Type::kText:
      return v.is_string();
    case Type::kInt:
      return v.is_number_integer();
    case Type::kIntOrNull:
      return v.is_number_integer() || v.is_null();
    case Type::kTextOrNull:
      return v.is_string() || v.is_null();
    case Type::kBool:
      return v.is_boolean();
    case Type::kObject:
      return v.is_object();
    case Type::kObjectOrNull:
      return v.is_object() || v.is_null();
    case Type::kList:
      return v.is_array();
  }
  return false;
}

using Schema = std::vector<std::pair<std::string, Type>>;

// The order counts, as expectSchema compares it. number and read_at are null in opposite states:
// an unread article has a number and no read time, an archived one has a read time and no number.
const Schema kArticleRecord = {
    {"id", Type::kText},           {"number", Type::kIntOrNull},
    {"state", Type::kText},        {"title", Type::kText},
    {"feed", Type::kText},         {"category", Type::kText},
    {"published_at", Type::kText}, {"read_at", Type::kTextOrNull},
    {"url", Type::kText},          {"path", Type::kText}};

// The schema is taken by value, so kArticleRecord itself is unchanged. The two members are added
// at the end because the record of read --json carries them after the common ones.
Schema withBody(Schema s) {
  s.emplace_back("format", Type::kText);
  s.emplace_back("body", Type::kText);
  return s;
}

const Schema kFeedRecord = {{"name", Type::kText},
                            {"url", Type::kText},
                            {"category", Type::kText},
                            {"tags", Type::kList},
                            {"folder", Type::kText}};

// daemon is checked here only for being an object; its members need a second call with kDaemon.
// sync may be null because a home without feeds.yaml has no settings to report.
const Schema kStatus = {
    {"daemon", Type::kObject},        {"feeds_path", Type::kText},
    {"feeds_exists", Type::kBool},    {"content_dir", Type::kText},
    {"configured", Type::kBool},      {"sync", Type::kObjectOrNull},
    {"feed_count", Type::kIntOrNull}, {"unread_count", Type::kIntOrNull},
    {"categories", Type::kList}};

const Schema kDaemon = {{"running", Type::kBool},
                        {"pid", Type::kIntOrNull},
                        {"pid_file", Type::kText},
                        {"log_file", Type::kText},
                        {"stale_pid_file_removed", Type::kBool}};

// The members in the documented order, each of its type. The writer keeps
// member order; the parser is told to keep it too.
void expectSchema(const nlohmann::ordered_json& v, const Schema& schema) {
  // A failed assertion leaves only this helper, and the calling test carries on. That is why the
  // function returns void, as gtest's ASSERT macros require.
  ASSERT_TRUE(v.is_object()) << v.dump();
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  std::vector<std::string> want;
  for (const auto& [name, type] : schema) want.push_back(name);
  // One comparison catches a missing member, an extra one and a changed order.
  EXPECT_EQ(keys, want);
  for (const auto& [name, type] : schema) {
    // The name comparison above does not stop the function, so a documented member may be absent
    // here. Indexing a constant JSON object with a missing key is undefined, hence the check
    // first.
    if (v.contains(name)) {
      // hasType takes the plain json type, while v is an ordered_json. Writing the member out and
      // parsing it again converts between the two.
      EXPECT_TRUE(hasType(json::parse(v[name].dump()), type))
          << name << ": " << v[name].dump();
    }
  }
}

nlohmann::ordered_json parse(const std::string& text) {
  // The final false turns exceptions off: invalid text yields a discarded value, which the next
  // line reports together with the text. The caller still receives that value and goes on with it.
  auto v = nlohmann::ordered_json::parse(text, nullptr, false);
  EXPECT_FALSE(v.is_discarded()) << text;
  return v;
}

// An id has ten characters from the digits and the lower case letters without i, l, o and u. It
// starts with a letter, so it can never be mistaken for a listing number. regex_match demands the
// whole string, so a longer text containing an id is refused.
bool isID(const std::string& text) {
  return std::regex_match(
      text,
      std::regex("[abcdefghjkmnpqrstvwxyz][0-9abcdefghjkmnpqrstvwxyz]{9}"));
}

class GazetteReadingTest : public gazettetest::GazetteTest {
 protected:
  // Three unread articles and one archived. The listing numbers them alpha-2, alpha, News as 1, 2,
  // 3. The bodies serve the search test: Kernel inside a tag, an accented letter as an entity,
  // kernel inside a script and KERNEL in the archived text. The times with offsets check that JSON
  // repeats them as stored.
  void SetUp() override {
    WriteData("feeds.yaml", kFeeds);
    const std::string tech = "content/tech/tech-blog/";
    WriteData(tech + "2024-03-01-alpha.md",
              articleFile("tech", "Tech Blog", "2024-03-01T08:00:00Z", "Alpha",
                          "<p>The <b>Kernel</b> &amp; caf&eacute;</p>"));
    // A second entry whose name was taken: stored with a suffix.
    WriteData(tech + "2024-03-01-alpha-2.md",
              articleFile("tech", "Tech Blog", "2024-03-01T09:00:00Z", "Alpha",
                          "<p>another alpha</p><script>kernel()</script>"));
    WriteData("content/news/world/2024-01-10-news.md",
              articleFile("news", "World", "2024-01-10T06:05:00+09:00", "News",
                          "Straße news"));
    WriteData("content/archive/news/world/2023-12-24-old.md",
              articleFile("news", "World", "2023-12-24T10:00:00Z", "Old",
                          "old KERNEL story", "2024-01-01T10:00:00+01:00"));
  }

  // For runs expected to succeed without a word on standard error. Commands that should fail call
  // Run directly. The checks are not fatal, so the result is returned even after a failure.
  RunResult ok(const std::vector<std::string>& args) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }

  // The ids of `articles --ids`, in listing order.
  std::vector<std::string> ids() {
    RunResult r = ok({"articles", "--ids"});
    std::vector<std::string> out;
    // Captures the word after "[n] ", which is the id in an unfiltered listing. With --category
    // the next word would be "(global:", so this pattern fits only the call above.
    std::regex line(R"(\[\d+\] (\S+) )");
    // The iterator refers to both r.out and the pattern, so both are named variables that outlive
    // the loop.
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end;
         it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }
};

TEST_F(GazetteReadingTest, IdsShowOnlyUnderTheFlag) {
  const std::vector<std::string> got = ids();
  ASSERT_EQ(got.size(), 3u);
  for (const std::string& id : got) EXPECT_TRUE(isID(id)) << id;
  // The suffixed file has an id of its own.
  EXPECT_NE(got[0], got[1]);
  // The first two entries have the same title, feed and date, so the id is the only thing besides
  // the number that tells them apart.
  EXPECT_EQ(ok({"articles", "--ids"}).out,
            "[1] " + got[0] +
                " Alpha\n    Tech Blog | 2024-03-01\n\n"
                "[2] " +
                got[1] +
                " Alpha\n    Tech Blog | 2024-03-01\n\n"
                "[3] " +
                got[2] + " News\n    World | 2024-01-10\n\n");
  // With a category the first number counts within it and the global one follows. The id is the
  // same as in the full listing.
  EXPECT_EQ(ok({"articles", "--ids", "--category", "news"}).out,
            "[1] (global: 3) " + got[2] + " News\n    World | 2024-01-10\n\n");
  // The text form without the flag is unchanged.
  EXPECT_EQ(ok({"articles"}).out,
            "[1] Alpha\n    Tech Blog | 2024-03-01\n\n"
            "[2] Alpha\n    Tech Blog | 2024-03-01\n\n"
            "[3] News\n    World | 2024-01-10\n\n");
}

TEST_F(GazetteReadingTest, AnIdFollowsItsArticleIntoTheArchive) {
  const std::vector<std::string> before = ids();
  ASSERT_EQ(before.size(), 3u);
  // "alpha-2.md" sorts before "alpha.md".
  const std::string suffixed = before[0];
  // By id and by number the same article is printed.
  EXPECT_EQ(ok({"read", suffixed, "--archive=false"}).out,
            ok({"read", "1", "--archive=false"}).out);
  // Upper case is the same id.
  std::string upper = suffixed;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(ok({"read", upper, "--archive=false"}).out,
            ok({"read", "1", "--archive=false"}).out);

  // From here on the article lives in the archive, and the same id has to find it there.
  EXPECT_EQ(ok({"archive", suffixed}).out, "Archived: Alpha\n");
  EXPECT_FALSE(DataExists("content/tech/tech-blog/2024-03-01-alpha-2.md"));
  EXPECT_TRUE(
      DataExists("content/archive/tech/tech-blog/2024-03-01-alpha-2.md"));
  // Numbers moved; ids did not.
  EXPECT_EQ(ids(), (std::vector<std::string>{before[1], before[2]}));
  // The listing of everything shows the file name without its extension, not the title, so the
  // suffix -2 is visible here. The check mark stands before an archived article.
  EXPECT_THAT(
      ok({"articles", "--all", "--ids"}).out,
      ::testing::HasSubstr("  \u2713 " + suffixed + " 2024-03-01-alpha-2\n"));

  // An archived article is shown and stays where it is.
  const auto snapshot = SnapshotData();
  // No --archive=false is passed, yet nothing may move: the article is already archived, so the
  // "[Archived]" line is left out and the snapshots must agree.
  const std::string shown = ok({"read", suffixed}).out;
  EXPECT_THAT(shown, ::testing::HasSubstr("<p>another alpha</p>"));
  EXPECT_THAT(shown, ::testing::Not(::testing::HasSubstr("[Archived]")));
  EXPECT_EQ(ok({"archive", suffixed}).out, "Already archived: Alpha\n");
  EXPECT_EQ(SnapshotData(), snapshot);

  // Reading an unread article by id archives it, as by number.
  EXPECT_THAT(ok({"read", before[2]}).out,
              ::testing::EndsWith("Straße news\n\n[Archived]\n"));
  EXPECT_TRUE(DataExists("content/archive/news/world/2024-01-10-news.md"));
}

TEST_F(GazetteReadingTest, BadIdsFailAndChangeNothing) {
  const auto snapshot = SnapshotData();
  // Ten letters z have the form of an id, so this gets past the form check and fails in the
  // lookup, with a message of its own.
  RunResult r = Run({"read", "zzzzzzzzzz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith(
                         "Error: no article with id zzzzzzzzzz\nUsage:\n"));
  EXPECT_THAT(r.err, ::testing::EndsWith("\nno article with id zzzzzzzzzz\n"));
  // Other lengths and alphabets are no ids: the number reading rejects them.
  for (const char* arg : {"zzzzzzzzz", "zzzzzzzzzzz", "zzzzzzzzzi", "abc"}) {
    // Nine and eleven letters miss the required length, and zzzzzzzzzi has ten but ends in i,
    // which the id alphabet leaves out. None of them is a number either, so the error speaks of an
    // index.
    r = Run({"read", arg});
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_THAT(r.err, ::testing::StartsWith(
                           std::string("Error: invalid index: ") + arg + "\n"));
  }
  EXPECT_EQ(SnapshotData(), snapshot);
  // archive: an id that matches nothing is one argument's failure line, as
  // an invalid number is; the arguments after it are handled too.
  r = Run({"archive", "x", "zzzzzzzzzz", "yesterday1", "3"});
  // archive reports failures on standard output and exits with 0 even though three of the four
  // arguments failed. "yesterday1" is a word that happens to have the form of an id, so it is
  // looked up. Number 3 still means News because the failed arguments moved nothing.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Invalid index: x\n"
            "Failed to archive zzzzzzzzzz: no article with id zzzzzzzzzz\n"
            "Failed to archive yesterday1: no article with id yesterday1\n"
            "Archived: News\n");
  EXPECT_TRUE(DataExists("content/archive/news/world/2024-01-10-news.md"));
}

TEST_F(GazetteReadingTest, ArticleRecordsMatchTheSchema) {
  const std::vector<std::string> id = ids();
  auto unread = parse(ok({"articles", "--json"}).out);
  ASSERT_TRUE(unread.is_array());
  ASSERT_EQ(unread.size(), 3u);
  for (const auto& record : unread) expectSchema(record, kArticleRecord);
  // Position 2 in the array is listing number 3, the News article, and the id agrees with the text
  // listing.
  EXPECT_EQ(unread[2]["id"], id[2]);
  EXPECT_EQ(unread[2]["number"], 3);
  EXPECT_EQ(unread[2]["state"], "unread");
  EXPECT_EQ(unread[2]["published_at"], "2024-01-10T06:05:00+09:00");
  EXPECT_TRUE(unread[2]["read_at"].is_null());
  EXPECT_EQ(unread[2]["path"], ContentDir() + "/news/world/2024-01-10-news.md");

  auto news = parse(ok({"articles", "--json", "--category", "news"}).out);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0]["number"], 3);  // global

  auto all = parse(ok({"articles", "--all", "--json"}).out);
  // The three unread articles come first and the archived one last, so all[3] is Old. It has no
  // number because only the unread listing is numbered.
  ASSERT_EQ(all.size(), 4u);
  for (const auto& record : all) expectSchema(record, kArticleRecord);
  EXPECT_EQ(all[3]["title"], "Old");
  EXPECT_EQ(all[3]["state"], "archived");
  EXPECT_TRUE(all[3]["number"].is_null());
  EXPECT_EQ(all[3]["read_at"], "2024-01-01T10:00:00+01:00");

  // A category that no feed uses is an empty result and not an error, and the output remains a
  // valid JSON list.
  EXPECT_EQ(ok({"articles", "--json", "--category", "none"}).out, "[]\n");
  EXPECT_EQ(ok({"articles", "--all", "--json", "--category", "none"}).out,
            "[]\n");
}

TEST_F(GazetteReadingTest, ReadJsonCarriesTheBodyAndArchivesFirst) {
  const std::string id = ids()[0];
  // The article stays unread, so the read by id further down still has something to archive. The
  // body comes as stored, script included, under the format html.
  auto kept = parse(ok({"read", "1", "--json", "--archive=false"}).out);
  expectSchema(kept, withBody(kArticleRecord));
  EXPECT_EQ(kept["id"], id);
  EXPECT_EQ(kept["format"], "html");
  EXPECT_EQ(kept["body"], "<p>another alpha</p><script>kernel()</script>");
  EXPECT_TRUE(DataExists("content/tech/tech-blog/2024-03-01-alpha-2.md"));

  auto read = parse(ok({"read", id, "--json"}).out);
  expectSchema(read, withBody(kArticleRecord));
  // The record describes the article after the move: archived, without a number, with a read time
  // and with the path of its new place. A record built before archiving would name a file that no
  // longer exists.
  EXPECT_EQ(read["state"], "archived");
  EXPECT_TRUE(read["number"].is_null());
  EXPECT_TRUE(read["read_at"].is_string());
  EXPECT_EQ(read["path"],
            ContentDir() + "/archive/tech/tech-blog/2024-03-01-alpha-2.md");
  EXPECT_TRUE(
      DataExists("content/archive/tech/tech-blog/2024-03-01-alpha-2.md"));
  EXPECT_FALSE(DataExists("content/tech/tech-blog/2024-03-01-alpha-2.md"));
}

TEST_F(GazetteReadingTest, FeedsAndStatusJson) {
  auto feeds = parse(ok({"feeds", "--json"}).out);
  ASSERT_EQ(feeds.size(), 2u);
  for (const auto& record : feeds) expectSchema(record, kFeedRecord);
  // Both results are lists: one entry for Tech Blog, and an empty list for World, which declares
  // no tags. The folder is the category followed by the feed name in lower case with a hyphen for
  // the blank.
  EXPECT_EQ(feeds[0]["tags"], json::array({"linux"}));
  EXPECT_EQ(feeds[1]["tags"], json::array());
  EXPECT_EQ(feeds[0]["folder"], "tech/tech-blog");

  auto status = parse(ok({"status", "--json"}).out);
  expectSchema(status, kStatus);
  expectSchema(status["daemon"], kDaemon);
  EXPECT_EQ(status["daemon"]["running"], false);
  // Two feeds are configured. The unread count is three because the archived article is left out.
  EXPECT_EQ(status["feed_count"], 2);
  EXPECT_EQ(status["unread_count"], 3);
  EXPECT_EQ(status["categories"][0]["category"], "tech");
  EXPECT_EQ(status["categories"][0]["feeds"], json::array({"Tech Blog"}));

  // Nothing configured: no feeds.yaml is created, as by the text form.
  testsupport::TempDir empty_home;
  // These runs get a home directory of their own, so the feeds.yaml written by SetUp plays no part
  // in them.
  testsupport::RunOptions options;
  options.home = empty_home.path();
  RunResult r =
      testsupport::RunProgram("gazette", {"status", "--json"}, options);
  EXPECT_EQ(r.status, 0);
  auto bare = parse(r.out);
  expectSchema(bare, kStatus);
  // Without a feeds.yaml, status still succeeds and gives the full set of members, with configured
  // false, sync null and no categories. The later check of the path proves that asking did not
  // create the file.
  EXPECT_EQ(bare["configured"], false);
  EXPECT_TRUE(bare["sync"].is_null());
  EXPECT_EQ(bare["categories"], json::array());
  EXPECT_FALSE(empty_home.Exists(".local/share/tidewell/feeds.yaml"));
  r = testsupport::RunProgram("gazette", {"feeds", "--json"}, options);
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(GazetteReadingTest, SearchListsMatchesWithIds) {
  const std::vector<std::string> id = ids();
  // Markup, entities and case do not hide a word; script content is no text.
  EXPECT_EQ(ok({"search", "kernel"}).out,
            "[2] " + id[1] + " Alpha\n    Tech Blog | 2024-03-01\n\n");
  // The stored text has caf&eacute;, so a match on Café needs the entity decoded and the case
  // ignored.
  EXPECT_EQ(ok({"search", "KERNEL", "Café"}).out, ok({"search", "kernel"}).out);
  // --all adds the archived Old, whose text has KERNEL. The second Alpha stays out, since its only
  // kernel is in a script.
  auto all = parse(ok({"search", "kernel", "--all", "--json"}).out);
  ASSERT_EQ(all.size(), 2u);
  for (const auto& record : all) expectSchema(record, kArticleRecord);
  EXPECT_EQ(all[1]["title"], "Old");
  EXPECT_THAT(
      ok({"search", "kernel", "--all"}).out,
      ::testing::EndsWith("[archived] " + all[1]["id"].get<std::string>() +
                          " Old\n    World | 2023-12-24\n\n"));
  EXPECT_EQ(ok({"search", "kernel", "--all", "--category", "tech"}).out,
            ok({"search", "kernel"}).out);
  // Both articles called Alpha belong to Tech Blog, so the feed filter leaves nothing. That is a
  // success with a message in text form and an empty list in JSON.
  EXPECT_EQ(ok({"search", "alpha", "--feed", "World"}).out,
            "No matching articles\n");
  EXPECT_EQ(ok({"search", "alpha", "--feed", "World", "--json"}).out, "[]\n");
  EXPECT_EQ(ok({"search", "straße"}).out,
            "[3] " + id[2] + " News\n    World | 2024-01-10\n\n");

  // An argument of blanks holds no word. It is refused, where treating it as an empty condition
  // would match every article.
  RunResult r = Run({"search", " "});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::EndsWith("\nno words to search for\n"));
}

}  // namespace
