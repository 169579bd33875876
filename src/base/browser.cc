#include "base/browser.h"

#include <fmt/format.h>

#include <optional>

#include "base/file.h"

namespace base {

std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser,
                                                      std::string_view url) {
  std::vector<std::vector<std::string>> commands;
  std::size_t start = 0;
  while (start <= browser.size()) {
    std::size_t end = browser.find(':', start);
    if (end == std::string_view::npos) end = browser.size();
    const std::string_view entry = browser.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> argv;
    bool placed = false;
    std::size_t i = 0;
    while (i < entry.size()) {
      while (i < entry.size() && (entry[i] == ' ' || entry[i] == '\t')) ++i;
      const std::size_t word = i;
      while (i < entry.size() && entry[i] != ' ' && entry[i] != '\t') ++i;
      if (i == word) break;
      std::string text(entry.substr(word, i - word));
      if (const std::size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, url);
        placed = true;
      }
      argv.push_back(std::move(text));
    }
    if (argv.empty()) continue;
    if (!placed) argv.emplace_back(url);
    commands.push_back(std::move(argv));
  }
  return commands;
}

Status OpenInBrowser(const std::string& url) {
  std::optional<Error> last;
  for (const std::vector<std::string>& argv :
       BrowserCommands(GetEnv("BROWSER").value_or(""), url)) {
    Result<int> status = internal::RunAndWait(argv);
    if (!status) continue;
    if (*status == 0) return {};
    last = Error(fmt::format("{} exited with status {}", argv[0], *status));
  }
  Status system = internal::OpenWithSystem(url);
  if (system || !last || !system.error().Is(ErrorKind::kNotFound)) {
    return system;
  }
  return std::unexpected(*last);
}

}  // namespace base
