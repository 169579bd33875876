// Process services on Windows.
#if defined(_WIN32)

#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/win32.h"

namespace base {
namespace {

using win32::Handle;

bool validPid(int pid) { return pid > 0; }

// The image file of a process, or "" when it cannot be found out.
std::wstring imagePath(HANDLE process) {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
      path.resize(size);
      return path;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() > 32768) {
      return L"";
    }
    path.resize(path.size() * 2);
  }
}

// One argument quoted as CommandLineToArgvW and the C runtime read it back:
// backslashes are literal except before a quote.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE appendHandle(int fd) {
  // Kernel handles fit in 32 bits; AppendFile keeps one in its int.
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

}  // namespace

int CurrentPid() { return static_cast<int>(GetCurrentProcessId()); }

Result<std::string> ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                       static_cast<DWORD>(path.size()));
    if (n == 0) return Fail("get module file name: failed");
    if (n < path.size()) {
      path.resize(n);
      return win32::PortablePath(path);
    }
    path.resize(path.size() * 2);
  }
}

bool ProcessAlive(int pid) {
  if (!validPid(pid)) return false;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                             static_cast<DWORD>(pid)));
  if (!process.valid()) {
    // Another user's process exists but may not be opened.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  DWORD code = 0;
  return GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

namespace {

using QueryProcess = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryProcess queryProcess() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
      GetProcAddress(ntdll, "NtQueryInformationProcess")));
}

// The command line of a process as ntdll gives it
// (ProcessCommandLineInformation, Windows 8.1 and later, with the limited
// query right); nullopt where that is not offered.
std::optional<std::wstring> commandLineByQuery(QueryProcess query,
                                               HANDLE process) {
  constexpr ULONG kProcessCommandLineInformation = 60;
  ULONG size = 0;
  query(process, kProcessCommandLineInformation, nullptr, 0, &size);
  if (size < sizeof(UNICODE_STRING) || size > (1u << 20)) return std::nullopt;
  // UNICODE_STRING and its text, aligned for the structure.
  std::vector<UNICODE_STRING> buffer(size / sizeof(UNICODE_STRING) + 1);
  if (query(process, kProcessCommandLineInformation, buffer.data(),
            static_cast<ULONG>(buffer.size() * sizeof(UNICODE_STRING)),
            &size) < 0) {
    return std::nullopt;
  }
  const UNICODE_STRING& text = buffer.front();
  return std::wstring(text.Buffer, text.Length / sizeof(wchar_t));
}

// The command line read from the process's own parameters (its PEB), where
// the query above is not offered; needs the right to read its memory, which
// a process of the same user grants.
std::optional<std::wstring> commandLineFromPeb(QueryProcess query,
                                               HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG size = 0;
  if (query(process, 0 /* ProcessBasicInformation */, &basic, sizeof basic,
            &size) < 0 ||
      basic.PebBaseAddress == nullptr) {
    return std::nullopt;
  }
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS params{};
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb,
                         &read) ||
      !ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params,
                         &read)) {
    return std::nullopt;
  }
  std::wstring line(params.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!line.empty() &&
      !ReadProcessMemory(process, params.CommandLine.Buffer, line.data(),
                         line.size() * sizeof(wchar_t), &read)) {
    return std::nullopt;
  }
  return line;
}

// The arguments of a process after its program name; nullopt when they
// cannot be read.
std::optional<std::vector<std::string>> argumentsOf(int pid) {
  const QueryProcess query = queryProcess();
  if (query == nullptr) return std::nullopt;
  Handle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE,
                  static_cast<DWORD>(pid)));
  std::optional<std::wstring> line;
  if (process.valid()) {
    line = commandLineByQuery(query, process.get());
    if (!line) line = commandLineFromPeb(query, process.get());
  } else {
    Handle limited(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(pid)));
    if (limited.valid()) line = commandLineByQuery(query, limited.get());
  }
  if (!line) return std::nullopt;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(line->c_str(), &count);
  if (words == nullptr) return std::nullopt;
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(words[i]));
  LocalFree(words);
  return args;
}

}  // namespace

bool RunsSelfWith(int pid, const std::vector<std::string>& leading) {
  if (!validPid(pid)) return false;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                             static_cast<DWORD>(pid)));
  if (!process.valid()) return false;
  Handle self(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                          GetCurrentProcessId()));
  const std::wstring own =
      imagePath(self.valid() ? self.get() : GetCurrentProcess());
  const std::wstring theirs = imagePath(process.get());
  if (own.empty() || theirs.empty()) return false;
  // File names compare without case on Windows.
  if (CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()),
                           theirs.c_str(), static_cast<int>(theirs.size()),
                           TRUE) != CSTR_EQUAL) {
    return false;
  }
  // Where the arguments cannot be read, the executable decides: a live
  // daemon is never taken for a stale one.
  const std::optional<std::vector<std::string>> args = argumentsOf(pid);
  if (!args) return true;
  return args->size() >= leading.size() &&
         std::equal(leading.begin(), leading.end(), args->begin());
}

Result<AppendFile> AppendFile::Open(const std::string& path) {
  HANDLE file =
      CreateFileW(win32::WidePath(path).c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(win32::LastPathError("open", path));
  }
  return AppendFile(static_cast<int>(reinterpret_cast<intptr_t>(file)));
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) CloseHandle(appendHandle(fd_));
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (fd_ != -1) CloseHandle(appendHandle(fd_));
}

Result<int> StartDetached(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::string& work_dir,
                          const AppendFile& output) {
  const std::wstring wide_program = win32::WidePath(program);
  std::wstring line;
  appendQuoted(line, wide_program);
  for (const std::string& arg : args) {
    line += L' ';
    appendQuoted(line, win32::Widen(arg));
  }

  // The child's standard handles: the null device for input, the log for
  // output and errors. Only these are inherited.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle input(CreateFileW(L"NUL", GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr));
  HANDLE raw_log = nullptr;
  if (!input.valid() ||
      !DuplicateHandle(GetCurrentProcess(), appendHandle(output.fd_),
                       GetCurrentProcess(), &raw_log, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(
        Error("start " + program + ": " +
              ErrnoError(win32::ErrnoOf(GetLastError())).message()));
  }
  Handle log(raw_log);

  HANDLE inherited[] = {input.get(), log.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attribute_buffer(size, '\0');
  auto* attributes =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
  const bool listed =
      InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
      UpdateProcThreadAttribute(attributes, 0,
                                PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = log.get();
  startup.StartupInfo.hStdError = log.get();
  startup.lpAttributeList = listed ? attributes : nullptr;

  // No console and a process group of its own: closing the caller's console
  // or its Ctrl+C does not reach the child.
  DWORD flags =
      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  if (listed) flags |= EXTENDED_STARTUPINFO_PRESENT;
  const std::wstring wide_dir = win32::WidePath(work_dir);
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(
      wide_program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
      wide_dir.empty() ? nullptr : wide_dir.c_str(), &startup.StartupInfo,
      &info);
  const DWORD code = GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  if (!started) {
    return std::unexpected(win32::LastPathError("exec", program, code));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(info.dwProcessId);
}

Status Process::Terminate() const {
  Handle process(
      OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid_)));
  // Windows has no termination request that a console-less process could
  // answer: the process ends at once, its exit code 1.
  if (!process.valid() || !TerminateProcess(process.get(), 1)) {
    return std::unexpected(ErrnoError(win32::ErrnoOf(GetLastError())));
  }
  return {};
}

Result<Process> FindProcess(int pid) {
  if (!validPid(pid)) return Failf("process {} not found", pid);
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                             static_cast<DWORD>(pid)));
  if (!process.valid() && GetLastError() != ERROR_ACCESS_DENIED) {
    return Failf("process {} not found", pid);
  }
  return Process(pid);
}

void OnStopRequest(std::function<void()> handler) {
  // Windows runs console control handlers on a thread of their own.
  static std::function<void()> stop;
  stop = std::move(handler);
  SetConsoleCtrlHandler(
      [](DWORD) -> BOOL {
        stop();
        ExitProcess(STATUS_CONTROL_C_EXIT);
      },
      TRUE);
}

int TerminalRows() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return 0;
  }
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return rows > 0 ? rows : 24;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return 0;
  }
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

bool ProgramInPath(const std::string& name) {
  const std::wstring wide = win32::Widen(name);
  wchar_t found[MAX_PATH];
  return SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found,
                     nullptr) != 0;
}

Status RunPager(const std::string& command, std::string_view text) {
  std::fflush(stdout);
  FILE* pipe = _wpopen(win32::Widen(command).c_str(), L"wb");
  if (pipe == nullptr) {
    return std::unexpected(
        Error("run pager " + command + ": " + ErrnoError(errno).message()));
  }
  std::fwrite(text.data(), 1, text.size(), pipe);
  _pclose(pipe);
  return {};
}

}  // namespace base

#endif  // defined(_WIN32)
