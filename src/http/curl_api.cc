#include "http/curl_api.h"

#include <dlfcn.h>

#include <string>

namespace http {

namespace {

// The run-time name of the library whose headers we build against.
constexpr const char* kLibrary = "libcurl.so.4";

base::Result<const CurlApi*> load() {
  // Lazy binding, as for a linked library: the few functions used here are
  // checked below; binding all of the dependencies' up front costs more
  // than a short request.
  void* library = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return base::Fail(std::string("load libcurl: ") +
                      (why != nullptr ? why : kLibrary));
  }
  static CurlApi api;
  std::string missing;
  auto bind = [&](auto& slot, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr && missing.empty()) missing = name;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  bind(api.global_init, "curl_global_init");
  bind(api.version_info, "curl_version_info");
  bind(api.easy_init, "curl_easy_init");
  bind(api.easy_cleanup, "curl_easy_cleanup");
  bind(api.easy_reset, "curl_easy_reset");
  bind(api.easy_setopt, "curl_easy_setopt");
  bind(api.easy_getinfo, "curl_easy_getinfo");
  bind(api.easy_perform, "curl_easy_perform");
  bind(api.easy_strerror, "curl_easy_strerror");
  bind(api.share_init, "curl_share_init");
  bind(api.share_cleanup, "curl_share_cleanup");
  bind(api.share_setopt, "curl_share_setopt");
  bind(api.slist_append, "curl_slist_append");
  bind(api.slist_free_all, "curl_slist_free_all");
  if (!missing.empty()) {
    return base::Fail("load libcurl: no symbol " + missing);
  }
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
