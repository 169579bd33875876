// Help and usage texts in the usual layout of subcommand-style tools.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "cli/cli.h"
#include "cli/internal.h"

namespace cli::internal {

namespace {

// Names are padded to this width at least in "Available Commands:".
constexpr std::size_t kMinNamePadding = 11;

std::string trimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' ||
                           text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

const char* TypeName(FlagType type) {
  switch (type) {
    case FlagType::kString:
      return "string";
    case FlagType::kInt:
      return "int";
    case FlagType::kBool:
      return "";
    case FlagType::kStrings:
      return "strings";
  }
  return "";
}

std::string DefaultNote(const Flag& flag) {
  if (const auto* text = std::get_if<std::string>(&flag.default_value)) {
    return text->empty() ? "" : " (default " + Quote(*text) + ")";
  }
  if (const auto* number = std::get_if<int64_t>(&flag.default_value)) {
    return *number == 0 ? "" : fmt::format(" (default {})", *number);
  }
  if (const auto* truth = std::get_if<bool>(&flag.default_value)) {
    return *truth ? " (default true)" : "";
  }
  const auto& list = std::get<std::vector<std::string>>(flag.default_value);
  return list.empty() ? ""
                      : fmt::format(" (default [{}])", fmt::join(list, ","));
}

namespace {

std::string flagUsages(std::vector<Flag> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag& a, const Flag& b) { return a.name < b.name; });
  std::vector<std::string> forms;
  std::size_t width = 0;
  for (const Flag& flag : flags) {
    std::string form =
        flag.shorthand != 0
            ? fmt::format("  -{}, --{}", flag.shorthand, flag.name)
            : fmt::format("      --{}", flag.name);
    if (flag.type != FlagType::kBool)
      form += std::string(" ") + TypeName(flag.type);
    width = std::max(width, form.size());
    forms.push_back(std::move(form));
  }
  std::string out;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    out += forms[i];
    out.append(width - forms[i].size() + 3, ' ');
    out += flags[i].help + DefaultNote(flags[i]) + "\n";
  }
  return out;
}

}  // namespace

std::string Path(const Chain& chain) {
  std::string path;
  for (const Command* command : chain) {
    if (!path.empty()) path += ' ';
    path += command->Name();
  }
  return path;
}

std::vector<Flag> EffectiveFlags(const Command& command) {
  std::vector<Flag> flags = command.flags();
  if (command.FindFlag("help") == nullptr) {
    Flag help{"help", 'h', FlagType::kBool, false,
              "help for " + command.Name()};
    if (command.FindShorthand('h') != nullptr) help.shorthand = 0;
    flags.push_back(std::move(help));
  }
  return flags;
}

bool IsAvailable(const Command& command) {
  if (command.hidden()) return false;
  return command.action() != nullptr || HasAvailableSubcommands(command);
}

bool HasAvailableSubcommands(const Command& command) {
  return std::any_of(command.commands().begin(), command.commands().end(),
                     [](const Command& child) { return IsAvailable(child); });
}

std::string Usage(const Chain& chain) {
  const Command& command = *chain.back();
  const std::string path = Path(chain);
  const bool has_subcommands = HasAvailableSubcommands(command);
  std::string out = "Usage:";
  if (command.action() != nullptr) {
    std::string line =
        chain.size() > 1
            ? Path({chain.begin(), chain.end() - 1}) + " " + command.use()
            : command.use();
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    out += "\n  " + line;
  }
  if (has_subcommands) {
    out += "\n  " + path + " [command]";
    std::vector<const Command*> listed;
    for (const Command& child : command.commands()) {
      if (IsAvailable(child)) listed.push_back(&child);
    }
    std::sort(listed.begin(), listed.end(),
              [](const Command* a, const Command* b) {
                return a->Name() < b->Name();
              });
    std::size_t padding = kMinNamePadding;
    for (const Command* child : listed) {
      padding = std::max(padding, child->Name().size());
    }
    out += "\n\nAvailable Commands:";
    for (const Command* child : listed) {
      out += fmt::format("\n  {:<{}} {}", child->Name(), padding,
                         child->short_help());
    }
  }
  out += "\n\nFlags:\n" + trimRight(flagUsages(EffectiveFlags(command)));
  if (has_subcommands) {
    out += fmt::format(
        "\n\nUse \"{} [command] --help\" for more information about a "
        "command.",
        path);
  }
  out += "\n";
  return out;
}

std::string Help(const Chain& chain) {
  const Command& command = *chain.back();
  std::string text = trimRight(
      command.long_help().empty() ? command.short_help() : command.long_help());
  std::string out;
  if (!text.empty()) out = text + "\n\n";
  return out + Usage(chain);
}

Chain Walk(const Command& root, const std::vector<std::string>& names,
           std::size_t* used) {
  Chain chain{&root};
  std::size_t i = 0;
  for (; i < names.size(); ++i) {
    const Command* next = chain.back()->FindCommand(names[i]);
    if (next == nullptr) break;
    chain.push_back(next);
  }
  if (used != nullptr) *used = i;
  return chain;
}

}  // namespace cli::internal

namespace cli {

std::string HelpText(const Command& root,
                     const std::vector<std::string>& path) {
  Command full = internal::WithBuiltins(root);
  return internal::Help(internal::Walk(full, path, nullptr));
}

std::string UsageText(const Command& root,
                      const std::vector<std::string>& path) {
  Command full = internal::WithBuiltins(root);
  return internal::Usage(internal::Walk(full, path, nullptr));
}

}  // namespace cli
