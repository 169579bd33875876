// The programs' command trees as a user sees them: help, version, the
// failure reports with their exit status, and shell completion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using gazettetest::Snapshot;
using testsupport::RunProgram;
using testsupport::RunResult;

// Each test runs the gazette, scout or repowatch program as a child process in its own temporary
// home and compares exit status, stdout and stderr with literal text, so a changed help or error
// wording fails here. Completion is checked from three sides: the hidden __complete command
// directly, the generated bash script through completeInBash, and the generated fish script.
// CompletionValuesTest adds a subscription list and views to the home, since those completions
// come from the user's files. Runs within one test share that home, so what one leaves behind the
// next one sees.
class CliE2eTest : public ::testing::Test {
 protected:
  // Passing the temporary folder as home keeps the program off the real user's configuration and
  // data. The other run options keep their defaults; a test that needs more, such as its own PATH,
  // fills RunOptions itself.
  RunResult Run(const std::string& program,
                const std::vector<std::string>& args) {
    testsupport::RunOptions options;
    options.home = home_.path();
    return RunProgram(program, args, options);
  }
  // googletest builds a new fixture object for each test, so each test starts with its own folder.
  // It is declared here rather than inside Run because completeInBash and the file checks use the
  // same folder.
  testsupport::TempDir home_;
};

// Compared whole, so a new command or a reworded summary has to be entered here too. Some
// summaries are expected again by the completion tests: those of read and remove by __complete,
// archive and articles by bash, version by fish.
const char kGazetteHelp[] =
    "gazette manages RSS subscriptions and articles for AI agents.\n"
    "\n"
    "Usage:\n"
    "  gazette [command]\n"
    "\n"
    "Available Commands:\n"
    "  add         Add a feed to subscriptions\n"
    "  archive     Archive articles\n"
    "  articles    List unread articles\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  down        Stop sync daemon\n"
    "  export      Export feeds as OPML\n"
    "  extract     Print the article of a web page\n"
    "  feeds       List configured feeds\n"
    "  help        Help about any command\n"
    "  import      Import feeds from an OPML file\n"
    "  init        Initialize feeds.yaml with sync configuration\n"
    "  mcp         Serve feeds and articles to AI agents over MCP\n"
    "  open        Open an article's link in a browser\n"
    "  path        Show content storage path\n"
    "  read        Read an article by index\n"
    "  remove      Remove a feed from subscriptions\n"
    "  search      Search article titles and bodies\n"
    "  status      Check daemon status\n"
    "  sync        Sync all feeds to filesystem\n"
    "  unread      Mark archived articles unread again\n"
    "  up          Start sync daemon\n"
    "  version     Print version\n"
    "  view        Generate reading list from a predefined view\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for gazette\n"
    "  -V, --version   version for gazette\n"
    "\n"
    "Use \"gazette [command] --help\" for more information about a command.\n";

TEST_F(CliE2eTest, GazetteAloneOrWithHelpPrintsItsHelp) {
  // The empty list runs gazette with no arguments at all. That counts as a request for help, not
  // as a usage error: status 0, the text on stdout and nothing on stderr.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {"--help"}, {"help"}}) {
    // The three spellings share the same expectations, so the trace is what tells which arguments
    // a failure belongs to.
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = Run("gazette", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kGazetteHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliE2eTest, RootHelpOfScoutAndRepowatch) {
  // As with gazette, running scout without a command succeeds and prints its command list on
  // stdout.
  RunResult r = Run("scout", {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "scout searches RSS sources from RSSHub routes and external APIs.\n"
            "\n"
            "Usage:\n"
            "  scout [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion  Generate the autocompletion script for the "
            "specified shell\n"
            "  help        Help about any command\n"
            "  info        Get route details\n"
            "  match       List the feeds that fit a web page\n"
            "  routes      List a namespace's routes on the RSSHub instance\n"
            "  search      Search RSS sources\n"
            "  sync        Sync RSSHub routes manually\n"
            "  version     Print version\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for scout\n"
            "  -V, --version   version for scout\n"
            "\n"
            "Use \"scout [command] --help\" for more information about a "
            "command.\n");
  // For repowatch the page checked is that of its subscribe command, asked for with the short -h.
  // It opens with the command's own description, and its usage line names the positional argument.
  r = Run("repowatch", {"subscribe", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Subscribe to repository RSS\n"
            "\n"
            "Usage:\n"
            "  repowatch subscribe <owner/repo> [flags]\n"
            "\n"
            "Flags:\n"
            "      --category string   Category for the feed\n"
            "      --commits           Subscribe to commits instead of "
            "releases\n"
            "  -h, --help              help for subscribe\n"
            "      --rsshub            Use the RSSHub instance's routes "
            "(base_url) instead of GitHub's own feeds\n");
}

TEST_F(CliE2eTest, VersionIgnoresExtraWords) {
  for (const char* program : {"gazette", "scout", "repowatch"}) {
    SCOPED_TRACE(program);
    // The version command accepts surplus words, unlike commands that count their arguments:
    // gazette add with one word too few fails further down.
    RunResult r = Run(program, {"version", "extra", "words"});
    EXPECT_EQ(r.status, 0);
    // The version number is written out here and once more in the flag test below, so raising it
    // means changing both. All three programs are expected to carry the same one.
    EXPECT_EQ(r.out, std::string(program) + " 0.1.0\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliE2eTest, VersionFlagsPrintTheVersionLine) {
  for (const char* program : {"gazette", "scout", "repowatch"}) {
    for (const char* flag : {"--version", "-V"}) {
      // The first operand is made a std::string because two C string pointers cannot be joined
      // with +.
      SCOPED_TRACE(std::string(program) + " " + flag);
      RunResult r = Run(program, {flag});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, std::string(program) + " 0.1.0\n");
      EXPECT_EQ(r.err, "");
    }
  }
  // Only the root has it.
  RunResult r = Run("gazette", {"feeds", "--version"});
  // Below the root the flag is an ordinary unknown flag, so the run fails with status 1 instead of
  // printing a version.
  EXPECT_EQ(r.status, 1);
  // Just the first line is compared; whatever follows the message on stderr is left open by this
  // test.
  EXPECT_THAT(r.err, testing::StartsWith("Error: unknown flag: --version\n"));
}

TEST_F(CliE2eTest, GazetteHelpOfACommandKeepsItsTabs) {
  RunResult r = Run("gazette", {"help", "read"});
  EXPECT_EQ(r.status, 0);
  // The second line consists of two tabs and nothing else, so trimming trailing blanks from the
  // program's help text would break this match. The part from "Usage:" on is the same text as
  // kReadUsage in gazette_articles_test.cc, so a changed flag of read has to be changed in both
  // places.
  EXPECT_EQ(r.out,
            "Read an article by index.\n"
            "\t\t\n"
            "Without --category: index is global (from 'articles' command).\n"
            "With --category: index is relative to that category (from "
            "'articles --category' command).\n"
            "An article id (from 'articles --ids' or --json) names an article "
            "too, unread or archived; an archived one is shown and not moved.\n"
            "Several numbers or ids read each article in turn; the numbers all "
            "count in the listing as it was before the first was archived, and "
            "when one names no article nothing is read.\n"
            "\n"
            "Without --format, the body is shown as read.format of config.yaml "
            "says (html, text or markdown), else as text on a terminal and as "
            "html otherwise.\n"
            "\n"
            "--full fetches the article's link and prints the article found on "
            "that page instead of what the feed carried (the file is not "
            "changed). When the page cannot be fetched or holds no article, "
            "read fails and archives nothing.\n"
            "\n"
            "Usage:\n"
            "  gazette read <index> [flags]\n"
            "\n"
            "Flags:\n"
            "      --archive           Archive after reading (default true)\n"
            "      --category string   Category to read from (uses relative "
            "index)\n"
            "      --format string     Body format: html (as stored), text or "
            "markdown (default: read.format of config.yaml, else text on a "
            "terminal, html otherwise)\n"
            "      --full              Fetch the article's page and print the "
            "article found there\n"
            "  -h, --help              help for read\n"
            "      --json              Output as JSON, with the body\n"
            "      --max-chars int     Cut the body at a word near this many "
            "characters (0: all)\n"
            "      --no-pager          Print long output directly, not through "
            "$PAGER\n");
}

// gazette: the parser's report, then the bare message; status 1.
TEST_F(CliE2eTest, GazetteFailureIsReportedTwice) {
  // The add command takes a name and a URL. One word fails the argument count, which is reported
  // before anything is written to stdout.
  RunResult r = Run("gazette", {"add", "only-name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The message appears twice: with the "Error: " prefix above the usage, and bare as the last
  // line after a blank one. The tests of scout and repowatch expect the prefix on the closing line
  // as well.
  EXPECT_EQ(r.err,
            "Error: accepts 2 arg(s), received 1\n"
            "Usage:\n"
            "  gazette add <name> <url> [flags]\n"
            "\n"
            "Flags:\n"
            "      --category string   Category for the feed (default "
            "\"default\")\n"
            "      --full-text         At sync, store the article of each new "
            "entry's page\n"
            "  -h, --help              help for add\n"
            "      --tags strings      Tags for the feed\n"
            "\n"
            "accepts 2 arg(s), received 1\n");

  // Both missing flags are named in a single message, sorted by name, so a user learns of them in
  // one run. The other flags of init are optional and not mentioned in it.
  r = Run("gazette", {"init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "Error: required flag(s) \"concurrency\", \"interval\" not set\n"
      "Usage:\n"
      "  gazette init [flags]\n"
      "\n"
      "Flags:\n"
      "      --concurrency int   Number of parallel feed fetchers (1-20) "
      "[REQUIRED]\n"
      "      --force             Write the sync settings into an existing "
      "feeds.yaml, keeping its feeds\n"
      "  -h, --help              help for init\n"
      "      --interval string   Sync interval (e.g., '30m', '1h', '2h30m') "
      "[REQUIRED]\n"
      "      --jitter int        Random delay in seconds to avoid thundering "
      "herd\n"
      "      --on-startup        Sync feeds when daemon starts (default true)\n"
      "\n"
      "required flag(s) \"concurrency\", \"interval\" not set\n");
}

TEST_F(CliE2eTest, UnknownCommandHasNoUsage) {
  RunResult r = Run("gazette", {"ar"});
  EXPECT_EQ(r.status, 1);
  // The suggestions hold more than the two commands that begin with "ar": add and up are each two
  // letter edits away from it. Their order is not alphabetical, as articles comes before archive,
  // so sorting them would break the match.
  const std::string message =
      "unknown command \"ar\" for \"gazette\"\n"
      "\n"
      "Did you mean this?\n"
      "\tadd\n"
      "\tarticles\n"
      "\tarchive\n"
      "\tup\n";
  // The message already ends with a newline. The "\n" before "Run" therefore makes a blank line,
  // and the one added after the second copy leaves an empty line at the very end of stderr.
  EXPECT_EQ(r.err, "Error: " + message + "\nRun 'gazette --help' for usage.\n" +
                       message + "\n");

  // No command of scout is suggested for this word, so the report has no "Did you mean this?" part
  // and the message is a single line.
  r = Run("scout", {"nothing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"nothing\" for \"scout\"\n"
            "Run 'scout --help' for usage.\n"
            "Error: unknown command \"nothing\" for \"scout\"\n");
}

// scout and repowatch repeat the message through ExitWithError.
TEST_F(CliE2eTest, ScoutAndRepowatchFailuresEndWithStatusOne) {
  // The search command needs exactly one query; with none given the count check fails and the
  // usage of search, not of scout, is printed.
  RunResult r = Run("scout", {"search"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: accepts 1 arg(s), received 0\n"
            "Usage:\n"
            "  scout search <query> [flags]\n"
            "\n"
            "Flags:\n"
            "      --external   Also search external API\n"
            "  -h, --help       help for search\n"
            "\n"
            "Error: accepts 1 arg(s), received 0\n");

  // The query itself is fine here; the value of --stars is not a number. The message quotes the
  // value twice, first as the flag's argument and then as the text that could not be parsed.
  r = Run("repowatch", {"search", "x", "--stars", "many"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: invalid argument \"many\" for \"--stars\" flag: "
            "parsing \"many\": not an integer\n"
            "Usage:\n"
            "  repowatch search <query> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for search\n"
            "      --language string   Filter by language\n"
            "      --stars int         Minimum stars\n"
            "\n"
            "Error: invalid argument \"many\" for \"--stars\" flag: "
            "parsing \"many\": not an integer\n");
}

// Sources the printed script in a real bash and calls its function the way
// bash does on <Tab>.
std::string completeInBash(const testsupport::TempDir& dir,
                           const std::vector<std::string>& words,
                           const std::string& comp_type = "") {
  // The full path is used both to print the script and as word 0 of the command line, so nothing
  // depends on gazette being found through PATH.
  const std::string program = testsupport::ProgramPath("gazette");
  // Each word is put in single quotes so that one with a space stays a single array element. A
  // word that holds a single quote itself would end the quoting early, so callers must not pass
  // one.
  std::string comp_words = "'" + program + "'";
  for (const std::string& word : words) comp_words += " '" + word + "'";
  // Word 0 is the program, so words.size() is the index of the last word, the one being completed:
  // {"read", "--c"} gives COMP_CWORD=2. COMP_TYPE is set just when the caller gives a value. The
  // printf writes one line per candidate, and with no candidates it still prints one empty line,
  // so "nothing offered" comes back as "\n". The script is stored in dir, which is also the home,
  // so a snapshot of the home would include complete.sh.
  const std::string script = dir.Write(
      "complete.sh",
      "source <('" + program + "' completion bash)\n" + "COMP_WORDS=(" +
          comp_words + ")\n" + "COMP_CWORD=" + std::to_string(words.size()) +
          "\n" + (comp_type.empty() ? "" : "COMP_TYPE=" + comp_type + "\n") +
          "_gazette_complete\n"
          "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  // HOME is set for this bash so that the program it calls reads the test's files. The two options
  // skip the startup files, whose own completion settings could change the result. The pipe
  // carries stdout alone.
  FILE* pipe = ::popen(
      ("HOME='" + dir.path() + "' bash --norc --noprofile '" + script + "'")
          .c_str(),
      "r");
  // Failures are returned as text, so they show up in the caller's comparison instead of needing
  // an assertion here.
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[256];
  // The buffer is not null-terminated, so the count read decides how much is appended. A count of
  // 0, at end of input or on an error, ends the loop.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    out.append(buffer, n);
  }
  // pclose waits for the shell and returns a wait status, not the plain exit code: an exit with 1
  // usually shows as 256. The script ends with printf, so a failing completion function shows as
  // wrong output rather than as a status.
  int status = ::pclose(pipe);
  if (status != 0) out += "bash status " + std::to_string(status);
  return out;
}

TEST_F(CliE2eTest, BashCompletionOffersCommandsAndFlags) {
  // Candidates come one per line in sorted order and without their descriptions, which appear in
  // bash when listing is asked for.
  EXPECT_EQ(completeInBash(home_, {"ar"}), "archive\narticles\n");
  EXPECT_EQ(completeInBash(home_, {"read", "--c"}), "--category\n");
  // A single dash offers long and short flags alike, while "--c" above narrows to long ones with
  // that beginning.
  EXPECT_EQ(completeInBash(home_, {"up", "-"}), "--detach\n--help\n-d\n-h\n");
  EXPECT_EQ(completeInBash(home_, {"completion", "z"}), "zsh\n");
}

// The files are written by a call inside each test, not in SetUp, because the first test must
// begin with a home that has none.
class CompletionValuesTest : public CliE2eTest {
 protected:
  // Two feeds in tech and one in news make both the plural and the singular count appear in the
  // category completions. "Alpha Blog" has a space so that quoting is exercised.
  void WriteFiles() {
    home_.Write(".local/share/tidewell/feeds.yaml",
                "feeds:\n"
                "    - {name: Alpha Blog, url: 'https://a.example/alpha', "
                "category: tech}\n"
                "    - {name: Beta, url: 'https://a.example/beta', category: "
                "tech}\n"
                "    - {name: World, url: 'https://a.example/world', "
                "category: news}\n");
    // The view "all" has no description, so its completion is expected to show the name "All"
    // instead; "ai" has both and shows the description.
    home_.Write(".config/tidewell/views.yaml",
                "views:\n  ai: {name: AI, description: AI reading}\n"
                "  all: {name: All}\n");
  }
};

TEST_F(CompletionValuesTest, ValuesComeFromTheFilesWhichStayUntouched) {
  // Nothing to offer, and nothing created.
  RunResult r = Run("gazette", {"__complete", "remove", ""});
  // The arguments after __complete are the command line so far, and the last is the word being
  // typed. An empty string stands for a word not begun yet, so it must be passed and not dropped.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Completion runs whenever the user presses Tab, so it must not leave data or configuration
  // folders behind in a home that has none.
  EXPECT_FALSE(home_.Exists(".local"));
  EXPECT_FALSE(home_.Exists(".config"));

  WriteFiles();
  // The words follow __complete as they are; want is the entire stdout, one line per candidate
  // with a tab between value and description.
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const std::string feeds =
      "Alpha Blog\thttps://a.example/alpha\n"
      "Beta\thttps://a.example/beta\n"
      "World\thttps://a.example/world\n";
  // The cases cover positional arguments, long and short flags and command names. remove takes one
  // feed, so a second word gets no offers. A typed beginning filters: "B" leaves Beta alone, and
  // "n" leaves the category news.
  const Case cases[] = {
      {{"remove", ""}, feeds},
      {{"remove", "Alpha Blog", ""}, ""},
      {{"sync", "--name", "B"}, "Beta\thttps://a.example/beta\n"},
      {{"sync", "-n", ""}, feeds},
      {{"search", "--feed", "W"}, "World\thttps://a.example/world\n"},
      {{"articles", "--category", ""}, "news\t1 feed\ntech\t2 feeds\n"},
      {{"read", "--category", "t"}, "tech\t2 feeds\n"},
      {{"add", "x", "y", "--category", "n"}, "news\t1 feed\n"},
      {{"view", ""}, "ai\tAI reading\nall\tAll\n"},
      {{"import", ""}, ""},
      {{"re"},
       "read\tRead an article by index\n"
       "remove\tRemove a feed from subscriptions\n"},
  };
  // One snapshot covers the whole loop, so a write by one of the cases is caught at the end,
  // without telling which case made it.
  const auto before = Snapshot(home_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    r = Run("gazette", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Snapshot(home_.path()), before);
}

TEST_F(CompletionValuesTest, BashQuotesValuesAndListsDescriptions) {
  WriteFiles();
  // The space is escaped so that bash inserts the feed name as one word; unescaped, remove would
  // receive two arguments.
  EXPECT_EQ(completeInBash(home_, {"remove", "Al"}), "Alpha\\ Blog\n");
  // A second <Tab> lists the candidates with their descriptions.
  EXPECT_EQ(completeInBash(home_, {"remove", ""}, "63"),
            "Alpha Blog  (https://a.example/alpha)\n"
            "Beta        (https://a.example/beta)\n"
            "World       (https://a.example/world)\n");
  // Commands are listed like values, with the description in parentheses two spaces after the
  // longest candidate: archive has 7 letters against 8 in articles, so it gets three spaces. In
  // this mode values are not escaped, as "Alpha Blog" above shows.
  EXPECT_EQ(completeInBash(home_, {"ar"}, "63"),
            "archive   (Archive articles)\n"
            "articles  (List unread articles)\n");
}

TEST_F(CompletionValuesTest, FishShowsDescriptions) {
  // An empty result means fish was not found; the test is then skipped rather than failed, as the
  // shell is not part of the programs under test.
  const std::string fish = testsupport::FindInPath("fish");
  if (fish.empty()) {
    GTEST_SKIP() << "fish is not installed (scripts/setup.sh installs it)";
  }
  WriteFiles();
  const std::string bin = testsupport::ProgramPath("gazette");
  testsupport::RunOptions options;
  options.home = home_.path();
  // The fish script is run with the bare name gazette, so the program's own folder comes first in
  // PATH: for /x/bin/gazette the part before the last slash is /x/bin. This relies on ProgramPath
  // giving a path with a slash in it.
  options.env = {{"PATH", bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin"}};
  // complete -C prints the completions for a command line given as text. The two queries write to
  // the same stdout, so the expected text is the three feeds followed by the version command.
  // --no-config keeps the user's fish settings out.
  RunResult r = testsupport::RunProgram(
      fish,
      {"--no-config", "-c",
       "gazette completion fish | source; complete -C 'gazette remove '; "
       "complete -C 'gazette vers'"},
      options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Alpha Blog\thttps://a.example/alpha\n"
            "Beta\thttps://a.example/beta\n"
            "World\thttps://a.example/world\n"
            "version\tPrint version\n");
}

}  // namespace
