#include "cli/man.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

base::Status nothing(const Context&) { return {}; }

Command testTree() {
  Command root("prog", "Prog in short");
  root.Long(
      "prog does things.\n"
      ".dot starts a line,\n"
      "'quote too; a \\ and \"x\" stay.\n\n"
      "To load:\n\n"
      "\tsource <(prog -x)\n\n"
      "Examples:\n"
      "  prog add a b   # one\n"
      "    then more\n");
  root.BoolFlag("verbose", 'v', false, "Say more");
  Command add("add <name> <url>", "Add a thing");
  add.Args(ExactArgs(2))
      .StringFlag("category", 'c', "default", "Category for the thing")
      .StringsFlag("tags", {"a", "b"}, "Tags for the thing")
      .IntFlag("limit", 20, "At most this many")
      .BoolFlag("dry-run", false, "Change nothing")
      .Run(nothing);
  Command group("group", "Grouped commands");
  group.AddCommand(Command("leaf", "A leaf").Run(nothing));
  root.AddCommand(std::move(add))
      .AddCommand(std::move(group))
      .AddCommand(Command("secret", "Not listed").Hidden().Run(nothing));
  return root;
}

ManPageInfo testInfo() {
  return {"tidewell 9.9.9",
          {{"FILES",
            "Below the home folder.",
            {{"~/.config/prog.yaml", "Settings -- by hand."}}},
           {"ENVIRONMENT", "", {{"PROG_TOKEN", "A token."}}}},
          {"other(1)", "third(5)"}};
}

TEST(ManPageTest, HeaderDescriptionAndRootOptions) {
  EXPECT_THAT(
      ManPage(testTree(), testInfo()),
      StartsWith(".TH PROG 1 \"\" \"tidewell 9.9.9\" \"User Commands\"\n"
                 ".nh\n"
                 ".ad l\n"
                 ".SH NAME\n"
                 "prog \\- Prog in short\n"
                 ".SH SYNOPSIS\n"
                 "\\fBprog\\fR \\fIcommand\\fR [\\fIflags\\fR]\n"
                 ".SH DESCRIPTION\n"
                 ".PP\n"
                 "prog does things.\n"
                 "\\&.dot starts a line,\n"
                 "\\&'quote too; a \\e and \\(dqx\\(dq stay.\n"
                 ".PP\n"
                 "To load:\n"
                 ".PP\n"
                 ".RS 4\n"
                 ".nf\n"
                 "source <(prog \\-x)\n"
                 ".fi\n"
                 ".RE\n"
                 ".PP\n"
                 "Examples:\n"
                 ".PP\n"
                 ".RS 4\n"
                 ".nf\n"
                 "prog add a b   # one\n"
                 "  then more\n"
                 ".fi\n"
                 ".RE\n"
                 ".PP\n"
                 "Every command takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR, "
                 "which prints its help (as does \\fBprog help\\fR "
                 "\\fIcommand\\fR).\n"
                 ".SH OPTIONS\n"
                 ".TP\n"
                 "\\fB\\-v\\fR, \\fB\\-\\-verbose\\fR\n"
                 "Say more\n"
                 ".SH COMMANDS\n"));
}

TEST(ManPageTest, EveryListedCommandWithItsFlagsAndDefaults) {
  const std::string page = ManPage(testTree(), testInfo());
  EXPECT_THAT(page, HasSubstr(".SS prog add <name> <url> [flags]\n"
                              ".PP\n"
                              "Add a thing\n"
                              ".TP\n"
                              "\\fB\\-c\\fR, \\fB\\-\\-category\\fR "
                              "\\fIstring\\fR\n"
                              "Category for the thing (default "
                              "\\(dqdefault\\(dq)\n"
                              ".TP\n"
                              "\\fB\\-\\-dry\\-run\\fR\n"
                              "Change nothing\n"
                              ".TP\n"
                              "\\fB\\-\\-limit\\fR \\fIint\\fR\n"
                              "At most this many (default 20)\n"
                              ".TP\n"
                              "\\fB\\-\\-tags\\fR \\fIstrings\\fR\n"
                              "Tags for the thing (default [a,b])\n"
                              ".SS prog completion command\n"));
  EXPECT_THAT(page, HasSubstr(".SS prog group command\n"
                              ".PP\n"
                              "Grouped commands\n"
                              ".SS prog group leaf\n"
                              ".PP\n"
                              "A leaf\n"
                              ".SS prog help [command]\n"));
  // The built-in completion command and its shells are commands too.
  EXPECT_THAT(page, HasSubstr(".SS prog completion bash\n"));
  EXPECT_THAT(page, Not(HasSubstr("secret")));
  EXPECT_THAT(page, Not(HasSubstr("__")));
}

TEST(ManPageTest, ProgramSectionsAndSeeAlsoEndThePage) {
  const std::string page = ManPage(testTree(), testInfo());
  const std::string tail =
      ".SH FILES\n"
      ".PP\n"
      "Below the home folder.\n"
      ".TP\n"
      "\\fB~/.config/prog.yaml\\fR\n"
      "Settings \\-\\- by hand.\n"
      ".SH ENVIRONMENT\n"
      ".TP\n"
      "\\fBPROG_TOKEN\\fR\n"
      "A token.\n"
      ".SH \"SEE ALSO\"\n"
      ".BR other (1),\n"
      ".BR third (5)\n";
  ASSERT_GE(page.size(), tail.size());
  EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
}

TEST(ManPageTest, HiddenCommandPrintsThePageOfItsRoot) {
  Command root = testTree();
  root.AddCommand(ManCommand(testInfo()));
  std::ostringstream out, err;
  base::Status status = Execute(root, {kManCommand}, {&out, &err});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(out.str(), ManPage(testTree(), testInfo()));
  EXPECT_EQ(err.str(), "");
  // Not offered in help.
  EXPECT_THAT(HelpText(root, {}), Not(HasSubstr(kManCommand)));
}

}  // namespace
}  // namespace cli
