// Shell completion: the `completion` command prints a small script per shell;
// each script calls the program back as `<program> __complete <words...>`
// (the words typed so far, the last one being completed, possibly empty) and
// offers the lines it prints. So the candidates always follow the tree.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "cli/cli.h"
#include "cli/internal.h"

namespace cli::internal {

namespace {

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
  return fmt::format(
      R"SH(# bash completion for {0}
{1}() {{
    local line
    COMPREPLY=()
    while IFS= read -r line; do
        COMPREPLY+=("$line")
    done < <("${{COMP_WORDS[0]}}" {2} "${{COMP_WORDS[@]:1:COMP_CWORD}}" 2>/dev/null)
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
    local -a candidates
    candidates=(${{(f)"$("${{words[1]}}" {2} "${{(@)words[2,CURRENT]}}" 2>/dev/null)"}})
    if (( ${{#candidates}} )); then
        compadd -Q -- "${{candidates[@]}}"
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
  return fmt::format(
      R"SH(# fish completion for {0}
function {1}
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    $tokens[1] {2} $tokens[2..-1] "$current" 2>/dev/null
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
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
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
  bool positional_seen = false;
  bool flags_ended = false;
  bool awaiting_value = false;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& word = words[i];
    awaiting_value = false;
    if (!flags_ended && word == "--") {
      flags_ended = true;
    } else if (!flags_ended && word.size() > 1 && word[0] == '-') {
      const Flag* flag = nullptr;
      std::vector<Flag> flags = EffectiveFlags(*command);
      if (word.starts_with("--") && word.find('=') == std::string::npos) {
        std::string_view name = std::string_view(word).substr(2);
        for (const Flag& f : flags) {
          if (f.name == name) flag = &f;
        }
      } else if (word.size() == 2) {
        for (const Flag& f : flags) {
          if (f.shorthand == word[1]) flag = &f;
        }
      }
      if (flag != nullptr && flag->type != FlagType::kBool) {
        // Its value is the next word, or the word being completed.
        if (i + 2 < words.size()) {
          ++i;
        } else {
          awaiting_value = true;
        }
      }
    } else if (const Command* next = command->FindCommand(word);
               next != nullptr && !positional_seen && !next->hidden()) {
      command = next;
    } else {
      positional_seen = true;
    }
  }
  // A flag's value: leave it to the shell (file names).
  if (awaiting_value) return "";

  std::vector<std::string> candidates;
  if (!flags_ended && current.starts_with("-")) {
    for (const Flag& flag : EffectiveFlags(*command)) {
      candidates.push_back("--" + flag.name);
      if (flag.shorthand != 0)
        candidates.push_back(std::string("-") + flag.shorthand);
    }
  } else if (!positional_seen) {
    for (const Command& child : command->commands()) {
      if (IsAvailable(child) || (child.Name() == "help" && !child.hidden())) {
        candidates.push_back(child.Name());
      }
    }
  }
  std::sort(candidates.begin(), candidates.end());
  std::string out;
  for (const std::string& candidate : candidates) {
    if (candidate.starts_with(current)) out += candidate + "\n";
  }
  return out;
}

}  // namespace cli::internal
