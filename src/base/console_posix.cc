// The command line and standard streams on POSIX systems: bytes as given.
#if !defined(_WIN32)

#include <sys/ioctl.h>
#include <unistd.h>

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

namespace {

int descriptorOf(StandardStream stream) {
  return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  return isatty(descriptorOf(stream)) != 0;
}

int TerminalColumns(StandardStream stream) {
  if (!IsTerminal(stream)) return 0;
  struct winsize size {};
  if (ioctl(descriptorOf(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return 80;
  }
  return size.ws_col;
}

}  // namespace base

#endif  // !defined(_WIN32)
