// The command line and standard streams on Windows.
#if defined(_WIN32)

// windows.h first: shellapi.h needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "base/console.h"
#include "base/win32.h"

namespace base {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  // Only the process's own arguments come from the command line; a list
  // made up by a caller (a test) is taken as it is. The C runtime hands
  // main a copy of its argv, so the texts are compared.
  bool own = argc == __argc;
  for (int i = 0; own && i < argc; ++i) {
    own = std::strcmp(argv[i], __argv[i]) == 0;
  }
  int count = 0;
  LPWSTR* wide = own ? CommandLineToArgvW(GetCommandLineW(), &count) : nullptr;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void SetUpStandardStreams() {
  // Text mode would write "\r\n" for every "\n" the programs print, and
  // change what a redirection stores.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // A console shows the UTF-8 bytes as text; redirected output is not
  // affected.
  SetConsoleOutputCP(CP_UTF8);
}

void IgnoreBrokenPipes() {}

namespace {

HANDLE handleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE
                                                        : STD_ERROR_HANDLE);
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(handleOf(stream), &mode) != 0;
}

int TerminalColumns(StandardStream stream) {
  if (!IsTerminal(stream)) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

}  // namespace base

#endif  // defined(_WIN32)
