// gazette read with several numbers, unread, open, the filters of articles,
// feeds --counts and the completion of closed sets and article ids, end to
// end on pipes (the terminal behaviours are in gazette_terminal_test.cc).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using testsupport::RunResult;

const char kFeeds[] =
    "feeds:\n"
    "    - name: Blog\n"
    "      url: https://blog.example/rss\n"
    "      category: tech\n"
    "    - name: Wire\n"
    "      url: https://wire.example/rss\n"
    "      category: news\n";

// title and url are YAML source, so the quotes around some of them vanish when the front matter is
// read. folder is relative to content/ and recurs below content/archive/ once an article is
// archived. Entry i is number i + 1 in the unfiltered listing, which the tests use to pair
// numbers, ids and titles.
struct Stored {
  std::string folder, file, category, feed, published, title, url;
};

// The unread listing, by global number.
const Stored kStored[] = {
    {"tech/blog", "2024-03-01-tom.md", "tech", "Blog", "2024-03-01T08:00:00Z",
     "'Tom &amp; <b>Jerry</b>'", "https://blog.example/tom"},
    {"tech/blog", "2024-03-02-two.md", "tech", "Blog", "2024-03-02T08:00:00Z",
     "Two", "https://blog.example/two"},
    {"tech/blog", "2024-03-03-three.md", "tech", "Blog", "2024-03-03T08:00:00Z",
     "Three", "https://blog.example/three"},
    {"news/wire", "2024-03-04-one.md", "news", "Wire", "2024-03-04T08:00:00Z",
     "Wire one", "https://wire.example/one"},
    {"news/wire", "2024-03-05-odd.md", "news", "Wire", "2024-03-05T08:00:00Z",
     "Odd link", "'javascript:alert(1)'"},
};

// One entry of an unfiltered listing. With --category the heading also carries "(global: n)", so
// the case that needs that form spells it out.
std::string listed(int number, const std::string& title,
                   const std::string& feed, const std::string& date) {
  return "[" + std::to_string(number) + "] " + title + "\n    " + feed + " | " +
         date + "\n\n";
}

class GazetteReadManyTest : public gazettetest::GazetteTest {
 protected:
  // Feeds and articles are written afresh for each test, with all five articles unread. The short
  // body holds no "Title: " and no square bracket, which the output scans below depend on.
  void SetUp() override {
    WriteData("feeds.yaml", kFeeds);
    for (const Stored& a : kStored) {
      WriteData("content/" + a.folder + "/" + a.file,
                "---\ncategory: " + a.category + "\nfeed: " + a.feed +
                    "\npublished_at: " + a.published +
                    "\nread_at: 0001-01-01T00:00:00Z\ntitle: " + a.title +
                    "\nurl: " + a.url + "\n---\n\n<p>Body</p>\n");
    }
  }

  // The ids of the unread articles in listing order.
  std::vector<std::string> UnreadIDs() {
    // The JSON is scanned as text: the searched prefix is 7 characters long and an id is 10, hence
    // the offsets. The result reflects the store at the time of the call, so tests that need
    // ids[i] to match kStored[i] call this before they archive anything.
    RunResult r = Run({"articles", "--json"});
    std::vector<std::string> ids;
    for (std::size_t at = r.out.find("\"id\": \""); at != std::string::npos;
         at = r.out.find("\"id\": \"", at + 1)) {
      ids.push_back(r.out.substr(at + 7, 10));
    }
    return ids;
  }

  // Collects the header titles in the order they were printed. "Title: " is 7 characters long, so
  // the title starts at at + 7 and runs up to the line feed. A body containing the same words
  // would be counted too.
  std::vector<std::string> TitlesRead(const std::string& out) {
    std::vector<std::string> titles;
    for (std::size_t at = out.find("Title: "); at != std::string::npos;
         at = out.find("Title: ", at + 1)) {
      titles.push_back(out.substr(at + 7, out.find('\n', at) - at - 7));
    }
    return titles;
  }
};

// The view's hint names the articles it shows; run as printed, it reads each
// of them, although every read moves the numbers behind it.
TEST_F(GazetteReadManyTest, ViewHintReadsWhatTheViewShowed) {
  // The window of 100000 days, over 270 years, keeps the articles of 2024 inside the view whatever
  // day the test runs.
  home_.Write(".config/tidewell/views.yaml",
              "views:\n    all:\n        name: All\n        days: 100000\n");
  RunResult view = Run({"view", "all"});
  ASSERT_EQ(view.status, 0) << view.err;
  // The leading bytes are the UTF-8 form of U+1F4A1, which the program prints before the hint.
  // What follows the hint up to the line end is the list of numbers to be passed back.
  const std::string hint = "\xF0\x9F\x92\xA1 Quick read: gazette read ";
  const std::size_t at = view.out.find(hint);
  ASSERT_NE(at, std::string::npos) << view.out;
  std::vector<std::string> args;
  std::string numbers = view.out.substr(
      at + hint.size(), view.out.find('\n', at) - at - hint.size());
  for (std::size_t start = 0; start < numbers.size();) {
    // The last number has no blank after it, so find returns npos and min clamps it to the length.
    // For "1 2 3 4 5" the starts are 0, 2, 4, 6 and 8; the last end is 9, start becomes 10 and the
    // loop stops.
    const std::size_t end = std::min(numbers.find(' ', start), numbers.size());
    args.push_back(numbers.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(args, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Read one by one against a listing taken afresh, the fourth would be out
  // of range by then.
  args.insert(args.begin(), "read");
  RunResult r = Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TitlesRead(r.out),
            (std::vector<std::string>{"Tom &amp; <b>Jerry</b>", "Two", "Three",
                                      "Wire one", "Odd link"}));
  EXPECT_EQ(Run({"articles"}).out, "No unread articles\n");
}

// Numbers in any order count in the listing as it was before the first
// read; each article is printed, then archived.
TEST_F(GazetteReadManyTest, NumbersCountInTheListingBeforeAnyRead) {
  RunResult r = Run({"read", "4", "1", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TitlesRead(r.out),
            (std::vector<std::string>{"Wire one", "Tom &amp; <b>Jerry</b>",
                                      "Three"}));
  // Each article contributes one "[", that of its own "[Archived]" line, as the titles and bodies
  // contain none. Three of them mean that each article was archived, not just the last.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), 3);
  EXPECT_THAT(r.out, testing::EndsWith("<p>Body</p>\n\n[Archived]\n"));
  // With 1, 3 and 4 gone, the former numbers 2 and 5 close up to 1 and 2.
  EXPECT_EQ(Run({"articles"}).out,
            listed(1, "Two", "Blog", "2024-03-02") +
                listed(2, "Odd link", "Wire", "2024-03-05"));
}

// A bad argument among good ones: each named, nothing read or archived.
TEST_F(GazetteReadManyTest, ABadArgumentReadsNothing) {
  const std::vector<std::string> ids = UnreadIDs();
  ASSERT_EQ(ids.size(), 5u);
  const auto before = SnapshotData();
  // The first case mixes the valid 2 and ids[3] with two bad numbers, and both bad ones are named
  // in one message. "abcdefghjk" has the form of an id, so it is looked up and reported as
  // unknown, not as an invalid index. Under --category the numbers count within the category: news
  // has two articles, so 3 is out of range although it is a valid global number.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"read", "2", "0", ids[3], "6"},
       "invalid index: 0; index out of range: 6 (max: 5); nothing was read"},
      {{"read", "1", "abcdefghjk", "--category", "tech"},
       "no article with id abcdefghjk; nothing was read"},
      {{"read", "1", "3", "--category", "news"},
       "index out of range: 3 (max: 2); nothing was read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The message appears twice in the error output, first after "Error: " and again as the last
    // line, so both ends are checked.
    EXPECT_THAT(r.err, testing::StartsWith("Error: " + c.message + "\n"));
    EXPECT_THAT(r.err, testing::EndsWith("\n\n" + c.message + "\n"));
    EXPECT_EQ(SnapshotData(), before);
  }
  // A number and the id of the same article read it once; JSON gives a list.
  RunResult r = Run({"read", "2", ids[1], "1", "--archive=false", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, testing::StartsWith("[\n  {\n"));
  // An article record has no nested objects, so counting opening braces counts records: 2 and
  // ids[1] are the same article, and 1 is the other.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), 2);
  EXPECT_EQ(SnapshotData(), before);
}

TEST_F(GazetteReadManyTest, UnreadBringsArchivedArticlesBack) {
  // Taken while everything is unread, so ids[0] is Tom and ids[1] is Two. The ids keep naming
  // these articles after the read below has archived one.
  const std::vector<std::string> ids = UnreadIDs();
  const std::string unread_file = "content/tech/blog/2024-03-02-two.md";
  const std::string original = ReadData(unread_file);
  // Reading without --archive=false moves the article into the archive, which is the state unread
  // has to undo.
  ASSERT_EQ(Run({"read", "2"}).status, 0);
  ASSERT_FALSE(DataExists(unread_file));

  // The arguments are handled in turn, each seeing the effect of those before it: the first ids[1]
  // restores Two, so the repeat at the end finds it already unread. The bad argument stops neither
  // its neighbours nor the count, which covers all four arguments, but it makes the exit status 1.
  // The bracketed numbers are those of the listing with Two back in place.
  RunResult r = Run({"unread", ids[1], ids[0], "nothing", ids[1]});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Unread again: [2] Two\n"
            "Already unread: [1] Tom &amp; <b>Jerry</b>\n"
            "Failed to restore nothing: not an article id: nothing\n"
            "Already unread: [2] Two\n");
  EXPECT_THAT(r.err, testing::EndsWith(
                         "\ncould not restore 1 of 4 articles: not an article "
                         "id: nothing\n"));
  // Back as it was, read time cleared (the archive keeps the body without
  // the final line feed of the file written here).
  EXPECT_EQ(ReadData(unread_file) + "\n", original);
  EXPECT_FALSE(DataExists("content/archive/tech/blog/2024-03-02-two.md"));

  r = Run({"unread", ids[1]});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Already unread: [2] Two\n");
}

TEST_F(GazetteReadManyTest, OpenHandsTheLinkToTheBrowserOrPrintsIt) {
  if (testsupport::WindowsBinDir()) GTEST_SKIP() << "POSIX browser commands";
  const std::string seen = home_.Join("seen");
  const std::string browser = home_.Write(
      "bin/browser", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen + "'\n");
  // The program can start the script only if it is executable.
  ASSERT_EQ(::chmod(browser.c_str(), 0755), 0);
  const auto before = SnapshotData();

  // $BROWSER is a colon-separated list tried from the left. The first command does not exist, so
  // the second one runs, with its own option first and the article's address added last.
  RunResult r =
      Run({"open", "3"}, {{"BROWSER", "nope-browser:" + browser + " --new"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(home_.Read("seen"), "--new|https://blog.example/three|");

  // No $BROWSER and no system opener on the PATH: the address, printed.
  r = Run({"open", "1"}, {{"BROWSER", ""}, {"PATH", home_.Join("empty")}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "https://blog.example/tom\n");
  EXPECT_EQ(r.err,
            "Could not open a browser (no browser found); set $BROWSER to "
            "choose one.\n");

  // A link that is no web address never reaches a browser.
  std::remove(seen.c_str());
  r = Run({"open", "5"}, {{"BROWSER", browser}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "javascript:alert(1)\n");
  EXPECT_THAT(r.err,
              testing::EndsWith("\nnot opened: only http and https links are "
                                "opened\n"));
  EXPECT_FALSE(home_.Exists("seen"));

  r = Run({"open", "9"}, {{"BROWSER", browser}});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::EndsWith("\nindex out of range: 9 (max: 5)\n"));
  // Opening archives nothing.
  EXPECT_EQ(SnapshotData(), before);
}

TEST_F(GazetteReadManyTest, ArticlesFilterSortAndLimit) {
  // The expected entries carry their numbers in the full listing. Filtering by feed or date,
  // sorting and limiting leave these numbers alone, so a number seen in a filtered listing still
  // works with read.
  const std::string tom =
      listed(1, "Tom &amp; <b>Jerry</b>", "Blog", "2024-03-01");
  const std::string two = listed(2, "Two", "Blog", "2024-03-02");
  const std::string three = listed(3, "Three", "Blog", "2024-03-03");
  const std::string one = listed(4, "Wire one", "Wire", "2024-03-04");
  const std::string odd = listed(5, "Odd link", "Wire", "2024-03-05");
  // Sorting comes before the limit: newest with limit 2 gives numbers 5 and 4. A limit of 0 means
  // no limit. The category case prints [2] although it shows one entry, because numbers are given
  // out before sorting and cutting. An empty out stands for the "No unread articles" line.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--feed", "Wire"}, one + odd},
      {{"--sort", "newest", "--limit", "2"}, odd + one},
      {{"--sort", "oldest", "--since", "2024-03-03"}, three + one + odd},
      {{"--since", "2024-03-04T08:00:00Z", "--feed", "Blog"}, ""},
      {{"--limit", "0", "--feed", "Blog", "--sort", "newest"},
       three + two + tom},
      {{"--category", "news", "--sort", "newest", "--limit", "1"},
       "[2] (global: 5) Odd link\n    Wire | 2024-03-05\n\n"},
      {{"--since", "2030-01-01"}, "No unread articles\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{"articles"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A date is the local midnight.
    RunResult r = Run(args, {{"TZ", "UTC0"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out.empty() ? "No unread articles\n" : c.out);
  }
  // Each of these must fail without printing a listing. "wire" shows that feed names are matched
  // with case, since the feed is called Wire. Negative durations and negative limits are rejected,
  // not read as zero.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } bad[] = {
      {{"--since", "yesterday"},
       "invalid --since \"yesterday\": use a duration (36h, 7d, 2w) or a date "
       "(2026-12-01)"},
      {{"--since", "-3d"},
       "invalid --since \"-3d\": use a duration (36h, 7d, 2w) or a date "
       "(2026-12-01)"},
      {{"--sort", "latest"}, "invalid --sort \"latest\": use newest or oldest"},
      {{"--limit", "-1"}, "--limit must be 0 or more"},
      {{"--feed", "wire"}, "feed not found: wire"},
      {{"--all", "--limit", "2"},
       "--since, --sort and --limit do not apply to --all (use --json)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{"articles"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, testing::StartsWith("Error: " + c.message + "\n"));
    EXPECT_THAT(r.err, testing::EndsWith("\n\n" + c.message + "\n"));
  }
}

TEST_F(GazetteReadManyTest, FeedsCountsUnreadAndArchived) {
  // archive, unlike read, applies each number to the listing as it stands at that moment. The
  // first 1 archives Tom, Two then becomes number 1, and the second 1 archives it. That gives the
  // 1 unread and 2 archived expected for Blog.
  ASSERT_EQ(Run({"archive", "1", "1"}).status, 0);
  RunResult r = Run({"feeds", "--counts"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n[tech]\n"
            "  \u2022 Blog (1 unread, 2 archived)\n"
            "    https://blog.example/rss\n"
            "\n[news]\n"
            "  \u2022 Wire (2 unread, 0 archived)\n"
            "    https://wire.example/rss\n");
  r = Run({"feeds", "--counts", "--json"});
  EXPECT_THAT(r.out, testing::HasSubstr("\"folder\": \"tech/blog\",\n"
                                        "    \"unread\": 1,\n"
                                        "    \"archived\": 2\n"));
  // Without --counts the listing is as it was.
  EXPECT_EQ(Run({"feeds"}).out,
            "\n[tech]\n  \u2022 Blog\n    https://blog.example/rss\n"
            "\n[news]\n  \u2022 Wire\n    https://wire.example/rss\n");
}

TEST_F(GazetteReadManyTest, CompletionOffersClosedSetsAndIds) {
  const std::vector<std::string> ids = UnreadIDs();
  // Archiving number 4 leaves Wire one as the single archived article, so it is the only candidate
  // for unread. The ids were taken beforehand because the archived article no longer appears in
  // the unread listing.
  ASSERT_EQ(Run({"archive", "4"}).status, 0);
  // Only the listing index, a cache, may be brought up to date.
  const auto before = SnapshotData();
  // The last word is the one being completed, and an empty one asks for all candidates. Each
  // output line is a candidate, a tab and a description. Ids of unread articles are described by
  // number and title, with the markup of the title removed, unlike in the listing. The
  // three-letter prefix has to match one id only for the open case to hold.
  const struct {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {{"read", "--format", ""},
       "html\tas stored\nmarkdown\tMarkdown\ntext\tplain text\n"},
      {{"extract", "--format", "m"}, "markdown\tMarkdown\n"},
      {{"articles", "--sort", ""},
       "newest\tnewest first\noldest\toldest first\n"},
      {{"unread", ""}, ids[3] + "\tWire one\n"},
      {{"open", ids[2].substr(0, 3)}, ids[2] + "\t[3] Three\n"},
      {{"read", "2", ids[0]}, ids[0] + "\t[1] Tom & Jerry\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
  RunResult r = Run({"__complete", "archive", ""});
  // One line for each of the four articles still unread; the archived one is not offered again.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
  EXPECT_EQ(SnapshotData(), before);
  // Pressing the completion key must not create a configuration directory as a side effect.
  EXPECT_FALSE(home_.Exists(".config"));
}

}  // namespace
