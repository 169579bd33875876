// The command-line layer: a program declares a tree of commands with their
// argument rules and typed flags; Execute picks the command the words name,
// parses its flags, runs it, and reports a failure in the usual layout of
// subcommand-style tools ("Error: <message>", then the usage text).
//
// Every command gets -h/--help; a root with subcommands also gets the `help`
// and `completion` commands (bash, zsh, fish, powershell scripts that call the
// program back through a hidden `__complete` command), and a root with a
// `version` command gets --version and -V, which run that command.
//
// Example:
//   cli::Command add("add <name> <url>", "Add a feed to subscriptions");
//   add.Args(cli::ExactArgs(2))
//       .StringFlag("category", "default", "Category for the feed")
//       .StringsFlag("tags", {}, "Tags for the feed")
//       .Run([](const cli::Context& ctx) -> base::Status {
//         const std::string& category = ctx.String("category");
//         ...
//       });
//   root.AddCommand(std::move(add));
//   base::Status status = cli::Execute(root, argc, argv);
#ifndef TIDEWELL_CLI_CLI_H_
#define TIDEWELL_CLI_CLI_H_

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace cli {

class Command;
class Context;

// The body of a command. Its error is reported by Execute and returned.
using Action = std::function<base::Status(const Context&)>;

// How many positional words a command accepts. max < 0: no upper limit.
struct ArgRule {
  int min = 0;
  int max = -1;
};
ArgRule AnyArgs();           // any number (the default)
ArgRule ExactArgs(int n);    // "accepts %d arg(s), received %d"
ArgRule MinimumArgs(int n);  // "requires at least %d arg(s), only received %d"
ArgRule MaximumArgs(int n);  // "accepts at most %d arg(s), received %d"
ArgRule RangeArgs(int min,
                  int max);  // "accepts between %d and %d arg(s), received %d"

enum class FlagType { kString, kInt, kBool, kStrings };

// One value shell completion offers, with a short description (may be
// empty) that shells able to show one show beside it.
struct Candidate {
  std::string value;
  std::string description;
};
// Supplies the values for a flag or for a command's words from the program's
// own files. It runs only for shell completion and must create or change
// nothing; a failure gives no values.
using Completer = std::function<std::vector<Candidate>()>;

// A typed flag value: text, integer, truth value or list of texts.
using FlagValue =
    std::variant<std::string, int64_t, bool, std::vector<std::string>>;

struct Flag {
  std::string name;    // long form: --name
  char shorthand = 0;  // short form: -n; 0 when none
  FlagType type = FlagType::kString;
  FlagValue default_value;
  std::string help;
  bool required = false;
  Completer completer = nullptr;  // values for completion; none: the shell's
};

// One node of the tree. Built by value and moved into its parent; the
// setters return *this so a builder reads as one statement.
class Command {
 public:
  Command() = default;
  // `use` is the name followed by the usage words ("add <name> <url>").
  Command(std::string use, std::string short_help);

  Command& Long(std::string long_help);
  Command& Args(ArgRule rule);
  Command& Run(Action action);
  Command& Hidden(bool hidden = true);

  // Flags; the overloads with a char take a one-letter short form.
  Command& StringFlag(std::string name, std::string default_value,
                      std::string help);
  Command& StringFlag(std::string name, char shorthand,
                      std::string default_value, std::string help);
  Command& IntFlag(std::string name, int64_t default_value, std::string help);
  Command& IntFlag(std::string name, char shorthand, int64_t default_value,
                   std::string help);
  Command& BoolFlag(std::string name, bool default_value, std::string help);
  Command& BoolFlag(std::string name, char shorthand, bool default_value,
                    std::string help);
  Command& StringsFlag(std::string name, std::vector<std::string> default_value,
                       std::string help);
  Command& StringsFlag(std::string name, char shorthand,
                       std::vector<std::string> default_value,
                       std::string help);
  // Marks a declared flag as required: the command fails with
  // "required flag(s) \"a\", \"b\" not set" when it is not given.
  Command& MarkRequired(std::string_view name);
  // Completion values for a declared flag, and for the command's words (asked
  // while the command takes more words).
  Command& CompleteFlag(std::string_view name, Completer completer);
  Command& CompleteArgs(Completer completer);

  Command& AddCommand(Command child);

  // The first word of `use`.
  std::string Name() const;
  const std::string& use() const { return use_; }
  const std::string& short_help() const { return short_; }
  const std::string& long_help() const { return long_; }
  const ArgRule& arg_rule() const { return args_; }
  const Action& action() const { return action_; }
  bool hidden() const { return hidden_; }
  const Completer& args_completer() const { return args_completer_; }
  const std::vector<Flag>& flags() const { return flags_; }
  const std::vector<Command>& commands() const { return commands_; }
  std::vector<Command>& mutable_commands() { return commands_; }

  // The flag named `name`, or nullptr.
  const Flag* FindFlag(std::string_view name) const;
  const Flag* FindShorthand(char shorthand) const;
  // The direct subcommand named `name`, or nullptr.
  const Command* FindCommand(std::string_view name) const;

 private:
  Command& addFlag(Flag flag);

  std::string use_;
  std::string short_;
  std::string long_;
  ArgRule args_;
  Action action_;
  bool hidden_ = false;
  Completer args_completer_;
  std::vector<Flag> flags_;
  std::vector<Command> commands_;
};

// Where Execute writes help and reports. Null members mean std::cout and
// std::cerr.
struct Streams {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// What a running command sees: its positional words and its flag values
// (the default where a flag was not given).
class Context {
 public:
  Context(const Command& root, std::vector<const Command*> chain,
          std::vector<std::string> args,
          std::map<std::string, FlagValue> values,
          std::vector<std::string> changed, Streams streams);

  const std::vector<std::string>& Args() const { return args_; }
  // Typed flag values. Asking for an undeclared flag, or with the wrong
  // type, is a programming error: it yields the empty value.
  const std::string& String(std::string_view name) const;
  int64_t Int(std::string_view name) const;
  bool Bool(std::string_view name) const;
  const std::vector<std::string>& Strings(std::string_view name) const;
  // Whether the flag was given on the command line.
  bool Changed(std::string_view name) const;

  std::ostream& Out() const;
  std::ostream& Err() const;
  // "gazette add"
  std::string CommandPath() const;
  const Command& command() const { return *chain_.back(); }
  const Command& root() const { return root_; }

 private:
  const FlagValue* find(std::string_view name) const;

  const Command& root_;
  std::vector<const Command*> chain_;
  std::vector<std::string> args_;
  std::map<std::string, FlagValue> values_;
  std::vector<std::string> changed_;
  Streams streams_;
};

// Runs the command line against the tree. Help (asked for, or for a command
// without an action) is written to the out stream and is a success. Any
// failure is reported on the err stream ("Error: <message>", then the usage
// text and an empty line; for an unknown command the "Run '<path> --help' for
// usage." line instead of the usage text) and then returned, so the program's
// main only applies its exit rule. argv[0] is ignored: the root's name is the
// program's name.
base::Status Execute(const Command& root, int argc, char** argv);
base::Status Execute(const Command& root, const std::vector<std::string>& args,
                     Streams streams = {});

// The texts Execute prints, for a command given by its path of names below
// the root ({} for the root itself, {"add"} for "gazette add").
std::string HelpText(const Command& root, const std::vector<std::string>& path);
std::string UsageText(const Command& root,
                      const std::vector<std::string>& path);

// Go-style %q: the text in double quotes with escapes.
std::string Quote(std::string_view text);

}  // namespace cli

#endif  // TIDEWELL_CLI_CLI_H_
