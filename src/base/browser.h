// Opening a web address in the user's browser: the commands of $BROWSER,
// else the system's own way to open an address (xdg-open; on Windows the
// default browser).
#ifndef TIDEWELL_BASE_BROWSER_H_
#define TIDEWELL_BASE_BROWSER_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// The command lines $BROWSER (given as `browser`) names, in order: entries
// separated by ':', each split at blanks; "%s" inside a word stands for the
// address, and without one the address is added as the last word. Empty
// entries are skipped.
std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser,
                                                      std::string_view url);

// Opens `url` with the first of BrowserCommands($BROWSER) that runs and
// ends with status 0, else with the system's opener. Each command is run
// directly (no shell), with the program's standard streams, and waited for,
// so a browser in the terminal has it until it quits. Errors: "no browser
// found" (kNotFound) when nothing could be started; "<program> exited with
// status <n>" for the last that ran and failed.
Status OpenInBrowser(const std::string& url);

namespace internal {

// Runs `argv` (argv[0] looked up in PATH) and waits: its exit status.
// Error (kNotFound) when it cannot be started.
Result<int> RunAndWait(const std::vector<std::string>& argv);
// The system's opener for `url`, waited for. Error (kNotFound) when there
// is none; "<program> exited with status <n>" when it failed.
Status OpenWithSystem(const std::string& url);

}  // namespace internal
}  // namespace base

#endif  // TIDEWELL_BASE_BROWSER_H_
