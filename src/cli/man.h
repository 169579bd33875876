// Manual pages from the command tree: every command, flag, default and
// description the program already declares, in man(7) roff, plus sections
// the program adds (FILES, ENVIRONMENT, ...). The build runs the hidden
// command to write the installed pages, so they follow the tree.
//
// Example:
//   cli::ManPageInfo info{.version = "tidewell 0.1.0",
//                         .sections = {{"FILES", {{"~/.x", "settings"}}}}};
//   root.AddCommand(cli::ManCommand(info));   // `prog __man` prints the page
#ifndef TIDEWELL_CLI_MAN_H_
#define TIDEWELL_CLI_MAN_H_

#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"

namespace cli {

// A section after the commands: a paragraph, then tagged entries.
struct ManSection {
  std::string title;                                         // "FILES"
  std::string text;                                          // may be empty
  std::vector<std::pair<std::string, std::string>> entries;  // term, text
};

struct ManPageInfo {
  std::string version;  // the footer's source, "tidewell 0.1.0"
  std::vector<ManSection> sections;
  std::vector<std::string> see_also;  // "scout(1)"
};

// The page of the program whose tree is `root` (the built-in `help` and
// `completion` commands are added as Execute adds them). Hidden commands
// are left out.
std::string ManPage(const Command& root, const ManPageInfo& info);

// The hidden command `__man`, which prints ManPage of the root it runs in.
Command ManCommand(ManPageInfo info);

inline constexpr char kManCommand[] = "__man";

}  // namespace cli

#endif  // TIDEWELL_CLI_MAN_H_
