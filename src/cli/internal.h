// Pieces of the command-line layer shared between its files; not for
// programs.
#ifndef TIDEWELL_CLI_INTERNAL_H_
#define TIDEWELL_CLI_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace cli::internal {

// A command and its ancestors, root first.
using Chain = std::vector<const Command*>;

// "gazette add"
std::string Path(const Chain& chain);

// "string", "int", "strings"; "" for a truth value, which takes no word.
const char* TypeName(FlagType type);
// " (default ...)" for a default that is not the type's zero value.
std::string DefaultNote(const Flag& flag);

// The command's flags with the help flag that every command has.
std::vector<Flag> EffectiveFlags(const Command& command);

// Listed in help: not hidden, and runnable or with listed subcommands.
bool IsAvailable(const Command& command);
bool HasAvailableSubcommands(const Command& command);

// The root with the built-in `help`, `completion` and `__complete` commands
// added (only to a root that has subcommands), and the --version/-V flag
// when it has a `version` command.
Command WithBuiltins(const Command& root);

// Follows `names` from the root; stops at the first name that is not a
// subcommand. Returns the chain and how many names it used.
Chain Walk(const Command& root, const std::vector<std::string>& names,
           std::size_t* used);

std::string Help(const Chain& chain);
std::string Usage(const Chain& chain);

// Candidates for the last of `words` (the words after the program name; the
// last one is the word being completed, possibly empty), one per line.
std::string Complete(const Command& root,
                     const std::vector<std::string>& words);
// The completion command with its four shell subcommands.
Command CompletionCommand(const std::string& program);

inline constexpr std::string_view kCompleteCommand = "__complete";
// The root flag WithBuiltins adds when the root has a `version` command.
inline constexpr std::string_view kVersionFlag = "version";

}  // namespace cli::internal

#endif  // TIDEWELL_CLI_INTERNAL_H_
