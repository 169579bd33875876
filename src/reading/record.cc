#include "reading/record.h"

namespace reading {

output::Json ArticleRecord(const Item& item) {
  const fsstore::Article& a = item.article;
  output::Json number;
  if (item.state == State::kUnread) number = item.number;
  output::Json read_at;
  if (!a.read_at.IsZero()) read_at = a.read_at;
  return output::Json::Object()
      .Set("id", item.id)
      .Set("number", std::move(number))
      .Set("state", StateName(item.state))
      .Set("title", a.title)
      .Set("feed", a.feed)
      .Set("category", a.category)
      .Set("published_at", a.published_at)
      .Set("read_at", std::move(read_at))
      .Set("url", a.url)
      .Set("path", item.path);
}

output::Json ReadRecord(const Item& item, std::string_view format,
                        std::string_view body) {
  return ArticleRecord(item).Set("format", format).Set("body", body);
}

output::Json ArticleRecords(const std::vector<Item>& items) {
  output::Json list = output::Json::Array();
  for (const Item& item : items) list.Push(ArticleRecord(item));
  return list;
}

output::Json FeedRecord(const fsstore::Feed& feed) {
  output::Json tags = output::Json::Array();
  for (const std::string& tag : feed.tags) tags.Push(tag);
  return output::Json::Object()
      .Set("name", feed.name)
      .Set("url", feed.url)
      .Set("category", feed.category)
      .Set("tags", std::move(tags))
      .Set("folder", fsstore::FeedFolder(feed.category, feed.name));
}

}  // namespace reading
