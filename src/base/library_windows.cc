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

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace base

#endif  // defined(_WIN32)
