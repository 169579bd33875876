// Running a browser on Windows: _wspawnvp, and the default browser through
// ShellExecuteW.
#if defined(_WIN32)

// windows.h first: shellapi.h needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fmt/format.h>
#include <process.h>

#include <cstdio>

#include "base/browser.h"
#include "base/win32.h"

namespace base::internal {
namespace {

// One argument as the C runtime splits a command line: in double quotes,
// with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

Result<int> RunAndWait(const std::vector<std::string>& argv) {
  std::vector<std::wstring> wide;
  wide.reserve(argv.size());
  for (const std::string& arg : argv) wide.push_back(quoted(win32::Widen(arg)));
  std::vector<const wchar_t*> args;
  for (const std::wstring& arg : wide) args.push_back(arg.c_str());
  args.push_back(nullptr);
  std::fflush(stdout);
  const std::wstring program = win32::Widen(argv[0]);
  const intptr_t status = _wspawnvp(_P_WAIT, program.c_str(), args.data());
  if (status == -1) {
    return Fail(fmt::format("run {}: not found", argv[0]),
                ErrorKind::kNotFound);
  }
  return static_cast<int>(status);
}

Status OpenWithSystem(const std::string& url) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", win32::Widen(url).c_str(), nullptr,
                    nullptr, SW_SHOWNORMAL);
  // Values above 32 mean success.
  if (reinterpret_cast<intptr_t>(result) <= 32) {
    return Fail("no browser found", ErrorKind::kNotFound);
  }
  return {};
}

}  // namespace base::internal

#endif  // defined(_WIN32)
