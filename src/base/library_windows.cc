// Libraries opened at run time on Windows (the programs link theirs in, so
// this serves any other use of the interface).
#if defined(_WIN32)

#include <windows.h>

#include "base/library.h"
#include "base/win32.h"

namespace base {

Result<void*> OpenLibrary(const char* file, std::string_view what) {
  HMODULE library = LoadLibraryW(win32::Widen(file).c_str());
  if (library == nullptr) {
    return Fail("load " + std::string(what) + ": " +
                ErrnoError(win32::ErrnoOf(GetLastError())).message());
  }
  return reinterpret_cast<void*>(library);
}

void* SymbolBinder::find(const char* name) {
  void* symbol = reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library_), name));
  if (symbol == nullptr && missing_.empty()) missing_ = name;
  return symbol;
}

Status SymbolBinder::Check(std::string_view what) const {
  if (missing_.empty()) return {};
  return Fail("load " + std::string(what) + ": no symbol " + missing_);
}

}  // namespace base

#endif  // defined(_WIN32)
