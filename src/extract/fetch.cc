// Fetching a page to extract.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "extract/extract.h"

namespace extract {

base::Result<Page> FetchPage(const http::Client& client, std::string_view url,
                             std::string_view user_agent) {
  // Holding the client by reference is enough, because the getter is called only before this
  // function returns.
  return FetchPage(
      [&client](const std::string& address, const http::Headers& headers) {
        return client.Get(address, headers);
      },
      url, user_agent);
}

base::Result<Page> FetchPage(const Getter& get, std::string_view url,
                             std::string_view user_agent) {
  base::Result<http::Url> parsed = http::ParseUrl(url);
  // The failed parse is tested first, since the later terms read through `parsed` and need a
  // value.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
      parsed->host.empty()) {
    return base::Fail(
        fmt::format("invalid page address \"{}\": want an http or https "
                    "address",
                    http::RedactUrl(url)),
        base::ErrorKind::kInvalid);
  }
  // Other types are still accepted, at the lowest preference; the Content-Type kept below lets
  // Extract refuse them by name.
  TW_TRY(http::Response response,
         get(std::string(url),
             {{"User-Agent", std::string(user_agent)},
              {"Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1"}}));
  // Only 200 passes, so other 2xx answers such as 204 are errors too.
  if (response.status != 200) {
    const std::string reason = http::StatusText(response.status);
    return base::Fail(
        reason.empty()
            ? fmt::format("http error: {}", response.status)
            : fmt::format("http error: {} {}", response.status, reason));
  }
  Page page;
  page.body = std::move(response.body);
  // Relative links are resolved against this address, so the one that answered is preferred over
  // the one requested.
  page.url = response.url.empty() ? std::string(url) : std::move(response.url);
  // A missing header becomes an empty type, which IsHtmlType accepts.
  page.content_type =
      http::FindHeader(response.headers, "Content-Type").value_or("");
  return page;
}

}  // namespace extract
