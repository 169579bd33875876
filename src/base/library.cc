#include "base/library.h"

namespace base {

void* SymbolBinder::find(const char* name) {
  void* symbol = FindSymbol(library_, name);
  if (symbol == nullptr && missing_.empty()) missing_ = name;
  return symbol;
}

Status SymbolBinder::Check(std::string_view what) const {
  if (missing_.empty()) return {};
  return Fail("load " + std::string(what) + ": no symbol " + missing_);
}

}  // namespace base
