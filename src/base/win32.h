// Helpers of the Windows implementations in src/base (*_windows.cc): UTF-8
// and UTF-16 conversions and Windows error codes as errno values, so that
// messages read as on every other system. Included by those files alone.
#ifndef TIDEWELL_BASE_WIN32_H_
#define TIDEWELL_BASE_WIN32_H_
#if defined(_WIN32)

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace base::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);
// A path for the wide-character file functions: UTF-16 with "\" separators.
std::wstring WidePath(std::string_view path);
// `path` made absolute and normalised (GetFullPathNameW); empty when it
// cannot be.
std::wstring FullPath(const std::wstring& path);
// A path as the rest of the programs use it: UTF-8 with "/" separators.
std::string PortablePath(std::wstring_view path);

// The errno value closest to a Windows error code (EIO when none is).
int ErrnoOf(DWORD code);
// "<op> <path>: <reason>" for GetLastError() or `code`.
Error LastPathError(std::string_view op, std::string_view path,
                    DWORD code = GetLastError());

// Closes a handle on destruction.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const {
    return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace base::win32

#endif  // defined(_WIN32)
#endif  // TIDEWELL_BASE_WIN32_H_
