// JSON Feed 1.0 and 1.1.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_nesting.h"
#include "rss/internal.h"

namespace rss::internal {

namespace {

std::string text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string();
  return it->get<std::string>();
}

}  // namespace

base::Result<Feed> ParseJSON(std::string_view body) {
  // A nesting bomb would cost gigabytes of values before any error.
  if (base::Status nesting = base::CheckJsonNesting(body); !nesting) {
    if (body.find("jsonfeed.org/version") != std::string_view::npos) {
      return base::WrapFail("parse json feed", nesting.error());
    }
    return base::Fail("Failed to detect feed type");
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& e) {
    // Only a document that claims to be a JSON Feed earns a parse error.
    if (body.find("jsonfeed.org/version") != std::string_view::npos) {
      return base::Failf("parse json feed: {}", base::JsonErrorMessage(e));
    }
    return base::Fail("Failed to detect feed type");
  }
  if (!document.is_object() ||
      text(document, "version").find("jsonfeed.org/version/") ==
          std::string::npos) {
    return base::Fail("Failed to detect feed type");
  }
  Feed feed;
  feed.type = FeedType::kJSON;
  feed.title = text(document, "title");
  auto items = document.find("items");
  if (items == document.end() || !items->is_array()) return feed;
  for (const auto& entry : *items) {
    if (!entry.is_object()) continue;
    Item item;
    item.title = text(entry, "title");
    item.link = text(entry, "url");
    if (item.link.empty()) item.link = text(entry, "external_url");
    item.content = text(entry, "content_html");
    if (item.content.empty()) item.content = text(entry, "content_text");
    item.description = text(entry, "summary");
    item.published = ParseDate(text(entry, "date_published"));
    if (!item.published)
      item.published = ParseDate(text(entry, "date_modified"));
    feed.items.push_back(std::move(item));
  }
  return feed;
}

}  // namespace rss::internal
