// Shared libraries opened at run time. Libraries that only some commands
// need (libcurl for the network, libxml2 for feeds that the plain reader
// cannot read) are opened on first use, so that the other commands start
// without loading and relocating them and their dependencies.
#ifndef TIDEWELL_BASE_LIBRARY_H_
#define TIDEWELL_BASE_LIBRARY_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// A library opened by its run-time name ("libcurl.so.4"), never closed.
// `what` names it in errors: "load <what>: <reason>".
Result<void*> OpenLibrary(const char* file, std::string_view what);
// The address of `name` in an open library, or nullptr.
void* FindSymbol(void* library, const char* name);

// Fills function pointers from an open library; the first missing symbol
// is remembered, so a whole table is bound before the one check.
class SymbolBinder {
 public:
  explicit SymbolBinder(void* library) : library_(library) {}

  template <typename F>
  void Bind(F& slot, const char* name) {
    slot = reinterpret_cast<F>(find(name));
  }
  // Ok, or "load <what>: no symbol <name>" for the first one missing.
  Status Check(std::string_view what) const;

 private:
  void* find(const char* name);

  void* library_;
  std::string missing_;
};

}  // namespace base

#endif  // TIDEWELL_BASE_LIBRARY_H_
