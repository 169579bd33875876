#include "cli/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace cli {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the last command that ran saw.
struct Seen {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, FlagValue> flags;
  std::vector<std::string> changed;
};

Action record(Seen* seen, std::vector<std::string> names) {
  return [seen, names](const Context& ctx) -> base::Status {
    seen->command = ctx.CommandPath();
    seen->args = ctx.Args();
    for (const std::string& name : names) {
      const Flag* flag = ctx.command().FindFlag(name);
      switch (flag->type) {
        case FlagType::kString:
          seen->flags[name] = ctx.String(name);
          break;
        case FlagType::kInt:
          seen->flags[name] = ctx.Int(name);
          break;
        case FlagType::kBool:
          seen->flags[name] = ctx.Bool(name);
          break;
        case FlagType::kStrings:
          seen->flags[name] = ctx.Strings(name);
          break;
      }
      if (ctx.Changed(name)) seen->changed.push_back(name);
    }
    return {};
  };
}

Command testTree(Seen* seen) {
  Command root("prog", "Prog in short");
  root.Long("prog does things.\n");
  Command add("add <name> <url>", "Add a thing");
  add.Args(ExactArgs(2))
      .StringFlag("category", "default", "Category for the thing")
      .StringsFlag("tags", {}, "Tags for the thing")
      .Run(record(seen, {"category", "tags"}));
  Command sync("sync", "Sync things");
  sync.Long("Sync all the things.\n\t\t\nReally all.")
      .StringFlag("name", 'n', "all", "Name to sync")
      .IntFlag("count", 'c', 5, "How many")
      .BoolFlag("archive", true, "Archive after")
      .BoolFlag("detach", 'd', false, "Detach")
      .BoolFlag("verbose", 'v', false, "Verbose")
      .StringsFlag("labels", {"a", "b"}, "Labels")
      .Run(record(seen,
                  {"name", "count", "archive", "detach", "verbose", "labels"}));
  Command init("init", "Initialize");
  init.StringFlag("interval", "", "Interval [REQUIRED]")
      .IntFlag("concurrency", 0, "Workers [REQUIRED]")
      .MarkRequired("interval")
      .MarkRequired("concurrency")
      .Run(record(seen, {"interval", "concurrency"}));
  Command fail("fail", "Always fails");
  fail.Run([](const Context&) -> base::Status {
    return base::Fail("boom: 100% broken");
  });
  Command group("group", "A group");
  group.AddCommand(Command("leaf", "A leaf").Run(record(seen, {})));
  Command min("min <a>...", "At least one");
  min.Args(MinimumArgs(1)).Run(record(seen, {}));
  Command secret("secret", "Hidden one");
  secret.Hidden().Run(record(seen, {}));
  root.AddCommand(std::move(add))
      .AddCommand(std::move(sync))
      .AddCommand(std::move(init))
      .AddCommand(std::move(fail))
      .AddCommand(std::move(group))
      .AddCommand(std::move(min))
      .AddCommand(std::move(secret));
  return root;
}

struct Outcome {
  base::Status status;
  std::string out;
  std::string err;
};

Outcome run(const Command& root, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  base::Status status = Execute(root, args, {&out, &err});
  return {status, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
 protected:
  Seen seen_;
  Command root_ = testTree(&seen_);
};

const char kRootUsage[] =
    "Usage:\n"
    "  prog [command]\n"
    "\n"
    "Available Commands:\n"
    "  add         Add a thing\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  fail        Always fails\n"
    "  group       A group\n"
    "  help        Help about any command\n"
    "  init        Initialize\n"
    "  min         At least one\n"
    "  sync        Sync things\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for prog\n"
    "\n"
    "Use \"prog [command] --help\" for more information about a command.\n";

const char kSyncUsage[] =
    "Usage:\n"
    "  prog sync [flags]\n"
    "\n"
    "Flags:\n"
    "      --archive          Archive after (default true)\n"
    "  -c, --count int        How many (default 5)\n"
    "  -d, --detach           Detach\n"
    "  -h, --help             help for sync\n"
    "      --labels strings   Labels (default [a,b])\n"
    "  -n, --name string      Name to sync (default \"all\")\n"
    "  -v, --verbose          Verbose\n";

const char kAddUsage[] =
    "Usage:\n"
    "  prog add <name> <url> [flags]\n"
    "\n"
    "Flags:\n"
    "      --category string   Category for the thing (default \"default\")\n"
    "  -h, --help              help for add\n"
    "      --tags strings      Tags for the thing\n";

TEST_F(CliTest, RootAloneAndHelpFormsPrintTheRootHelp) {
  const std::string want = std::string("prog does things.\n\n") + kRootUsage;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"-h"}, {"help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome r = run(root_, args);
    EXPECT_THAT(r.status, IsOk());
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliTest, CommandHelpHasLongTextUsageAndFlags) {
  const std::string want =
      std::string("Sync all the things.\n\t\t\nReally all.\n\n") + kSyncUsage;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"sync", "--help"},
                                             {"sync", "-h"},
                                             {"help", "sync"},
                                             {"sync", "--count", "7", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome r = run(root_, args);
    EXPECT_THAT(r.status, IsOk());
    EXPECT_EQ(r.out, want);
  }
  // Help wins over a wrong word count; the short text stands in for a
  // missing long one.
  Outcome r = run(root_, {"add", "-h"});
  EXPECT_THAT(r.status, IsOk());
  EXPECT_EQ(r.out, std::string("Add a thing\n\n") + kAddUsage);
  EXPECT_EQ(HelpText(root_, {"add"}), r.out);
  EXPECT_EQ(UsageText(root_, {"sync"}), kSyncUsage);
}

TEST_F(CliTest, CommandWithoutActionPrintsItsHelp) {
  Outcome r = run(root_, {"group"});
  EXPECT_THAT(r.status, IsOk());
  EXPECT_EQ(r.out,
            "A group\n\n"
            "Usage:\n"
            "  prog group [command]\n"
            "\n"
            "Available Commands:\n"
            "  leaf        A leaf\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for group\n"
            "\n"
            "Use \"prog group [command] --help\" for more information about a "
            "command.\n");
  EXPECT_THAT(run(root_, {"group", "leaf"}).status, IsOk());
  EXPECT_EQ(seen_.command, "prog group leaf");
}

TEST_F(CliTest, UnknownHelpTopicShowsRootUsage) {
  Outcome r = run(root_, {"help", "nope", "more"});
  EXPECT_THAT(r.status, IsOk());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            std::string("Unknown help topic [`nope` `more`]\n") + kRootUsage);
}

TEST_F(CliTest, FailuresAreReportedWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string usage;
  };
  const Case cases[] = {
      {{"add", "one"}, "accepts 2 arg(s), received 1", kAddUsage},
      {{"add", "a", "b", "c"}, "accepts 2 arg(s), received 3", kAddUsage},
      {{"sync", "--bogus"}, "unknown flag: --bogus", kSyncUsage},
      {{"sync", "-x"}, "unknown shorthand flag: 'x' in -x", kSyncUsage},
      {{"sync", "-dx"}, "unknown shorthand flag: 'x' in -x", kSyncUsage},
      {{"sync", "--name"}, "flag needs an argument: --name", kSyncUsage},
      {{"sync", "-n"}, "flag needs an argument: 'n' in -n", kSyncUsage},
      {{"sync", "--count", "abc"},
       "invalid argument \"abc\" for \"-c, --count\" flag: "
       "parsing \"abc\": not an integer",
       kSyncUsage},
      {{"sync", "--count=99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-c, --count\" flag: "
       "parsing \"99999999999999999999\": value out of range",
       kSyncUsage},
      {{"sync", "--archive=maybe"},
       "invalid argument \"maybe\" for \"--archive\" flag: "
       "parsing \"maybe\": not true or false",
       kSyncUsage},
      {{"sync", "---x"}, "bad flag syntax: ---x", kSyncUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome r = run(root_, c.args);
    EXPECT_THAT(r.status, HasError(c.message));
    EXPECT_EQ(r.err, "Error: " + c.message + "\n" + c.usage + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliTest, RequiredFlagsAreNamedSortedAndJoined) {
  const std::string usage =
      "Usage:\n"
      "  prog init [flags]\n"
      "\n"
      "Flags:\n"
      "      --concurrency int   Workers [REQUIRED]\n"
      "  -h, --help              help for init\n"
      "      --interval string   Interval [REQUIRED]\n"
      "\n";
  Outcome r = run(root_, {"init"});
  const std::string both =
      "required flag(s) \"concurrency\", \"interval\" not set";
  EXPECT_THAT(r.status, HasError(both));
  EXPECT_EQ(r.err, "Error: " + both + "\n" + usage);

  r = run(root_, {"init", "--interval", "30m"});
  EXPECT_THAT(r.status, HasError("required flag(s) \"concurrency\" not set"));
  // Given with its zero value still counts as given.
  EXPECT_THAT(run(root_, {"init", "--interval=", "--concurrency=0"}).status,
              IsOk());
}

TEST_F(CliTest, WordCountIsCheckedBeforeRequiredFlags) {
  Command root("prog", "");
  root.AddCommand(Command("one <x>", "One")
                      .Args(ExactArgs(1))
                      .StringFlag("must", "", "Must")
                      .MarkRequired("must")
                      .Run([](const Context&) -> base::Status { return {}; }));
  EXPECT_THAT(run(root, {"one"}).status,
              HasError("accepts 1 arg(s), received 0"));
}

TEST_F(CliTest, ArgumentRuleMessages) {
  struct Case {
    ArgRule rule;
    int given;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {AnyArgs(), 7, ""},
      {ExactArgs(0), 1, "accepts 0 arg(s), received 1"},
      {MinimumArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {MinimumArgs(2), 3, ""},
      {MaximumArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {RangeArgs(1, 2), 3, "accepts between 1 and 2 arg(s), received 3"},
      {RangeArgs(1, 2), 0, "accepts between 1 and 2 arg(s), received 0"},
      {RangeArgs(1, 2), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Command root("prog", "");
    root.AddCommand(
        Command("cmd", "Cmd")
            .Args(c.rule)
            .Run([](const Context&) -> base::Status { return {}; }));
    std::vector<std::string> args{"cmd"};
    for (int i = 0; i < c.given; ++i) args.push_back("w");
    if (c.message.empty()) {
      EXPECT_THAT(run(root, args).status, IsOk());
    } else {
      EXPECT_THAT(run(root, args).status, HasError(c.message));
    }
  }
}

TEST_F(CliTest, ErrorOfTheCommandIsReportedOnce) {
  Outcome r = run(root_, {"fail"});
  EXPECT_THAT(r.status, HasError("boom: 100% broken"));
  EXPECT_EQ(r.err,
            "Error: boom: 100% broken\n"
            "Usage:\n"
            "  prog fail [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for fail\n"
            "\n");
}

TEST_F(CliTest, UnknownCommandWithAndWithoutSuggestions) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string path;
  };
  const Case cases[] = {
      {{"zzzzzz"}, "unknown command \"zzzzzz\" for \"prog\"", "prog"},
      // Within two edits, ignoring case; help is never suggested.
      {{"SYNK"},
       "unknown command \"SYNK\" for \"prog\"\n\nDid you mean this?\n\tsync\n",
       "prog"},
      {{"hlp"}, "unknown command \"hlp\" for \"prog\"", "prog"},
      // Beginning with the word; registration order; hidden never.
      {{"a"},
       "unknown command \"a\" for \"prog\"\n\nDid you mean this?\n\tadd\n",
       "prog"},
      {{"Gr"},
       "unknown command \"Gr\" for \"prog\"\n\nDid you mean this?\n\tgroup\n",
       "prog"},
      {{"secre"}, "unknown command \"secre\" for \"prog\"", "prog"},
      {{"group", "lea"},
       "unknown command \"lea\" for \"prog group\"\n\nDid you mean "
       "this?\n\tleaf\n",
       "prog group"},
      // Flags before the word do not hide it.
      {{"-h", "x\"y"}, "unknown command \"x\\\"y\" for \"prog\"", "prog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome r = run(root_, c.args);
    EXPECT_THAT(r.status, HasError(c.message));
    EXPECT_EQ(r.err, "Error: " + c.message + "\nRun '" + c.path +
                         " --help' for usage.\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliTest, FlagForms) {
  using Strings = std::vector<std::string>;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want_args;
    std::string name;
    int64_t count;
    bool archive;
    bool detach;
    bool verbose;
    Strings labels;
  };
  const Case cases[] = {
      {{"sync"}, {}, "all", 5, true, false, false, {"a", "b"}},
      {{"sync", "--name", "x"}, {}, "x", 5, true, false, false, {"a", "b"}},
      {{"sync", "--name=x=y"}, {}, "x=y", 5, true, false, false, {"a", "b"}},
      {{"sync", "-n", "x"}, {}, "x", 5, true, false, false, {"a", "b"}},
      {{"sync", "-nx"}, {}, "x", 5, true, false, false, {"a", "b"}},
      {{"sync", "-n=x"}, {}, "x", 5, true, false, false, {"a", "b"}},
      {{"sync", "--name", "-v"}, {}, "-v", 5, true, false, false, {"a", "b"}},
      {{"sync", "--name", "a", "--name", "b"},
       {},
       "b",
       5,
       true,
       false,
       false,
       {"a", "b"}},
      // Flags anywhere, also before the command word.
      {{"-n", "x", "sync", "w1", "-c", "7", "w2"},
       {"w1", "w2"},
       "x",
       7,
       true,
       false,
       false,
       {"a", "b"}},
      {{"--count=0x10", "sync"}, {}, "all", 16, true, false, false, {"a", "b"}},
      {{"sync", "-c", "-3"}, {}, "all", -3, true, false, false, {"a", "b"}},
      {{"sync", "-c", "010"}, {}, "all", 8, true, false, false, {"a", "b"}},
      // Truth flags: bare is true; only "=false" switches a true default off.
      {{"sync", "-dv"}, {}, "all", 5, true, true, true, {"a", "b"}},
      {{"sync", "--detach", "--verbose=true"},
       {},
       "all",
       5,
       true,
       true,
       true,
       {"a", "b"}},
      {{"sync", "--archive=false"},
       {},
       "all",
       5,
       false,
       false,
       false,
       {"a", "b"}},
      {{"sync", "--archive", "false"},
       {"false"},
       "all",
       5,
       true,
       false,
       false,
       {"a", "b"}},
      {{"sync", "-d=false", "--archive=0"},
       {},
       "all",
       5,
       false,
       false,
       false,
       {"a", "b"}},
      // A list splits at commas; the first use replaces the default and
      // later ones append.
      {{"sync", "--labels", "x,y", "--labels=z"},
       {},
       "all",
       5,
       true,
       false,
       false,
       {"x", "y", "z"}},
      {{"sync", "--labels="}, {}, "all", 5, true, false, false, {}},
      // "--" ends the flags; a lone "-" is a word.
      {{"sync", "-d", "--", "-v", "--name", "--"},
       {"-v", "--name", "--"},
       "all",
       5,
       true,
       true,
       false,
       {"a", "b"}},
      {{"sync", "-"}, {"-"}, "all", 5, true, false, false, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    seen_ = {};
    Outcome r = run(root_, c.args);
    ASSERT_THAT(r.status, IsOk());
    EXPECT_EQ(seen_.command, "prog sync");
    EXPECT_EQ(seen_.args, c.want_args);
    EXPECT_EQ(std::get<std::string>(seen_.flags["name"]), c.name);
    EXPECT_EQ(std::get<int64_t>(seen_.flags["count"]), c.count);
    EXPECT_EQ(std::get<bool>(seen_.flags["archive"]), c.archive);
    EXPECT_EQ(std::get<bool>(seen_.flags["detach"]), c.detach);
    EXPECT_EQ(std::get<bool>(seen_.flags["verbose"]), c.verbose);
    EXPECT_EQ(std::get<Strings>(seen_.flags["labels"]), c.labels);
  }
}

TEST_F(CliTest, ListFlagAndChangedState) {
  ASSERT_THAT(
      run(root_, {"add", "--tags", "a,b", "n", "--tags", "c", "u"}).status,
      IsOk());
  EXPECT_THAT(seen_.args, ElementsAre("n", "u"));
  EXPECT_EQ(std::get<std::vector<std::string>>(seen_.flags["tags"]),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(std::get<std::string>(seen_.flags["category"]), "default");
  EXPECT_THAT(seen_.changed, ElementsAre("tags"));
}

TEST_F(CliTest, UndeclaredFlagReadsAsEmpty) {
  Command root("prog", "");
  std::string text = "unset";
  root.AddCommand(
      Command("c", "C").Run([&](const Context& ctx) -> base::Status {
        text = ctx.String("nope");
        EXPECT_EQ(ctx.Int("nope"), 0);
        EXPECT_FALSE(ctx.Bool("nope"));
        EXPECT_THAT(ctx.Strings("nope"), IsEmpty());
        return {};
      }));
  EXPECT_THAT(run(root, {"c"}).status, IsOk());
  EXPECT_EQ(text, "");
}

TEST_F(CliTest, CompletionCandidatesFollowTheTree) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const Case cases[] = {
      {{"a"}, "add\tAdd a thing\n"},
      {{""},
       "add\tAdd a thing\n"
       "completion\tGenerate the autocompletion script for the specified "
       "shell\n"
       "fail\tAlways fails\n"
       "group\tA group\n"
       "help\tHelp about any command\n"
       "init\tInitialize\n"
       "min\tAt least one\n"
       "sync\tSync things\n"},
      {{"group", ""}, "leaf\tA leaf\n"},
      {{"sync", "--"},
       "--archive\tArchive after\n--count\tHow many\n--detach\tDetach\n"
       "--help\thelp for sync\n--labels\tLabels\n--name\tName to sync\n"
       "--verbose\tVerbose\n"},
      {{"sync", "-"},
       "--archive\tArchive after\n--count\tHow many\n--detach\tDetach\n"
       "--help\thelp for sync\n--labels\tLabels\n--name\tName to sync\n"
       "--verbose\tVerbose\n-c\tHow many\n-d\tDetach\n-h\thelp for sync\n"
       "-n\tName to sync\n-v\tVerbose\n"},
      {{"-d", "sync", "--la"}, "--labels\tLabels\n"},
      // A flag's value without values of its own is left to the shell.
      {{"sync", "--name", ""}, ""},
      {{"sync", "--name", "x", "--v"}, "--verbose\tVerbose\n"},
      {{"add", "x", ""}, ""},
      {{"completion", "b"},
       "bash\tGenerate the autocompletion script for bash\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Outcome r = run(root_, args);
    EXPECT_THAT(r.status, IsOk());
    EXPECT_EQ(r.out, c.want);
  }
}

TEST(CliCompleterTest, ValuesForFlagsAndWordsComeFromTheCompleters) {
  int asked = 0;
  Completer names = [&asked] {
    ++asked;
    return std::vector<Candidate>{{"beta", ""},
                                  {"alpha one", "first\tfeed\nsecond line"},
                                  {"alpha one", "the same name again"},
                                  {"bad\x1b[2Jname", "never offered"}};
  };
  Command root("prog", "Prog");
  Command pick("pick <a> <b>", "Pick two");
  pick.Args(ExactArgs(2))
      .StringFlag("name", 'n', "", "A name")
      .StringFlag("other", "", "No values")
      .CompleteFlag("name", names)
      .CompleteArgs(names)
      .Run([](const Context&) -> base::Status { return {}; });
  root.AddCommand(std::move(pick));
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const std::string all = "alpha one\tfirst feed\nbeta\n";
  const Case cases[] = {
      {{"pick", "--name", ""}, all},
      {{"pick", "-n", "al"}, "alpha one\tfirst feed\n"},
      {{"pick", "--other", ""}, ""},
      {{"pick", ""}, all},
      {{"pick", "x", "--name", "b", "b"}, "beta\n"},
      // Both words given: nothing more to offer.
      {{"pick", "x", "y", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Outcome r = run(root, args);
    EXPECT_THAT(r.status, IsOk());
    EXPECT_EQ(r.out, c.want);
  }
  // Running the command never asks for values.
  asked = 0;
  EXPECT_THAT(run(root, {"pick", "a", "b", "--name", "x"}).status, IsOk());
  EXPECT_EQ(asked, 0);
}

TEST_F(CliTest, CompletionScriptsCallTheProgramBack) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    Outcome r = run(root_, {"completion", shell});
    EXPECT_THAT(r.status, IsOk());
    EXPECT_THAT(r.out, testing::HasSubstr("__complete"));
    EXPECT_THAT(r.out, testing::HasSubstr("prog"));
  }
}

TEST(QuoteTest, EscapesLikeGo) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("\n\t\x01\x7f"), "\"\\n\\t\\x01\\x7f\"");
  EXPECT_EQ(Quote("caf\xc3\xa9 \xe2\x80\xa8"), "\"caf\xc3\xa9 \\u2028\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
}

}  // namespace
}  // namespace cli
