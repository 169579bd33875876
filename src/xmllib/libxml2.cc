#include "xmllib/libxml2.h"

#include "xmllib/encodings.h"

#ifndef TW_LINK_LIBXML2
#include "base/library.h"
#endif

namespace xmllib {

namespace {

base::Result<const Libxml2Api*> load() {
  static Libxml2Api api;
#ifdef TW_LINK_LIBXML2
#define TW_LIBXML2_LINK(name) api.name = &::name;
  TW_LIBXML2_FUNCTIONS(TW_LIBXML2_LINK)
#undef TW_LIBXML2_LINK
  api.free_function = &xmlFree;
#else
  // The run-time name of the library whose headers we build against.
  TW_TRY(void* library, base::OpenLibrary("libxml2.so.2", "libxml2"));
  base::SymbolBinder binder(library);
#define TW_LIBXML2_BIND(name) binder.Bind(api.name, #name);
  TW_LIBXML2_FUNCTIONS(TW_LIBXML2_BIND)
#undef TW_LIBXML2_BIND
  binder.Bind(api.free_function, "xmlFree");
  TW_TRY_STATUS(binder.Check("libxml2"));
#endif
  api.xmlInitParser();
  RegisterSystemEncodings();
  return &api;
}

}  // namespace

base::Result<const Libxml2Api*> Libxml2() {
  // Function-local static: loaded once, safely across threads.
  static const base::Result<const Libxml2Api*> loaded = load();
  return loaded;
}

}  // namespace xmllib
