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

void* FindSymbol(void* library, const char* name) {
  return dlsym(library, name);
}

}  // namespace base

#endif  // !defined(_WIN32)
