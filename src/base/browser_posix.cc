// Running a browser on POSIX systems: posix_spawnp and waitpid.
#if !defined(_WIN32)

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/browser.h"

extern char** environ;

namespace base::internal {

Result<int> RunAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = 0;
  const int started =
      posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (started != 0) {
    return Fail(
        fmt::format("run {}: {}", argv[0], ErrnoError(started).message()),
        ErrorKind::kNotFound);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(fmt::format("wait for {}", argv[0]));
  }
  if (WIFEXITED(status)) {
    // The shell's and posix_spawn's sign that the program was not found.
    if (WEXITSTATUS(status) == 127) {
      return Fail(fmt::format("run {}: not found", argv[0]),
                  ErrorKind::kNotFound);
    }
    return WEXITSTATUS(status);
  }
  return 128 + WTERMSIG(status);
}

Status OpenWithSystem(const std::string& url) {
  Result<int> status = RunAndWait({"xdg-open", url});
  if (!status) return Fail("no browser found", ErrorKind::kNotFound);
  if (*status != 0) {
    return Fail(fmt::format("xdg-open exited with status {}", *status));
  }
  return {};
}

}  // namespace base::internal

#endif  // !defined(_WIN32)
