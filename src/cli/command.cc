// Building the tree, the context a command runs with, and %q quoting.
#include <iostream>
#include <utility>

#include "cli/cli.h"
#include "cli/internal.h"

namespace cli {

ArgRule AnyArgs() { return {0, -1}; }
ArgRule ExactArgs(int n) { return {n, n}; }
ArgRule MinimumArgs(int n) { return {n, -1}; }
ArgRule MaximumArgs(int n) { return {0, n}; }
ArgRule RangeArgs(int min, int max) { return {min, max}; }

Command::Command(std::string use, std::string short_help)
    : use_(std::move(use)), short_(std::move(short_help)) {}

Command& Command::Long(std::string long_help) {
  long_ = std::move(long_help);
  return *this;
}

Command& Command::Args(ArgRule rule) {
  args_ = rule;
  return *this;
}

Command& Command::Run(Action action) {
  action_ = std::move(action);
  return *this;
}

Command& Command::Hidden(bool hidden) {
  hidden_ = hidden;
  return *this;
}

Command& Command::addFlag(Flag flag) {
  flags_.push_back(std::move(flag));
  return *this;
}

Command& Command::StringFlag(std::string name, std::string default_value,
                             std::string help) {
  return StringFlag(std::move(name), 0, std::move(default_value),
                    std::move(help));
}
Command& Command::StringFlag(std::string name, char shorthand,
                             std::string default_value, std::string help) {
  return addFlag({std::move(name), shorthand, FlagType::kString,
                  std::move(default_value), std::move(help)});
}
Command& Command::IntFlag(std::string name, int64_t default_value,
                          std::string help) {
  return IntFlag(std::move(name), 0, default_value, std::move(help));
}
Command& Command::IntFlag(std::string name, char shorthand,
                          int64_t default_value, std::string help) {
  return addFlag({std::move(name), shorthand, FlagType::kInt, default_value,
                  std::move(help)});
}
Command& Command::BoolFlag(std::string name, bool default_value,
                           std::string help) {
  return BoolFlag(std::move(name), 0, default_value, std::move(help));
}
Command& Command::BoolFlag(std::string name, char shorthand, bool default_value,
                           std::string help) {
  return addFlag({std::move(name), shorthand, FlagType::kBool, default_value,
                  std::move(help)});
}
Command& Command::StringsFlag(std::string name,
                              std::vector<std::string> default_value,
                              std::string help) {
  return StringsFlag(std::move(name), 0, std::move(default_value),
                     std::move(help));
}
Command& Command::StringsFlag(std::string name, char shorthand,
                              std::vector<std::string> default_value,
                              std::string help) {
  return addFlag({std::move(name), shorthand, FlagType::kStrings,
                  std::move(default_value), std::move(help)});
}

Command& Command::MarkRequired(std::string_view name) {
  for (Flag& flag : flags_) {
    if (flag.name == name) flag.required = true;
  }
  return *this;
}

Command& Command::CompleteFlag(std::string_view name, Completer completer) {
  for (Flag& flag : flags_) {
    if (flag.name == name) {
      flag.completer = std::move(completer);
      break;
    }
  }
  return *this;
}

Command& Command::CompleteArgs(Completer completer) {
  args_completer_ = std::move(completer);
  return *this;
}

Command& Command::AddCommand(Command child) {
  commands_.push_back(std::move(child));
  return *this;
}

std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

const Flag* Command::FindFlag(std::string_view name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

const Flag* Command::FindShorthand(char shorthand) const {
  for (const Flag& flag : flags_) {
    if (flag.shorthand != 0 && flag.shorthand == shorthand) return &flag;
  }
  return nullptr;
}

const Command* Command::FindCommand(std::string_view name) const {
  for (const Command& command : commands_) {
    if (command.Name() == name) return &command;
  }
  return nullptr;
}

Context::Context(const Command& root, std::vector<const Command*> chain,
                 std::vector<std::string> args,
                 std::map<std::string, FlagValue> values,
                 std::vector<std::string> changed, Streams streams)
    : root_(root),
      chain_(std::move(chain)),
      args_(std::move(args)),
      values_(std::move(values)),
      changed_(std::move(changed)),
      streams_(streams) {}

const FlagValue* Context::find(std::string_view name) const {
  auto it = values_.find(std::string(name));
  return it == values_.end() ? nullptr : &it->second;
}

const std::string& Context::String(std::string_view name) const {
  static const std::string kEmpty;
  const FlagValue* value = find(name);
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? *text : kEmpty;
}

int64_t Context::Int(std::string_view name) const {
  const FlagValue* value = find(name);
  const auto* number = value ? std::get_if<int64_t>(value) : nullptr;
  return number ? *number : 0;
}

bool Context::Bool(std::string_view name) const {
  const FlagValue* value = find(name);
  const auto* truth = value ? std::get_if<bool>(value) : nullptr;
  return truth ? *truth : false;
}

const std::vector<std::string>& Context::Strings(std::string_view name) const {
  static const std::vector<std::string> kEmpty;
  const FlagValue* value = find(name);
  const auto* list =
      value ? std::get_if<std::vector<std::string>>(value) : nullptr;
  return list ? *list : kEmpty;
}

bool Context::Changed(std::string_view name) const {
  for (const std::string& changed : changed_) {
    if (changed == name) return true;
  }
  return false;
}

std::ostream& Context::Out() const {
  return streams_.out ? *streams_.out : std::cout;
}

std::ostream& Context::Err() const {
  return streams_.err ? *streams_.err : std::cerr;
}

std::string Context::CommandPath() const { return internal::Path(chain_); }

namespace {

// Length of the valid UTF-8 sequence at text[pos], or 0 when invalid.
std::size_t utf8Length(std::string_view text, std::size_t pos,
                       char32_t* code_point) {
  auto byte = static_cast<unsigned char>(text[pos]);
  std::size_t length = byte >= 0xF0   ? 4
                       : byte >= 0xE0 ? 3
                       : byte >= 0xC0 ? 2
                                      : 0;
  if (length == 0 || byte > 0xF4 || pos + length > text.size()) return 0;
  char32_t value = byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code_point = value;
  return length;
}

}  // namespace

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      char32_t code_point = 0;
      std::size_t length = utf8Length(text, i, &code_point);
      if (length == 0) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        ++i;
      } else if (code_point <= 0xA0 ||
                 (code_point >= 0x2000 && code_point <= 0x200F) ||
                 (code_point >= 0x2028 && code_point <= 0x202F) ||
                 (code_point >= 0x205F && code_point <= 0x2064) ||
                 code_point == 0x3000 || code_point == 0xFEFF) {
        // C1 controls, non-ASCII blanks and invisible format characters.
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
          out += kHex[(code_point >> shift) & 0xF];
        }
        i += length;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    ++i;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace cli
