// Command lines against a tree with every kind of flag and argument rule.
// Input: words separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

cli::Command tree() {
  auto ok = [](const cli::Context&) -> base::Status { return {}; };
  cli::Command root("prog", "Prog");
  cli::Command run("run <a> <b>", "Run");
  run.Args(cli::ExactArgs(2))
      .StringFlag("name", 'n', "x", "Name")
      .IntFlag("count", 'c', 5, "Count")
      .BoolFlag("archive", true, "Archive")
      .BoolFlag("detach", 'd', false, "Detach")
      .StringsFlag("tags", 't', {"a"}, "Tags")
      .MarkRequired("count")
      .Run(ok);
  cli::Command group("group", "Group");
  group.AddCommand(
      cli::Command("leaf", "Leaf").Args(cli::MinimumArgs(1)).Run(ok));
  root.AddCommand(std::move(run)).AddCommand(std::move(group));
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cli::Command root = tree();
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::ostringstream out, err;
  base::Status status = cli::Execute(root, words, {&out, &err});
  // A failure is always reported, and a success never is.
  if (!status && (status.error().message().empty() || err.str().empty())) {
    __builtin_trap();
  }
  bool help = false;
  for (const std::string& word : words) help = help || word == "help";
  if (status && !help && !err.str().empty()) __builtin_trap();
  return 0;
}
