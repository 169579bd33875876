// Finding a feed's kind and fetching it.
#include "rss/feed.h"

#include <cctype>

#include "rss/internal.h"

namespace rss {

base::Result<Feed> ParseFeed(std::string_view body) {
  std::string_view rest = body;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty() &&
         std::isspace(static_cast<unsigned char>(rest.front()))) {
    rest.remove_prefix(1);
  }
  if (rest.starts_with("{")) return internal::ParseJSON(rest);
  return internal::ParseXML(body);
}

base::Error StatusError(int status) {
  const std::string reason = http::StatusText(status);
  return base::Error(fmt::format("http error: {}{}{}", status,
                                 reason.empty() ? "" : " ", reason));
}

base::Result<Feed> FetchFeed(const http::Client& client,
                             const std::string& url) {
  TW_TRY(http::Response response,
         client.Get(url, {{"User-Agent", kUserAgent}}));
  if (response.status < 200 || response.status > 299) {
    return std::unexpected(StatusError(response.status));
  }
  return ParseFeed(response.body);
}

}  // namespace rss
