#include "http/curl_api.h"

#include <string>

#ifndef TW_LINK_CURL
#include "base/library.h"
#endif

namespace http {

namespace {

// Each slot of the table and the libcurl function that fills it.
#define TW_CURL_FUNCTIONS(X)           \
  X(global_init, curl_global_init)     \
  X(version_info, curl_version_info)   \
  X(easy_init, curl_easy_init)         \
  X(easy_cleanup, curl_easy_cleanup)   \
  X(easy_reset, curl_easy_reset)       \
  X(easy_setopt, curl_easy_setopt)     \
  X(easy_getinfo, curl_easy_getinfo)   \
  X(easy_perform, curl_easy_perform)   \
  X(easy_strerror, curl_easy_strerror) \
  X(share_init, curl_share_init)       \
  X(share_cleanup, curl_share_cleanup) \
  X(share_setopt, curl_share_setopt)   \
  X(slist_append, curl_slist_append)   \
  X(slist_free_all, curl_slist_free_all)

base::Result<const CurlApi*> load() {
  static CurlApi api;
#ifdef TW_LINK_CURL
  // Linked in (the Windows programs stand alone).
#define TW_CURL_LINK(slot, name) api.slot = &::name;
  TW_CURL_FUNCTIONS(TW_CURL_LINK)
#undef TW_CURL_LINK
#else
  // The run-time name of the library whose headers we build against.
  TW_TRY(void* library, base::OpenLibrary("libcurl.so.4", "libcurl"));
  base::SymbolBinder binder(library);
#define TW_CURL_BIND(slot, name) binder.Bind(api.slot, #name);
  TW_CURL_FUNCTIONS(TW_CURL_BIND)
#undef TW_CURL_BIND
  TW_TRY_STATUS(binder.Check("libcurl"));
#endif
  CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return base::Fail(std::string("load libcurl: ") + api.easy_strerror(code));
  }
  return &api;
}

}  // namespace

base::Result<const CurlApi*> Curl() {
  // Function-local static: loaded once, safely across threads.
  static const base::Result<const CurlApi*> loaded = load();
  return loaded;
}

}  // namespace http
