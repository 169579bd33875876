// Manual pages in man(7) roff from the command tree.
#include "cli/man.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "cli/internal.h"

namespace cli {

namespace {

using internal::Chain;

// Text as roff: backslashes and minus signs escaped (so options copy as
// typed), double quotes safe inside macro arguments, and a line that would
// begin with a control character kept as text.
std::string escape(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '"':
        out += "\\(dq";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  auto blank = [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A help text as paragraphs at blank lines. Indented lines (commands to
// type, lists, tables) are set as literal lines, less their common indent;
// the others are filled.
std::string paragraphs(std::string_view text) {
  std::string out;
  bool in_text = false;
  std::vector<std::string_view> literal;
  auto closeLiteral = [&] {
    if (literal.empty()) return;
    std::size_t indent = std::string_view::npos;
    for (std::string_view line : literal) {
      indent = std::min(indent, line.find_first_not_of(" \t"));
    }
    out += ".PP\n.RS 4\n.nf\n";
    for (std::string_view line : literal) {
      out += escape(line.substr(indent)) + "\n";
    }
    out += ".fi\n.RE\n";
    literal.clear();
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() &&
           std::isspace(static_cast<unsigned char>(line.back()))) {
      line.remove_suffix(1);
    }
    if (line.empty()) {
      closeLiteral();
      in_text = false;
    } else if (line.front() == ' ' || line.front() == '\t') {
      literal.push_back(line);
      in_text = false;
    } else {
      closeLiteral();
      if (!in_text) out += ".PP\n";
      in_text = true;
      out += escape(line) + "\n";
    }
  }
  closeLiteral();
  return out;
}

// One .TP entry per flag, sorted by name as in --help.
std::string flagList(std::vector<Flag> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag& a, const Flag& b) { return a.name < b.name; });
  std::string out;
  for (const Flag& flag : flags) {
    out += ".TP\n";
    if (flag.shorthand != 0) {
      out += "\\fB\\-" + escape(std::string(1, flag.shorthand)) + "\\fR, ";
    }
    out += "\\fB\\-\\-" + escape(flag.name) + "\\fR";
    if (flag.type != FlagType::kBool) {
      out += std::string(" \\fI") + internal::TypeName(flag.type) + "\\fR";
    }
    out += "\n" + escape(flag.help + internal::DefaultNote(flag)) + "\n";
  }
  return out;
}

// The command and those below it, depth first, in the order of help.
void commandSections(Chain chain, std::string& out) {
  const Command& command = *chain.back();
  if (chain.size() > 1) {
    std::string heading = internal::Path(chain);
    if (command.action() != nullptr) {
      heading = internal::Path({chain.begin(), chain.end() - 1}) + " " +
                command.use();
      if (!command.flags().empty() &&
          heading.find("[flags]") == std::string::npos) {
        heading += " [flags]";
      }
    } else {
      heading += " command";
    }
    out += ".SS " + escape(heading) + "\n";
    out += paragraphs(command.long_help().empty() ? command.short_help()
                                                  : command.long_help());
    std::vector<Flag> flags = command.flags();
    std::erase_if(flags, [](const Flag& flag) { return flag.name == "help"; });
    out += flagList(std::move(flags));
  }
  std::vector<const Command*> children;
  for (const Command& child : command.commands()) {
    if (internal::IsAvailable(child)) children.push_back(&child);
  }
  std::sort(
      children.begin(), children.end(),
      [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  for (const Command* child : children) {
    chain.push_back(child);
    commandSections(chain, out);
    chain.pop_back();
  }
}

std::string upper(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

std::string ManPage(const Command& root_in, const ManPageInfo& info) {
  const Command root = internal::WithBuiltins(root_in);
  const std::string name = root.Name();
  std::string out = ".TH " + escape(upper(name)) + " 1 \"\" \"" +
                    escape(info.version) + "\" \"User Commands\"\n";
  // Ragged right and no hyphenation: flag names and paths stay whole.
  out += ".nh\n.ad l\n";
  out +=
      ".SH NAME\n" + escape(name) + " \\- " + escape(root.short_help()) + "\n";
  out += ".SH SYNOPSIS\n\\fB" + escape(name) + "\\fR";
  if (internal::HasAvailableSubcommands(root)) out += " \\fIcommand\\fR";
  out += " [\\fIflags\\fR]\n";
  out += ".SH DESCRIPTION\n";
  out += paragraphs(root.long_help().empty() ? root.short_help()
                                             : root.long_help());
  out +=
      ".PP\nEvery command takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR, which "
      "prints its help";
  if (root.FindCommand("help") != nullptr) {
    out += " (as does \\fB" + escape(name) + " help\\fR \\fIcommand\\fR)";
  }
  out += ".\n";
  std::vector<Flag> flags = root.flags();
  std::erase_if(flags, [](const Flag& flag) { return flag.name == "help"; });
  if (!flags.empty()) out += ".SH OPTIONS\n" + flagList(std::move(flags));
  if (internal::HasAvailableSubcommands(root)) {
    out += ".SH COMMANDS\n";
    commandSections({&root}, out);
  }
  for (const ManSection& section : info.sections) {
    out += ".SH " + escape(upper(section.title)) + "\n";
    if (!section.text.empty()) out += paragraphs(section.text);
    for (const auto& [term, text] : section.entries) {
      out += ".TP\n\\fB" + escape(term) + "\\fR\n" + escape(trim(text)) + "\n";
    }
  }
  if (!info.see_also.empty()) {
    out += ".SH \"SEE ALSO\"\n";
    for (std::size_t i = 0; i < info.see_also.size(); ++i) {
      const std::string& page = info.see_also[i];
      std::size_t paren = page.find('(');
      const std::string comma = i + 1 < info.see_also.size() ? "," : "";
      out += ".BR " + escape(page.substr(0, paren));
      if (paren != std::string::npos) {
        out += " " + escape(page.substr(paren)) + comma + "\n";
      } else {
        out += comma.empty() ? "\n" : " " + comma + "\n";
      }
    }
  }
  return out;
}

Command ManCommand(ManPageInfo info) {
  Command command(kManCommand, "Print the manual page");
  command.Hidden()
      .Args(ExactArgs(0))
      .Run([info = std::move(info)](const Context& context) -> base::Status {
        context.Out() << ManPage(context.root(), info);
        context.Out().flush();
        if (!context.Out()) return base::Fail("write manual page: failed");
        return {};
      });
  return command;
}

}  // namespace cli
