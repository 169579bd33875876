#include "http/curl_api.h"

#include <string>

#include "base/library.h"

namespace http {

namespace {

// The run-time name of the library whose headers we build against.
constexpr const char* kLibrary = "libcurl.so.4";

base::Result<const CurlApi*> load() {
  TW_TRY(void* library, base::OpenLibrary(kLibrary, "libcurl"));
  static CurlApi api;
  base::SymbolBinder binder(library);
  binder.Bind(api.global_init, "curl_global_init");
  binder.Bind(api.version_info, "curl_version_info");
  binder.Bind(api.easy_init, "curl_easy_init");
  binder.Bind(api.easy_cleanup, "curl_easy_cleanup");
  binder.Bind(api.easy_reset, "curl_easy_reset");
  binder.Bind(api.easy_setopt, "curl_easy_setopt");
  binder.Bind(api.easy_getinfo, "curl_easy_getinfo");
  binder.Bind(api.easy_perform, "curl_easy_perform");
  binder.Bind(api.easy_strerror, "curl_easy_strerror");
  binder.Bind(api.share_init, "curl_share_init");
  binder.Bind(api.share_cleanup, "curl_share_cleanup");
  binder.Bind(api.share_setopt, "curl_share_setopt");
  binder.Bind(api.slist_append, "curl_slist_append");
  binder.Bind(api.slist_free_all, "curl_slist_free_all");
  TW_TRY_STATUS(binder.Check("libcurl"));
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
