// Running a command line: finding the command, parsing its flags, checking
// its words and required flags, running it, and reporting a failure.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>

#include "cli/cli.h"
#include "cli/internal.h"

namespace cli::internal {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::size_t levenshtein(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "\n\nDid you mean this?\n\t<name>\n..." or nothing.
std::string suggestions(const Command& command, const std::string& typed) {
  std::string typed_lower = lower(typed);
  std::string out;
  for (const Command& child : command.commands()) {
    // The help command is never suggested, as in other tools of this kind.
    if (!IsAvailable(child) || child.Name() == "help") continue;
    std::string name = lower(child.Name());
    if (levenshtein(typed_lower, name) <= 2 || name.starts_with(typed_lower)) {
      out += "\t" + child.Name() + "\n";
    }
  }
  return out.empty() ? "" : "\n\nDid you mean this?\n" + out;
}

bool takesValue(const Flag* flag) {
  return flag == nullptr || flag->type != FlagType::kBool;
}

const Flag* findLong(const std::vector<Flag>& flags, std::string_view name) {
  for (const Flag& flag : flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

const Flag* findShort(const std::vector<Flag>& flags, char shorthand) {
  for (const Flag& flag : flags) {
    if (flag.shorthand != 0 && flag.shorthand == shorthand) return &flag;
  }
  return nullptr;
}

// Index of the first word that is neither a flag nor a flag's value, as far
// as `command`'s flags tell (an unknown flag is taken to have a value), or
// nullopt.
std::optional<std::size_t> firstWord(const std::vector<std::string>& words,
                                     const Command& command) {
  std::vector<Flag> flags = EffectiveFlags(command);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    if (word.size() > 2 && word.starts_with("--")) {
      if (word.find('=') == std::string::npos &&
          takesValue(findLong(flags, std::string_view(word).substr(2)))) {
        ++i;
      }
    } else if (word.size() > 1 && word[0] == '-') {
      if (word.size() == 2 && takesValue(findShort(flags, word[1]))) ++i;
    } else if (!word.empty()) {
      return i;
    }
  }
  return std::nullopt;
}

// A 64-bit integer: optional sign, then decimal, 0x/0o/0b, or a leading 0
// for octal.
base::Result<int64_t> parseInt(const std::string& text) {
  auto syntax = [&] {
    return base::Fail(fmt::format("parsing {}: not an integer", Quote(text)));
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() > 1 && digits[0] == '0') {
    char marker =
        static_cast<char>(std::tolower(static_cast<unsigned char>(digits[1])));
    base = marker == 'x' ? 16 : marker == 'o' ? 8 : marker == 'b' ? 2 : 0;
    digits.remove_prefix(base == 0 ? 1 : 2);
    if (base == 0) base = 8;
  }
  if (digits.empty()) return syntax();
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c))
                    ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                    : 99;
    if (digit >= base) return syntax();
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / base) {
      overflow = true;
    } else {
      value = value * base + digit;
    }
  }
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) +
      (negative ? 1 : 0);
  if (overflow || value > limit) {
    return base::Fail(
        fmt::format("parsing {}: value out of range", Quote(text)));
  }
  return negative ? static_cast<int64_t>(0 - value)
                  : static_cast<int64_t>(value);
}

base::Result<bool> parseBool(const std::string& text) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0",     "f",     "F",
                                       "FALSE", "false", "False"};
  for (const char* word : kTrue) {
    if (text == word) return true;
  }
  for (const char* word : kFalse) {
    if (text == word) return false;
  }
  return base::Fail(fmt::format("parsing {}: not true or false", Quote(text)));
}

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

struct Parsed {
  std::vector<std::string> args;
  std::map<std::string, FlagValue> values;
  std::vector<std::string> changed;
};

class FlagParser {
 public:
  explicit FlagParser(const Command& command)
      : flags_(EffectiveFlags(command)) {
    for (const Flag& flag : flags_)
      parsed_.values[flag.name] = flag.default_value;
  }

  base::Result<Parsed> Parse(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word.size() < 2 || word[0] != '-') {
        parsed_.args.push_back(word);
      } else if (word == "--") {
        parsed_.args.insert(parsed_.args.end(), words.begin() + i + 1,
                            words.end());
        break;
      } else if (word[1] == '-') {
        TW_TRY_STATUS(parseLong(words, &i));
      } else {
        TW_TRY_STATUS(parseShorts(words, &i));
      }
    }
    return std::move(parsed_);
  }

 private:
  base::Status parseLong(const std::vector<std::string>& words,
                         std::size_t* i) {
    const std::string& word = words[*i];
    std::string name = word.substr(2);
    if (name[0] == '-' || name[0] == '=') {
      return base::Failf("bad flag syntax: {}", word);
    }
    std::optional<std::string> value;
    if (std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const Flag* flag = findLong(flags_, name);
    if (flag == nullptr) return base::Failf("unknown flag: --{}", name);
    if (!value && flag->type == FlagType::kBool) value = "true";
    if (!value) {
      if (*i + 1 >= words.size()) {
        return base::Failf("flag needs an argument: {}", word);
      }
      value = words[++*i];
    }
    return set(*flag, *value);
  }

  // "-abc" is -a -b -c while they are truth flags; a flag that takes a value
  // takes the rest of the word ("-nvalue", "-n=value") or the next word.
  base::Status parseShorts(const std::vector<std::string>& words,
                           std::size_t* i) {
    const std::string& word = words[*i];
    std::string_view rest = std::string_view(word).substr(1);
    while (!rest.empty()) {
      char shorthand = rest[0];
      const Flag* flag = findShort(flags_, shorthand);
      if (flag == nullptr) {
        return base::Failf("unknown shorthand flag: '{}' in -{}",
                           std::string(1, shorthand), rest);
      }
      std::string value;
      if (rest.size() > 2 && rest[1] == '=') {
        value = rest.substr(2);
        rest = {};
      } else if (flag->type == FlagType::kBool) {
        value = "true";
        rest.remove_prefix(1);
      } else if (rest.size() > 1) {
        value = rest.substr(1);
        rest = {};
      } else if (*i + 1 < words.size()) {
        value = words[++*i];
        rest = {};
      } else {
        return base::Failf("flag needs an argument: '{}' in -{}",
                           std::string(1, shorthand), rest);
      }
      TW_TRY_STATUS(set(*flag, value));
    }
    return {};
  }

  base::Status set(const Flag& flag, const std::string& text) {
    FlagValue& value = parsed_.values[flag.name];
    const bool changed =
        std::find(parsed_.changed.begin(), parsed_.changed.end(), flag.name) !=
        parsed_.changed.end();
    base::Status status;
    switch (flag.type) {
      case FlagType::kString:
        value = text;
        break;
      case FlagType::kInt: {
        base::Result<int64_t> number = parseInt(text);
        if (number)
          value = *number;
        else
          status = std::unexpected(number.error());
        break;
      }
      case FlagType::kBool: {
        base::Result<bool> truth = parseBool(text);
        if (truth)
          value = *truth;
        else
          status = std::unexpected(truth.error());
        break;
      }
      case FlagType::kStrings: {
        // The first occurrence replaces the default; later ones append.
        std::vector<std::string> parts = splitCommas(text);
        if (changed) {
          auto& list = std::get<std::vector<std::string>>(value);
          list.insert(list.end(), parts.begin(), parts.end());
        } else {
          value = std::move(parts);
        }
        break;
      }
    }
    if (!status) {
      std::string forms =
          flag.shorthand != 0
              ? fmt::format("-{}, --{}", flag.shorthand, flag.name)
              : "--" + flag.name;
      return base::Failf("invalid argument {} for {} flag: {}", Quote(text),
                         Quote(forms), status.error().message());
    }
    if (!changed) parsed_.changed.push_back(flag.name);
    return {};
  }

  std::vector<Flag> flags_;
  Parsed parsed_;
};

base::Status checkArgs(const ArgRule& rule, std::size_t given) {
  const int count = static_cast<int>(given);
  if (rule.min == rule.max && count != rule.min) {
    return base::Failf("accepts {} arg(s), received {}", rule.min, count);
  }
  if (rule.max < 0 && count < rule.min) {
    return base::Failf("requires at least {} arg(s), only received {}",
                       rule.min, count);
  }
  if (rule.min == 0 && rule.max >= 0 && count > rule.max) {
    return base::Failf("accepts at most {} arg(s), received {}", rule.max,
                       count);
  }
  if (count < rule.min || (rule.max >= 0 && count > rule.max)) {
    return base::Failf("accepts between {} and {} arg(s), received {}",
                       rule.min, rule.max, count);
  }
  return {};
}

base::Status checkRequired(const Command& command, const Parsed& parsed) {
  std::vector<std::string> missing;
  for (const Flag& flag : command.flags()) {
    if (flag.required && std::find(parsed.changed.begin(), parsed.changed.end(),
                                   flag.name) == parsed.changed.end()) {
      missing.push_back(flag.name);
    }
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  return base::Failf("required flag(s) \"{}\" not set",
                     fmt::join(missing, "\", \""));
}

void write(std::ostream& stream, const std::string& text) {
  stream << text;
  stream.flush();
}

// The `help [command]` command.
Command helpCommand(const std::string& program) {
  Command help("help [command]", "Help about any command");
  help.Long(
          "Help provides help for any command in the application.\n"
          "Simply type " +
          program + " help [path to command] for full details.")
      .Run([](const Context& context) -> base::Status {
        std::size_t used = 0;
        Chain chain = Walk(context.root(), context.Args(), &used);
        if (used < context.Args().size() &&
            HasAvailableSubcommands(*chain.back())) {
          std::string topics;
          for (const std::string& word : context.Args()) {
            topics += (topics.empty() ? "`" : " `") + word + "`";
          }
          write(context.Err(), "Unknown help topic [" + topics + "]\n" +
                                   Usage({&context.root()}));
          return {};
        }
        write(context.Out(), Help(chain));
        return {};
      });
  return help;
}

}  // namespace

Command WithBuiltins(const Command& root) {
  Command full = root;
  if (full.commands().empty()) return full;
  const std::string program = root.Name();
  if (full.FindCommand("help") == nullptr)
    full.AddCommand(helpCommand(program));
  if (full.FindCommand("completion") == nullptr) {
    full.AddCommand(CompletionCommand(program));
  }
  // --version and -V print what the `version` command prints.
  const Command* version = full.FindCommand("version");
  if (version != nullptr && version->action() != nullptr &&
      full.FindFlag(kVersionFlag) == nullptr) {
    if (full.FindShorthand('V') == nullptr) {
      full.BoolFlag(std::string(kVersionFlag), 'V', false,
                    "version for " + program);
    } else {
      full.BoolFlag(std::string(kVersionFlag), false, "version for " + program);
    }
  }
  return full;
}

}  // namespace cli::internal

namespace cli {

base::Status Execute(const Command& root, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Execute(root, args, {});
}

base::Status Execute(const Command& root_in,
                     const std::vector<std::string>& args, Streams streams) {
  using namespace internal;
  std::ostream& out = streams.out ? *streams.out : std::cout;
  std::ostream& err = streams.err ? *streams.err : std::cerr;
  const Command root = WithBuiltins(root_in);

  // The shells' completion scripts call back here with the words typed so far.
  if (!args.empty() && args[0] == kCompleteCommand &&
      root.FindCommand(kCompleteCommand) == nullptr) {
    write(out, Complete(root, {args.begin() + 1, args.end()}));
    return {};
  }

  // Find the command: each level takes the first word that is not a flag.
  Chain chain{&root};
  std::vector<std::string> words = args;
  while (true) {
    std::optional<std::size_t> at = firstWord(words, *chain.back());
    if (!at) break;
    const Command* next = chain.back()->FindCommand(words[*at]);
    if (next == nullptr) {
      if (chain.back()->action() == nullptr &&
          HasAvailableSubcommands(*chain.back())) {
        std::string message = fmt::format(
            "unknown command {} for {}{}", Quote(words[*at]),
            Quote(Path(chain)), suggestions(*chain.back(), words[*at]));
        write(err, "Error: " + message + "\nRun '" + Path(chain) +
                       " --help' for usage.\n");
        return base::Fail(message);
      }
      break;
    }
    chain.push_back(next);
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(*at));
  }
  const Command& command = *chain.back();

  auto report = [&](const base::Error& error) -> base::Status {
    write(err, "Error: " + error.message() + "\n" + Usage(chain) + "\n");
    return std::unexpected(error);
  };

  base::Result<Parsed> parsed = FlagParser(command).Parse(words);
  if (!parsed) return report(parsed.error());
  const bool* help = std::get_if<bool>(&parsed->values["help"]);
  const bool asked_help = help != nullptr && *help;
  if (!asked_help && chain.size() == 1 &&
      root_in.FindFlag(kVersionFlag) == nullptr) {
    auto version = parsed->values.find(std::string(kVersionFlag));
    if (version != parsed->values.end() && std::get<bool>(version->second)) {
      const Command* version_command = root.FindCommand("version");
      Chain version_chain{&root, version_command};
      Context context(root, version_chain, {}, {}, {}, streams);
      base::Status status = version_command->action()(context);
      if (!status) return report(status.error());
      return {};
    }
  }
  if (asked_help || command.action() == nullptr) {
    write(out, Help(chain));
    return {};
  }
  if (base::Status status = checkArgs(command.arg_rule(), parsed->args.size());
      !status) {
    return report(status.error());
  }
  if (base::Status status = checkRequired(command, *parsed); !status) {
    return report(status.error());
  }
  Context context(root, chain, std::move(parsed->args),
                  std::move(parsed->values), std::move(parsed->changed),
                  streams);
  base::Status status = command.action()(context);
  if (!status) return report(status.error());
  return {};
}

}  // namespace cli
