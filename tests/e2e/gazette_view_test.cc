// gazette view over a store written by hand in the article file format, with
// publication times relative to the moment the test starts so the days rule
// selects the same articles whenever the test runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/support.h"

namespace {

using testsupport::RunResult;

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The wall clock at `offset` seconds east of UTC, through strftime.
std::string Clock(int64_t unix, int offset, const char* format) {
  time_t shifted = static_cast<time_t>(unix + offset);
  struct tm tm {};
  gmtime_r(&shifted, &tm);
  char buffer[64];
  size_t n = strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

struct Stamp {
  int64_t unix = 0;
  int offset = 0;        // seconds east of UTC
  std::string fraction;  // "" or ".5"

  std::string RFC3339() const {
    std::string zone = "Z";
    if (offset != 0) {
      int minutes = (offset < 0 ? -offset : offset) / 60;
      char buffer[16];
      snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+',
               minutes / 60, minutes % 60);
      zone = buffer;
    }
    return Clock(unix, offset, "%Y-%m-%dT%H:%M:%S") + fraction + zone;
  }
  std::string MonthDay() const { return Clock(unix, offset, "%m-%d"); }
};

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Folder names as the store derives them, for the ASCII and CJK names used
// here: lower case, blanks as "-".
std::string FolderName(const std::string& name) {
  std::string out;
  for (char c : name) {
    out += c == ' '
               ? '-'
               : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string Rule(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "─";
  return out;
}

std::string Blanks(int count) { return std::string(count, ' '); }

const std::string kEmptyRow = "│" + Blanks(51) + "│\n";
const std::string kBottom = "└" + Rule(55) + "┘\n\n";

class GazetteViewTest : public ::testing::Test {
 protected:
  struct Feed {
    std::string name;
    std::string category;
  };

  void WriteFeeds(const std::vector<Feed>& feeds) {
    std::string text =
        "sync:\n    enabled: false\n    interval: \"\"\n    jitter: 0\n"
        "    on_startup: false\n    concurrency: 0\nfeeds:\n";
    for (const Feed& f : feeds) {
      text += "    - name: " + Quoted(f.name) + "\n      url: " +
              Quoted("https://" + FolderName(f.name) + ".example/feed") +
              "\n      category: " + Quoted(f.category) + "\n";
    }
    home_.Write(".local/share/tidewell/feeds.yaml", text);
  }

  // An unread article of the subscription (feed, category); `file_title`
  // names the file, so within one feed folder the files sort by it.
  void WriteArticle(const Feed& feed, const std::string& title,
                    const Stamp& published) {
    std::string name = FolderName(title.substr(0, 50));
    // Characters Windows does not allow in a file name ("<tips>").
    for (char& c : name) {
      if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
        c = '-';
      }
    }
    std::string file = Clock(published.unix, published.offset, "%Y-%m-%d") +
                       "-" + name + ".md";
    std::string text =
        "---\ncategory: " + Quoted(feed.category) +
        "\nfeed: " + Quoted(feed.name) +
        "\npublished_at: " + published.RFC3339() +
        "\nread_at: 0001-01-01T00:00:00Z\ntitle: " + Quoted(title) +
        "\nurl: " + Quoted(UrlOf(title)) + "\n---\n\nBody of " + title + "\n";
    home_.Write(".local/share/tidewell/content/" + FolderName(feed.category) +
                    "/" + FolderName(feed.name) + "/" + file,
                text);
  }

  static std::string UrlOf(const std::string& title) {
    return "https://example.org/" + std::to_string(title.size());
  }

  void WriteViews(const std::string& text) {
    home_.Write(".config/tidewell/views.yaml", text);
  }

  RunResult Gazette(const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.home = home_.path();
    options.env["TZ"] = "UTC";
    return testsupport::RunProgram("gazette", args, options);
  }

  // Checks a failed run: the parser's report first, the bare message last.
  void ExpectFailure(const std::vector<std::string>& args,
                     const std::string& message) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = Gazette(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, testing::StartsWith("Error: " + message + "\n"));
    EXPECT_THAT(r.err, testing::EndsWith("\n" + message + "\n"));
  }

  // The fixture of the output tests, numbered 1 to 5 in the unread listing:
  //   1 Old news (72 hours ago), 2 Rust & C++ <tips>     Alpha Blog, tech
  //   3 the 40-byte title, 4 the 41-byte title            Beta News, ai
  //   5 Gamma one                                         the CJK feed, tech
  void WriteOutputFixture() {
    WriteFeeds({alpha_, beta_, gamma_});
    WriteArticle(alpha_, "Old news", {now_ - 72 * kHour, 0, ""});
    WriteArticle(alpha_, "Rust & C++ <tips>", rust_);
    WriteArticle(beta_, kTitle40, {now_ - 2 * kHour, 0, ""});
    WriteArticle(beta_, kTitle41, {now_ - kHour, 0, ""});
    WriteArticle(gamma_, "Gamma one", {now_ - 1800, 0, ""});
    WriteViews(
        "views:\n"
        "  morning:\n"
        "    name: Morning Brief\n"
        "    description: \"Tech & AI <daily>\"\n"
        "    days: 2\n");
  }

  static constexpr char kTitle40[] = "A title of exactly forty bytes, counted!";
  static constexpr char kTitle41[] =
      "B title of exactly forty-one bytes, okay!";

  testsupport::TempHome home_;
  const int64_t now_ = NowUnix();
  // The latest 20:00 UTC at least an hour ago, shown at +05:30: its date
  // there is always the next day, so a date printed in UTC shows up.
  const Stamp rust_{((now_ - kHour - 20 * kHour) / kDay) * kDay + 20 * kHour,
                    19800, ".5"};
  const Feed alpha_{"Alpha Blog", "tech"};
  const Feed beta_{"Beta News", "ai"};
  const Feed gamma_{"每日科技新闻聚合频道精选", "tech"};
};

TEST_F(GazetteViewTest, TextFramesGroupByCategory) {
  WriteOutputFixture();
  const Stamp gamma{now_ - 1800, 0, ""};
  const Stamp b40{now_ - 2 * kHour, 0, ""};
  const Stamp b41{now_ - kHour, 0, ""};
  const std::string want =
      "\n📰 Morning Brief (4 articles)\n"
      "   Tech & AI <daily>\n"
      "\n"
      "┌" +
      Rule(22) + " [ tech ] " + Rule(23) +
      "┐\n"
      "│ [  2] Rust & C++ <tips>" +
      Blanks(24) +
      " │\n"
      "│       " +
      rust_.MonthDay() + " | Alpha Blog" + Blanks(23) + " │\n" + kEmptyRow +
      "│ [  5] Gamma one" + Blanks(32) +
      " │\n"
      "│       " +
      gamma.MonthDay() + " | 每日科技新闻聚合频..." + Blanks(21) + " │\n" +
      kEmptyRow + kBottom + "┌" + Rule(23) + " [ ai ] " + Rule(24) +
      "┐\n"
      "│ [  3] A title of exactly forty bytes, counted!" +
      Blanks(1) +
      " │\n"
      "│       " +
      b40.MonthDay() + " | Beta News" + Blanks(24) + " │\n" + kEmptyRow +
      "│ [  4] B title of exactly forty-one bytes, o..." + Blanks(1) +
      " │\n"
      "│       " +
      b41.MonthDay() + " | Beta News" + Blanks(24) + " │\n" + kEmptyRow +
      kBottom +
      "💡 Quick read: gazette read 2 5 3 4\n"
      "\n";
  RunResult r = Gazette({"view", "morning"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, want);
}

TEST_F(GazetteViewTest, NumbersAndJSON) {
  WriteOutputFixture();
  RunResult ids = Gazette({"view", "morning", "--ids-only"});
  EXPECT_EQ(ids.status, 0) << ids.err;
  EXPECT_EQ(ids.out, "2,3,4,5\n");
  // Numbers win over JSON; extra words after the key are ignored.
  RunResult both =
      Gazette({"view", "morning", "extra", "--json", "--ids-only"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "2,3,4,5\n");

  // Each article's id, as `articles --json` gives it: the view names the
  // same article by the same id.
  RunResult listed = Gazette({"articles", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::map<std::string, std::string> ids_by_url;
  for (const auto& record : nlohmann::json::parse(listed.out)) {
    ids_by_url[record["url"].get<std::string>()] =
        record["id"].get<std::string>();
  }
  auto article = [&](int id, const std::string& title, const std::string& feed,
                     const std::string& category, const std::string& published,
                     const std::string& url) {
    EXPECT_EQ(ids_by_url.count(url), 1u) << url;
    return "    {\n      \"id\": " + std::to_string(id) +
           ",\n      \"article_id\": \"" + ids_by_url[url] +
           "\",\n      \"title\": \"" + title + "\",\n      \"feed\": \"" +
           feed + "\",\n      \"category\": \"" + category +
           "\",\n      \"published_at\": \"" + published +
           "\",\n      \"url\": \"" + url + "\"\n    }";
  };
  const std::string want =
      "{\n"
      "  \"view_name\": \"Morning Brief\",\n"
      "  \"count\": 4,\n"
      "  \"articles\": [\n" +
      article(2, "Rust \\u0026 C++ \\u003ctips\\u003e", "Alpha Blog", "tech",
              rust_.RFC3339(), UrlOf("Rust & C++ <tips>")) +
      ",\n" +
      article(3, kTitle40, "Beta News", "ai",
              Stamp{now_ - 2 * kHour, 0, ""}.RFC3339(), UrlOf(kTitle40)) +
      ",\n" +
      article(4, kTitle41, "Beta News", "ai",
              Stamp{now_ - kHour, 0, ""}.RFC3339(), UrlOf(kTitle41)) +
      ",\n" +
      article(5, "Gamma one", gamma_.name, "tech",
              Stamp{now_ - 1800, 0, ""}.RFC3339(), UrlOf("Gamma one")) +
      "\n  ]\n}\n";
  RunResult json = Gazette({"view", "morning", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, want);
}

// Every number a view prints addresses the same article in `read`.
TEST_F(GazetteViewTest, NumbersReadTheSameArticles) {
  WriteOutputFixture();
  const std::vector<std::pair<std::string, std::string>> printed = {
      {"2", "Rust & C++ <tips>"},
      {"3", kTitle40},
      {"4", kTitle41},
      {"5", "Gamma one"}};
  EXPECT_EQ(Gazette({"view", "morning", "--ids-only"}).out, "2,3,4,5\n");
  for (const auto& [id, title] : printed) {
    SCOPED_TRACE(id);
    RunResult r = Gazette({"read", id, "--archive=false"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, testing::HasSubstr("\nTitle: " + title + "\n"));
  }
}

// Listing numbers: AI Feed 1-3, ai feed 4-5, Tech Feed 6-8 (6 is 50 hours
// old), Other 9.
class ViewSelectionTest : public GazetteViewTest {
 protected:
  void SetUp() override {
    const Feed upper{"AI Feed", "AI"}, lower{"ai feed2", "ai"},
        tech{"Tech Feed", "tech"}, other{"Other", "misc"};
    WriteFeeds({upper, lower, tech, other});
    // Titles follow publication order, so each folder sorts the same way
    // whatever the time of day.
    WriteArticle(upper, "a1", {now_ - 5 * kHour, 0, ""});
    WriteArticle(upper, "a2", {now_ - 4 * kHour, 0, ""});
    WriteArticle(upper, "a3", {now_ - 3 * kHour, 0, ""});
    WriteArticle(lower, "b1", {now_ - 5 * kHour, 0, ""});
    WriteArticle(lower, "b2", {now_ - 4 * kHour, 0, ""});
    WriteArticle(tech, "c1", {now_ - 50 * kHour, 0, ""});
    WriteArticle(tech, "c2", {now_ - 2 * kHour, 0, ""});
    WriteArticle(tech, "c3", {now_ - kHour, 0, ""});
    WriteArticle(other, "d1", {now_ - kHour, 0, ""});
  }
};

TEST_F(ViewSelectionTest, Rules) {
  WriteViews(
      "views:\n"
      "  plain: {name: Plain}\n"
      "  three_days: {name: T, days: 3}\n"
      "  ai: {name: A, categories: [ai]}\n"
      "  limited: {name: L, categories: [AI, Tech], limit: 2}\n"
      "  feeds: {name: F, feeds: [TECH FEED, other]}\n"
      "  one_each_3d: {name: O, limit: 1, days: 3}\n"
      "  one_each: {name: O, limit: 1}\n"
      "  no_limit: {name: N, limit: -1}\n");
  const struct {
    const char* view;
    const char* want;
  } cases[] = {
      {"plain", "1,2,3,4,5,7,8,9\n"},  // a day back, at most 20 a category
      {"three_days", "1,2,3,4,5,6,7,8,9\n"},
      {"ai", "1,2,3,4,5\n"},  // AI and ai both match
      // AI and ai are limited apart: two of each.
      {"limited", "1,2,4,5,7,8\n"},
      {"feeds", "7,8,9\n"},
      {"one_each_3d", "1,4,6,9\n"},
      // An article too old does not use up its category's share.
      {"one_each", "1,4,7,9\n"},
      {"no_limit", "1,2,3,4,5,7,8,9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    RunResult r = Gazette({"view", c.view, "--ids-only"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
}

TEST_F(ViewSelectionTest, TextKeepsAIAndAiApart) {
  WriteViews("views:\n  ai: {name: AI reading, categories: [Ai]}\n");
  auto row = [&](int id, const std::string& title, const std::string& feed,
                 int64_t hours_ago) {
    return "│ [  " + std::to_string(id) + "] " + title + Blanks(39) +
           " │\n│       " + Stamp{now_ - hours_ago * kHour, 0, ""}.MonthDay() +
           " | " + feed + Blanks(33 - static_cast<int>(feed.size())) + " │\n" +
           kEmptyRow;
  };
  // Five articles: the quick-read line lists all and nothing follows it.
  const std::string want =
      "\n📰 AI reading (5 articles)\n\n"
      "┌" +
      Rule(23) + " [ AI ] " + Rule(24) + "┐\n" + row(1, "a1", "AI Feed", 5) +
      row(2, "a2", "AI Feed", 4) + row(3, "a3", "AI Feed", 3) + kBottom + "┌" +
      Rule(23) + " [ ai ] " + Rule(24) + "┐\n" + row(4, "b1", "ai feed2", 5) +
      row(5, "b2", "ai feed2", 4) + kBottom +
      "💡 Quick read: gazette read 1 2 3 4 5\n\n";
  RunResult r = Gazette({"view", "ai"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
}

TEST_F(ViewSelectionTest, QuickReadNamesFiveAndCountsTheRest) {
  WriteViews("views:\n  all: {name: All, days: 3}\n");
  RunResult r = Gazette({"view", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, testing::StartsWith("\n📰 All (9 articles)\n\n"));
  EXPECT_THAT(r.out, testing::EndsWith(kBottom +
                                       "💡 Quick read: gazette read 1 2 3 4 5\n"
                                       "   (and 4 more...)\n"
                                       "\n"));
}

TEST_F(ViewSelectionTest, NothingSelectedPrintsTheFiltersUnderEveryFlag) {
  WriteViews(
      "views:\n"
      "  none: {name: None, categories: [tech, ai], feeds: [Other], days: 2}\n"
      "  future: {name: Future, days: -1}\n");
  const struct {
    const char* view;
    std::string want;
  } views[] = {
      {"none",
       "\nNo articles found for view 'none'.\n"
       "Filters: categories=[tech ai], feeds=[Other], days=2\n"},
      // A negative days moves the cutoff into the future.
      {"future",
       "\nNo articles found for view 'future'.\n"
       "Filters: categories=[], feeds=[], days=-1\n"},
  };
  const std::vector<std::vector<std::string>> flags = {
      {}, {"--ids-only"}, {"--json"}, {"--json", "--ids-only"}};
  for (const auto& v : views) {
    for (const auto& f : flags) {
      std::vector<std::string> args = {"view", v.view};
      args.insert(args.end(), f.begin(), f.end());
      SCOPED_TRACE(testing::PrintToString(args));
      RunResult r = Gazette(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, v.want);
    }
  }
}

// A category whose label is wider than the frame gets no rule on the sides;
// a cut inside a multi-byte character moves back to its start.
TEST_F(GazetteViewTest, LongCategoryAndCutsOnCharacterStarts) {
  const std::string category(52, 'c');  // label of 58 bytes
  const Feed feed{"Feed", category};
  // 37 bytes of ASCII, then "é": the cut after 37 bytes is clean.
  const std::string title = std::string(36, 't') + "xé and more";
  WriteFeeds({feed});
  WriteArticle(feed, title, {now_ - kHour, 0, ""});
  WriteViews("views:\n  long: {name: Long}\n");
  RunResult r = Gazette({"view", "long"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string want =
      "\n📰 Long (1 articles)\n\n"
      "┌ [ " +
      category +
      " ] ┐\n"
      "│ [  1] " +
      std::string(36, 't') + "x..." + Blanks(1) +
      " │\n"
      "│       " +
      Stamp{now_ - kHour, 0, ""}.MonthDay() + " | Feed" + Blanks(29) + " │\n" +
      kEmptyRow + kBottom + "💡 Quick read: gazette read 1\n\n";
  EXPECT_EQ(r.out, want);

  // Shifted by one byte, the 37-byte cut would end inside "é".
  const std::string split = std::string(36, 'u') + "é and more";
  WriteArticle(feed, split, {now_ - kHour, 0, ""});
  r = Gazette({"view", "long"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, testing::HasSubstr("│ [  2] " + std::string(36, 'u') +
                                        "..." + Blanks(2) + " │\n"));
}

TEST_F(GazetteViewTest, ListsViews) {
  WriteViews(
      "views:\n"
      "  weekly:\n"
      "    name: Weekly\n"
      "    categories: [ai, tech]\n"
      "    feeds: [Alpha Blog, Beta]\n"
      "    days: 7\n"
      "    limit: 30\n"
      "  morning:\n"
      "    name: Morning\n"
      "    description: Quick look\n");
  const std::string want = "\nAvailable views:\n" + Rule(50) +
                           "\n"
                           "\n  morning\n"
                           "    Name: Morning\n"
                           "    Desc: Quick look\n"
                           "    Days: 1 | Limit: 20\n"
                           "\n  weekly\n"
                           "    Name: Weekly\n"
                           "    Desc: No description\n"
                           "    Categories: ai, tech\n"
                           "    Feeds: Alpha Blog, Beta\n"
                           "    Days: 7 | Limit: 30\n"
                           "\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"view", "--list"}, {"view", "nosuch", "--list"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = Gazette(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
}

TEST_F(GazetteViewTest, ListWithoutViewsFileShowsAnExample) {
  RunResult r = Gazette({"view", "--list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "No views configured.\n"
            "Create views at: " +
                home_.ConfigDir() +
                "/views.yaml\n"
                "\n"
                "Example views.yaml:\n"
                "views:\n"
                "  morning:\n"
                "    name: \"每日早报\"\n"
                "    description: \"AI + Tech 每日精选\"\n"
                "    categories: [ai, tech]\n"
                "    days: 1\n"
                "    limit: 10\n"
                "    \n"
                "  weekly:\n"
                "    name: \"周末阅读\"\n"
                "    categories: [ai, tech, github]\n"
                "    days: 7\n"
                "    limit: 30\n");
  EXPECT_FALSE(home_.Exists(".config/tidewell/views.yaml"));
}

TEST_F(GazetteViewTest, Failures) {
  // No views file: every key is unknown.
  ExpectFailure({"view", "morning"},
                "view 'morning' not found (use --list to see available "
                "views)");
  ExpectFailure({"view"},
                "view name required (use --list to see available views)");

  WriteViews("views:\n  morning: {name: Morning}\n");
  ExpectFailure({"view", "Morning", "--json"},
                "view 'Morning' not found (use --list to see available "
                "views)");

  // The content folder cannot be made: a file stands in its place.
  home_.Write(".local/share/tidewell/content", "");
  ExpectFailure({"view", "morning"},
                "failed to initialize store: create content dir: mkdir " +
                    home_.DataDir() + "/content: not a directory");
  std::remove(home_.Join(".local/share/tidewell/content").c_str());

  home_.Write(".local/share/tidewell/feeds.yaml", "feeds: {not: a list}\n");
  ExpectFailure({"view", "morning"},
                "failed to load articles: parse feeds.yaml: yaml: line 1: "
                "cannot unmarshal !!map into list");

  WriteViews("views:\n  morning:\n    days: many\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"view", "--list"}, {"view", "morning"}}) {
    ExpectFailure(args,
                  "failed to load views: parse views config: yaml: line 3: "
                  "cannot unmarshal !!str `many` into int");
  }
}

}  // namespace
