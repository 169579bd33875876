// Feeds: parsing RSS, Atom and JSON Feed documents, and fetching one.
//
// The parser is forgiving: it reads any encoding the document declares,
// HTML entities in XML, stray "&" and broken nesting, and never fails on a
// bad date (the time is then absent). The format is found from the content,
// never from the Content-Type.
#ifndef TIDEWELL_RSS_FEED_H_
#define TIDEWELL_RSS_FEED_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "http/client.h"

namespace rss {

// The User-Agent every feed request carries.
inline constexpr char kUserAgent[] = "Tidewell/1.0";

enum class FeedType { kRSS, kAtom, kJSON };

struct Item {
  std::string title;
  std::string link;
  std::string content;      // full content (HTML as markup), may be empty
  std::string description;  // summary, may be empty
  // Publication time, else the update time, with the offset the feed gave.
  std::optional<base::Time> published;
};

struct Feed {
  FeedType type = FeedType::kRSS;
  std::string title;
  std::vector<Item> items;  // document order
};

// Parses a feed document. Fails with "Failed to detect feed type" when the
// body is none of the three kinds, and with a parse error for a JSON Feed
// that is not valid JSON.
base::Result<Feed> ParseFeed(std::string_view body);

// Reads a feed date in the forms found in the wild (RFC 822/1123 with named
// zones, Etc/ zone names, "GMT+05:00", two-digit years and missing parts;
// RFC 3339/ISO 8601 with or without fraction or offset, a date alone, or a
// year or year and month alone for the start of that period). nullopt when
// unreadable.
std::optional<base::Time> ParseDate(std::string_view text);

// "http error: 404 Not Found": the error of an answer outside 200-299.
base::Error StatusError(int status);

// GETs `url` with the feed User-Agent and parses the answer. A status
// outside 200-299 fails with "http error: 404 Not Found"; transport errors
// come as the client words them.
base::Result<Feed> FetchFeed(const http::Client& client,
                             const std::string& url);

// A feed parser bound to one client; safe for concurrent use.
class Parser {
 public:
  explicit Parser(std::shared_ptr<const http::Client> client)
      : client_(std::move(client)) {}
  base::Result<Feed> ParseURL(const std::string& url) const {
    return FetchFeed(*client_, url);
  }

 private:
  std::shared_ptr<const http::Client> client_;
};

}  // namespace rss

#endif  // TIDEWELL_RSS_FEED_H_
