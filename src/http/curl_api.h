// libcurl, loaded on first use.
//
// Most commands never touch the network, and libcurl's own dependencies
// (two TLS stacks, Kerberos, LDAP, SSH, ...) take longer to load and relocate
// than such a command takes to run. The programs therefore do not link it;
// the first request loads it once for the whole process.
#ifndef TIDEWELL_HTTP_CURL_API_H_
#define TIDEWELL_HTTP_CURL_API_H_

#include <curl/curl.h>

#include "base/error.h"

namespace http {

struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_version_info) version_info;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_cleanup) share_cleanup;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The loaded, globally initialised library; the same table on every call.
// Fails ("load libcurl: ...") when the library or a symbol is missing.
base::Result<const CurlApi*> Curl();

}  // namespace http

#endif  // TIDEWELL_HTTP_CURL_API_H_
