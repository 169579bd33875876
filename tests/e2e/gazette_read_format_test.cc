// gazette read --format and --max-chars end to end: the stored HTML bodies
// of a small store in the three formats, with relative links resolved
// against each article's URL and control characters never printed raw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using testsupport::RunResult;

// The 60 equals signs print once above and once below an article's header. The max-chars test
// below leans on this: its expected ending starts with the last "=" of the lower rule, which
// proves that no body text stands between the header and the cut notice.
const char kRule[] =
    "============================================================";

const char kFeeds[] =
    "sync:\n"
    "    enabled: false\n"
    "    interval: \"\"\n"
    "    jitter: 0\n"
    "    on_startup: false\n"
    "    concurrency: 0\n"
    "feeds:\n"
    "    - name: Blog\n"
    "      url: https://blog.example/rss\n"
    "      category: tech\n";

// The title goes into the YAML front matter as written, so the single quotes around the first one
// are YAML quoting and are absent from every expected output. The body is appended unchanged after
// the front matter.
struct Stored {
  std::string file, title, url, body;
};

// Article bodies as feeds deliver them; the store keeps them as HTML.
const Stored kStored[] = {
    {"2024-03-01-one.md", "'Tom &amp; <b>Jerry</b>'",
     "https://blog.example/posts/one.html",
     "<h2>Intro</h2><p>Read <a href=\"../about\">about us</a> &amp; "
     "<em>more</em>.</p><script>evil()</script><ul><li>a<ol><li>b</li></ol>"
     "</li></ul><img src=\"cat.png\" alt=\"cat\">"},
    {"2024-03-02-two.md", "Two", "https://blog.example/two",
     "<pre><code>x = 1\n\ny = 2</code></pre><table><tr><th>k</th><th>v</th>"
     "</tr><tr><td>a</td><td>1</td></tr></table><blockquote>quoted</"
     "blockquote>"},
    {"2024-03-03-three.md", "Three", "https://blog.example/three",
     "<p>bell\x07 and escape\x1b[31m red</p>"},
};

// All three articles get the same published_at, whatever date their file name carries, and shown()
// hard-codes that time as "2024-03-01 08:00". Changing one means changing the other. The year 1
// read_at is the value of an article not yet read.
std::string articleFile(const Stored& a) {
  return "---\ncategory: tech\nfeed: Blog\npublished_at: "
         "2024-03-01T08:00:00Z\nread_at: 0001-01-01T00:00:00Z\ntitle: " +
         a.title + "\nurl: " + a.url + "\n---\n\n" + a.body;
}

// The complete output of a read that leaves the article unread. A read that archives adds an
// "[Archived]" line after the body, so this helper fits only runs with --archive=false.
std::string shown(const std::string& title, const std::string& url,
                  const std::string& body) {
  return std::string("\n") + kRule + "\nTitle: " + title +
         "\nFeed: Blog\nPublished: 2024-03-01 08:00\nURL: " + url + "\n" +
         kRule + "\n\n" + body + "\n";
}

class GazetteReadFormatTest : public gazettetest::GazetteTest {
 protected:
  // The folder tech/blog under content belongs to the Blog feed of category tech in kFeeds. The
  // tests count on the articles being numbered 1 to 3 in the order of kStored.
  void SetUp() override {
    WriteData("feeds.yaml", kFeeds);
    for (const Stored& a : kStored) {
      WriteData("content/tech/blog/" + a.file, articleFile(a));
    }
  }
};

TEST_F(GazetteReadFormatTest, ThreeFormatsOfEachBody) {
  struct Case {
    std::string number, format, title, body;
  } cases[] = {
      {"1", "html", "Tom &amp; <b>Jerry</b>", kStored[0].body},
      {"1", "text", "Tom & Jerry",
       "Intro\n\nRead about us <https://blog.example/about> & more.\n\n- a\n"
       "  1. b\n\n[image: cat] <https://blog.example/posts/cat.png>"},
      {"1", "markdown", "Tom & Jerry",
       "## Intro\n\nRead [about us](https://blog.example/about) & *more*.\n\n"
       "- a\n  1. b\n\n![cat](https://blog.example/posts/cat.png)"},
      {"2", "text", "Two",
       "    x = 1\n\n    y = 2\n\nk | v\na | 1\n\n> quoted"},
      {"2", "markdown", "Two",
       "```\nx = 1\n\ny = 2\n```\n\n| k | v |\n| --- | --- |\n| a | 1 |\n\n"
       "> quoted"},
      // Control characters from the feed never reach the terminal raw.
      {"3", "html", "Three", "<p>bell\uFFFD and escape\uFFFD[31m red</p>"},
      // The HTML parser drops them before the text is laid out.
      {"3", "text", "Three", "bell and escape[31m red"},
  };
  // Each run passes --archive=false, so the numbers stay valid from case to case and the data
  // directory must be identical at the end.
  const auto before = SnapshotData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + " " + c.format);
    const int index = std::stoi(c.number) - 1;
    RunResult r =
        Run({"read", c.number, "--archive=false", "--format", c.format});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, shown(c.title, kStored[index].url, c.body));
  }
  EXPECT_EQ(SnapshotData(), before);
}

TEST_F(GazetteReadFormatTest, MaxCharsCutsAtAWordAndSaysHowMuchIsLeft) {
  // The text body is 120 characters long. Character 30 falls inside the link that follows "us", so
  // the cut moves back to the end of "Read about us", at 20 characters, and 100 are left. Keeping
  // the article unread lets the second run still find Two under number 2.
  RunResult r = Run({"read", "1", "--archive=false", "--format", "text",
                     "--max-chars", "30"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, shown("Tom & Jerry", kStored[0].url,
                         "Intro\n\nRead about us\n\n"
                         "[\u2026 100 more characters]"));
  // Reading then archives as always. Markdown is never cut inside a code
  // block: a limit within one cuts before it.
  r = Run({"read", "2", "--format", "markdown", "--max-chars", "5"});
  EXPECT_EQ(r.status, 0);
  // The markdown body is 65 characters long and opens with the code fence, so a limit of 5 lands
  // inside the block. The cut moves back to the start, nothing of the body is printed, and all 65
  // characters are reported as left.
  EXPECT_THAT(r.out, ::testing::EndsWith(
                         "=\n\n[\u2026 65 more characters: cut before a "
                         "code block]\n\n[Archived]\n"));
}

// Neither command passes --archive=false, so a read that got as far as the article would archive
// it and the snapshots would differ. The empty standard output shows that not even the header was
// printed.
TEST_F(GazetteReadFormatTest, BadFormatOrLimitFailsBeforeAnythingMoves) {
  const auto before = SnapshotData();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"read", "1", "--format", "pdf"},
        std::vector<std::string>{"read", "1", "--max-chars", "-1"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The third argument is the option under test and selects the message expected. Only the end
    // of the error output is compared, since other text comes before the final line.
    EXPECT_THAT(r.err, ::testing::EndsWith(
                           args[2] == "--format"
                               ? "\ninvalid format \"pdf\" (want html, text "
                                 "or markdown)\n"
                               : "\n--max-chars must be 0 or more\n"));
  }
  EXPECT_EQ(SnapshotData(), before);
}

}  // namespace
