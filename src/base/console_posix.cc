// The command line and standard streams on POSIX systems: bytes as given.
#if !defined(_WIN32)

#include <csignal>

#include "base/console.h"

namespace base {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void SetUpStandardStreams() {}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace base

#endif  // !defined(_WIN32)
