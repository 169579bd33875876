// Shared libraries on Linux and other POSIX systems.
#if !defined(_WIN32)

#include <dlfcn.h>

#include "base/library.h"

namespace base {

Result<void*> OpenLibrary(const char* file, std::string_view what) {
  // Lazy binding, as for a linked library: binding all of a library's
  // dependencies up front costs more than most commands take to run.
  void* library = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return Fail("load " + std::string(what) + ": " +
                (why != nullptr ? why : file));
  }
  return library;
}

void* SymbolBinder::find(const char* name) {
  void* symbol = dlsym(library_, name);
  if (symbol == nullptr && missing_.empty()) missing_ = name;
  return symbol;
}

Status SymbolBinder::Check(std::string_view what) const {
  if (missing_.empty()) return {};
  return Fail("load " + std::string(what) + ": no symbol " + missing_);
}

}  // namespace base

#endif  // !defined(_WIN32)
