// What a person sees when gazette writes to a terminal: run in a real
// pseudo-terminal (script(1)), with the window size set by stty. Bodies as
// text, titles as plain text, and long listings through $PAGER; a pipe
// keeps the stored forms (the other tests run on pipes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using testsupport::RunResult;

const char kRule[] =
    "============================================================";

const char kFeeds[] =
    "feeds:\n"
    "    - name: Blog\n"
    "      url: https://blog.example/rss\n"
    "      category: tech\n";

// A word for sh in single quotes.
std::string shellWord(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class GazetteTerminalTest : public gazettetest::GazetteTest {
 protected:
  void SetUp() override {
    if (testsupport::WindowsBinDir()) GTEST_SKIP() << "POSIX terminals only";
    script_ = testsupport::FindInPath("script");
    if (script_.empty()) GTEST_SKIP() << "script(1) is not installed";
    WriteData("feeds.yaml", kFeeds);
    for (int i = 1; i <= 5; ++i) {
      const std::string day = "2024-03-0" + std::to_string(i);
      WriteData("content/tech/blog/" + day + "-a" + std::to_string(i) + ".md",
                "---\ncategory: tech\nfeed: Blog\npublished_at: " + day +
                    "T08:00:00Z\nread_at: 0001-01-01T00:00:00Z\ntitle: "
                    "'Tom &amp; <b>Jerry</b> " +
                    std::to_string(i) + "'\nurl: https://blog.example/" +
                    std::to_string(i) + "\n---\n\n<p>Body <strong>" +
                    std::to_string(i) + "</strong></p>\n");
    }
  }

  // gazette with `args` on a terminal of `rows` x `columns`, with `env` set
  // (an empty value unsets the variable) and TERM=xterm unless `env` names
  // it. Standard output and error both reach the terminal; line ends as
  // the terminal sends them ("\r\n") come back as "\n".
  RunResult InTerminal(const std::vector<std::string>& args, int rows,
                       int columns, std::map<std::string, std::string> env) {
    env.try_emplace("TERM", "xterm");
    std::string command = "stty rows " + std::to_string(rows) + " cols " +
                          std::to_string(columns) + "; exec env";
    for (const auto& [name, value] : env) {
      command +=
          value.empty() ? " -u " + name : " " + shellWord(name + "=" + value);
    }
    command += " " + shellWord(testsupport::ProgramPath("gazette"));
    for (const std::string& arg : args) command += " " + shellWord(arg);
    testsupport::RunOptions options;
    options.home = home_.path();
    options.timeout_seconds = 30;
    RunResult r = testsupport::RunProgram(
        script_, {"-qec", command, "/dev/null"}, options);
    std::erase(r.out, '\r');
    return r;
  }

  std::string script_;
};

std::string shown(int i, const std::string& title, const std::string& body) {
  return std::string("\n") + kRule + "\nTitle: " + title +
         "\nFeed: Blog\nPublished: 2024-03-0" + std::to_string(i) +
         " 08:00\nURL: https://blog.example/" + std::to_string(i) + "\n" +
         kRule + "\n\n" + body + "\n";
}

TEST_F(GazetteTerminalTest, ReadShowsTextAndAPlainTitle) {
  const auto before = SnapshotData();
  RunResult r = InTerminal({"read", "1", "--archive=false"}, 40, 100, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, shown(1, "Tom & Jerry 1", "Body 1"));
  // config.yaml's read.format rules on a terminal and on a pipe; the title
  // on a terminal stays plain.
  home_.Write(".config/tidewell/config.yaml", "read:\n    format: html\n");
  r = InTerminal({"read", "1", "--archive=false"}, 40, 100, {});
  EXPECT_EQ(r.out, shown(1, "Tom & Jerry 1", "<p>Body <strong>1</strong></p>"));
  home_.Write(".config/tidewell/config.yaml", "read:\n    format: markdown\n");
  r = Run({"read", "1", "--archive=false"});
  EXPECT_EQ(r.out, shown(1, "Tom & Jerry 1", "Body **1**"));
  // --format wins over both.
  r = InTerminal({"read", "1", "--archive=false", "--format", "markdown"}, 40,
                 100, {});
  EXPECT_EQ(r.out, shown(1, "Tom & Jerry 1", "Body **1**"));
  std::remove(home_.Join(".config/tidewell/config.yaml").c_str());
  // A pipe gets the stored forms, as before.
  r = Run({"read", "1", "--archive=false"});
  EXPECT_EQ(r.out, shown(1, "Tom &amp; <b>Jerry</b> 1",
                         "<p>Body <strong>1</strong></p>"));
  EXPECT_EQ(SnapshotData(), before);
}

// The listing takes 15 lines. It goes through the pager when it does not fit
// the window, long lines wrapping on a narrow one; never on a dumb terminal
// or with --no-pager; a pager that cannot run, or quits early, loses
// nothing and fails nothing.
TEST_F(GazetteTerminalTest, LongListingsGoThroughThePager) {
  std::string listing;
  for (int i = 1; i <= 5; ++i) {
    listing += "[" + std::to_string(i) + "] Tom & Jerry " + std::to_string(i) +
               "\n    Blog | 2024-03-0" + std::to_string(i) + "\n\n";
  }
  std::string paged;
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = listing.find('\n', start) + 1;
    paged += "P:" + listing.substr(start, end - start);
    start = end;
  }
  const std::string marker = "sed s/^/P:/";
  const struct {
    const char* name;
    int rows, columns;
    std::vector<std::string> flags;
    std::map<std::string, std::string> env;
    std::string out;
  } cases[] = {
      {"fits", 40, 80, {}, {{"PAGER", marker}}, listing},
      {"too long", 10, 80, {}, {{"PAGER", marker}}, paged},
      // 17 and 18 characters wrap to two rows each on a 10-column window.
      {"narrow", 20, 10, {}, {{"PAGER", marker}}, paged},
      {"dumb terminal",
       10,
       80,
       {},
       {{"PAGER", marker}, {"TERM", "dumb"}},
       listing},
      {"no colour asked",
       10,
       80,
       {},
       {{"PAGER", marker}, {"NO_COLOR", "1"}},
       paged},
      {"--no-pager", 10, 80, {"--no-pager"}, {{"PAGER", marker}}, listing},
      {"empty PAGER", 10, 80, {}, {{"PAGER", " "}}, listing},
      // No $PAGER and no less on the PATH.
      {"no pager at all",
       10,
       80,
       {},
       {{"PAGER", ""}, {"PATH", "/nonexistent"}},
       listing},
      {"pager quits early",
       10,
       80,
       {},
       {{"PAGER", "head -n 2"}},
       "[1] Tom & Jerry 1\n    Blog | 2024-03-01\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"articles"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = InTerminal(args, c.rows, c.columns, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
  // A $PAGER that cannot run: the shell says so, and the listing follows.
  RunResult missing =
      InTerminal({"articles"}, 10, 80, {{"PAGER", "no-such-pager-here"}});
  EXPECT_EQ(missing.status, 0);
  EXPECT_THAT(missing.out, testing::StartsWith("sh: "));
  EXPECT_THAT(missing.out, testing::EndsWith("not found\n" + listing));
  // A pipe is never paged and keeps the stored titles.
  RunResult r = Run({"articles", "--limit", "1"}, {{"PAGER", marker}});
  EXPECT_EQ(r.out, "[1] Tom &amp; <b>Jerry</b> 1\n    Blog | 2024-03-01\n\n");
}

// A pager that quits after the first line of a read still leaves the
// article archived, as reading it does.
TEST_F(GazetteTerminalTest, ReadThroughAPagerThatQuitsEarly) {
  RunResult r = InTerminal({"read", "2", "3"}, 5, 80, {{"PAGER", "head -n 3"}});
  EXPECT_EQ(r.status, 0);
  const std::string head = "\n" + std::string(kRule) + "\nTitle: ";
  EXPECT_EQ(r.out, head + "Tom & Jerry 2\n\n[Archived]\n" + head +
                       "Tom & Jerry 3\n\n[Archived]\n");
  EXPECT_FALSE(DataExists("content/tech/blog/2024-03-02-a2.md"));
  EXPECT_FALSE(DataExists("content/tech/blog/2024-03-03-a3.md"));
  EXPECT_TRUE(DataExists("content/archive/tech/blog/2024-03-03-a3.md"));
}

TEST_F(GazetteTerminalTest, SearchAndViewShowPlainTitles) {
  home_.Write(".config/tidewell/views.yaml",
              "views:\n    all:\n        name: All\n        days: 100000\n"
              "        limit: 1\n");
  RunResult r = InTerminal({"search", "jerry", "--feed", "Blog"}, 40, 100, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::StartsWith("[1] "));
  EXPECT_THAT(r.out, testing::HasSubstr(" Tom & Jerry 1\n    Blog | "));
  r = InTerminal({"view", "all"}, 40, 100, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::HasSubstr("\u2502 [  1] Tom & Jerry 1" +
                                        std::string(29, ' ') + "\u2502\n"));
  // On a pipe the view shows the title as stored.
  r = Run({"view", "all"});
  EXPECT_THAT(r.out, testing::HasSubstr("[  1] Tom &amp; <b>Jerry</b> 1"));
}

}  // namespace
