// Shell completion: the `completion` command prints a small script per shell;
// each script calls the program back as `<program> __complete <words...>`
// (the words typed so far, the last one being completed, possibly empty) and
// offers the lines it prints, "value" or "value<TAB>description". So the
// candidates always follow the tree, and values that come from the
// program's files (a command's Completer) are current.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "cli/cli.h"
#include "cli/internal.h"

namespace cli::internal {

namespace {

bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// A description on one line: its first line, with control characters (tabs
// among them) as blanks.
std::string oneLine(std::string_view text) {
  std::string out(text.substr(0, text.find('\n')));
  for (char& c : out) {
    if (isControl(c)) c = ' ';
  }
  return out;
}

// The program's name as part of a shell function name.
std::string identifier(const std::string& program) {
  std::string out = program;
  for (char& c : out) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return out;
}

std::string bashScript(const std::string& program) {
  const std::string function = "_" + identifier(program) + "_complete";
  // Descriptions go only into the list bash shows (a second <Tab>), never
  // into what it inserts; values are quoted for the command line.
  return fmt::format(
      R"SH(# bash completion for {0}
{1}() {{
    local line value entry width=0 listing=0 i
    local -a values descriptions
    COMPREPLY=()
    while IFS= read -r line; do
        value=${{line%%$'\t'*}}
        values+=("$value")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${{line#*$'\t'}}")
        else
            descriptions+=("")
        fi
        (( ${{#value}} > width )) && width=${{#value}}
    done < <("${{COMP_WORDS[0]}}" {2} "${{COMP_WORDS[@]:1:COMP_CWORD}}" 2>/dev/null)
    case ${{COMP_TYPE:-}} in 63|33|64) listing=1 ;; esac
    for i in "${{!values[@]}}"; do
        if (( listing && ${{#values[@]}} > 1 )) && [[ -n ${{descriptions[i]}} ]]; then
            printf -v entry '%-*s  (%s)' "$width" "${{values[i]}}" "${{descriptions[i]}}"
        else
            printf -v entry '%q' "${{values[i]}}"
        fi
        COMPREPLY+=("$entry")
    done
}}
complete -o default -F {1} {0}
)SH",
      program, function, kCompleteCommand);
}

std::string zshScript(const std::string& program) {
  const std::string function = "_" + identifier(program);
  return fmt::format(
      R"SH(#compdef {0}
# zsh completion for {0}
{1}() {{
    local -a lines candidates
    local line value
    lines=(${{(f)"$("${{words[1]}}" {2} "${{(@)words[2,CURRENT]}}" 2>/dev/null)"}})
    for line in "${{lines[@]}}"; do
        # _describe reads "value:description"; a colon in the value is escaped.
        value=${{${{line%%$'\t'*}}//:/\\:}}
        if [[ $line == *$'\t'* ]]; then
            candidates+=("$value:${{line#*$'\t'}}")
        else
            candidates+=("$value")
        fi
    done
    if (( ${{#candidates}} )); then
        _describe -t values '{0}' candidates
    else
        _files
    fi
}}
if [ "$funcstack[1]" = "{1}" ]; then
    {1} "$@"
else
    compdef {1} {0}
fi
)SH",
      program, function, kCompleteCommand);
}

std::string fishScript(const std::string& program) {
  const std::string function = "__" + identifier(program) + "_complete";
  // fish shows the description after a tab itself.
  return fmt::format(
      R"SH(# fish completion for {0}
function {1}
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l lines ($tokens[1] {2} $tokens[2..-1] "$current" 2>/dev/null)
    if test (count $lines) -eq 0
        __fish_complete_path "$current"
        return
    end
    printf '%s\n' $lines
end
complete -c {0} -f -a '({1})'
)SH",
      program, function, kCompleteCommand);
}

std::string powershellScript(const std::string& program) {
  return fmt::format(
      R"SH(# powershell completion for {0}
Register-ArgumentCompleter -Native -CommandName '{0}' -ScriptBlock {{
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = @($commandAst.CommandElements |
        Where-Object {{ $_.Extent.StartOffset -lt $cursorPosition }} |
        ForEach-Object {{ $_.ToString() }})
    $program = $words[0]
    $arguments = @()
    if ($words.Count -gt 1) {{ $arguments = @($words[1..($words.Count - 1)]) }}
    if ($wordToComplete -eq '') {{
        # Older PowerShell drops an empty argument unless it is quoted.
        if ($PSVersionTable.PSVersion -lt [version]'7.3' -or
            $PSNativeCommandArgumentPassing -eq 'Legacy') {{
            $arguments += '""'
        }} else {{
            $arguments += ''
        }}
    }}
    & $program {1} @arguments 2>$null | ForEach-Object {{
        $value, $description = $_ -split "`t", 2
        if (-not $description) {{ $description = $value }}
        $text = $value
        if ($value -match '[\s''"`$;&|(){{}}]') {{
            $text = "'" + ($value -replace "'", "''") + "'"
        }}
        [System.Management.Automation.CompletionResult]::new($text, $value, 'ParameterValue', $description)
    }}
}}
)SH",
      program, kCompleteCommand);
}

Command shellCommand(const std::string& shell, const std::string& long_help,
                     std::string (*script)(const std::string&),
                     const std::string& program) {
  Command command(shell, "Generate the autocompletion script for " + shell);
  command.Long(long_help)
      .Args(ExactArgs(0))
      .Run([script, program](const Context& context) -> base::Status {
        context.Out() << script(program);
        context.Out().flush();
        return {};
      });
  return command;
}

}  // namespace

Command CompletionCommand(const std::string& program) {
  Command completion(
      "completion",
      "Generate the autocompletion script for the specified shell");
  completion.Long(fmt::format(
      "Generate the autocompletion script for {} for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated "
      "script.",
      program));
  completion.AddCommand(shellCommand(
      "bash",
      fmt::format("Generate the autocompletion script for the bash shell.\n\n"
                  "To load completions in your current shell session:\n\n"
                  "\tsource <({0} completion bash)\n\n"
                  "To load completions for every new session, add that line "
                  "to your ~/.bashrc.",
                  program),
      bashScript, program));
  completion.AddCommand(shellCommand(
      "zsh",
      fmt::format("Generate the autocompletion script for the zsh shell.\n\n"
                  "If shell completion is not already enabled, run once:\n\n"
                  "\tautoload -U compinit; compinit\n\n"
                  "To load completions in your current shell session:\n\n"
                  "\tsource <({0} completion zsh)\n\n"
                  "To load completions for every new session, save the "
                  "script as _{0} in a folder of your $fpath.",
                  program),
      zshScript, program));
  completion.AddCommand(shellCommand(
      "fish",
      fmt::format("Generate the autocompletion script for the fish shell.\n\n"
                  "To load completions in your current shell session:\n\n"
                  "\t{0} completion fish | source\n\n"
                  "To load completions for every new session, run once:\n\n"
                  "\t{0} completion fish > ~/.config/fish/completions/{0}.fish",
                  program),
      fishScript, program));
  completion.AddCommand(shellCommand(
      "powershell",
      fmt::format(
          "Generate the autocompletion script for powershell.\n\n"
          "To load completions in your current shell session:\n\n"
          "\t{0} completion powershell | Out-String | Invoke-Expression\n\n"
          "To load completions for every new session, add that line "
          "to your PowerShell profile.",
          program),
      powershellScript, program));
  return completion;
}

std::string Complete(const Command& root,
                     const std::vector<std::string>& words) {
  if (words.empty()) return "";
  const std::string& current = words.back();
  const Command* command = &root;
  int positionals = 0;
  bool flags_ended = false;
  const Flag* awaiting = nullptr;  // the flag whose value is being completed
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& word = words[i];
    if (!flags_ended && word == "--") {
      flags_ended = true;
    } else if (!flags_ended && word.size() > 1 && word[0] == '-') {
      // The built-in help flag takes no value, so the declared flags tell.
      const Flag* flag = nullptr;
      if (word.starts_with("--") && word.find('=') == std::string::npos) {
        std::string_view name = std::string_view(word).substr(2);
        flag = command->FindFlag(name);
      } else if (word.size() == 2) {
        flag = command->FindShorthand(word[1]);
      }
      if (flag != nullptr && flag->type != FlagType::kBool) {
        // Its value is the next word, or the word being completed.
        if (i + 2 < words.size()) {
          ++i;
        } else {
          awaiting = flag;
        }
      }
    } else if (const Command* next = command->FindCommand(word);
               next != nullptr && positionals == 0 && !next->hidden()) {
      command = next;
    } else {
      ++positionals;
    }
  }

  std::vector<Candidate> candidates;
  if (awaiting != nullptr) {
    // Without values of its own, a flag's value is left to the shell (file
    // names).
    if (awaiting->completer) candidates = awaiting->completer();
  } else if (!flags_ended && current.starts_with("-")) {
    for (const Flag& flag : EffectiveFlags(*command)) {
      candidates.push_back({"--" + flag.name, flag.help});
      if (flag.shorthand != 0)
        candidates.push_back({std::string("-") + flag.shorthand, flag.help});
    }
  } else if (positionals == 0 && HasAvailableSubcommands(*command)) {
    for (const Command& child : command->commands()) {
      if (IsAvailable(child) || (child.Name() == "help" && !child.hidden())) {
        candidates.push_back({child.Name(), child.short_help()});
      }
    }
  } else if (command->args_completer() &&
             (command->arg_rule().max < 0 ||
              positionals < command->arg_rule().max)) {
    candidates = command->args_completer()();
  }
  std::sort(
      candidates.begin(), candidates.end(),
      [](const Candidate& a, const Candidate& b) { return a.value < b.value; });
  std::string out;
  const std::string* last = nullptr;
  for (const Candidate& candidate : candidates) {
    // One line each, and nothing that would drive the terminal: a value
    // with a control character is not offered.
    if (!candidate.value.starts_with(current) ||
        std::any_of(candidate.value.begin(), candidate.value.end(),
                    isControl) ||
        (last != nullptr && *last == candidate.value)) {
      continue;
    }
    last = &candidate.value;
    out += candidate.value;
    std::string description = oneLine(candidate.description);
    if (!description.empty()) out += "\t" + description;
    out += "\n";
  }
  return out;
}

}  // namespace cli::internal
