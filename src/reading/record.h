// The JSON records of articles and subscriptions, as `gazette ... --json`
// prints them and docs/json.md describes them. Members print in the order
// set here; every record has all its members, null where a value does not
// apply.
#ifndef TIDEWELL_READING_RECORD_H_
#define TIDEWELL_READING_RECORD_H_

#include <string_view>
#include <vector>

#include "fsstore/store.h"
#include "output/json.h"
#include "reading/catalog.h"

namespace reading {

// {id, number (null when archived), state, title, feed, category,
// published_at, read_at (null while unread), url, path}. Times are RFC 3339
// in the article's own offset.
output::Json ArticleRecord(const Item& item);

// The article record followed by {format, body}: the body in the named
// format ("html": the stored body as it is).
output::Json ReadRecord(const Item& item, std::string_view format,
                        std::string_view body);

// A list of article records; [] when empty.
output::Json ArticleRecords(const std::vector<Item>& items);

// {name, url, category, tags ([] when none), folder}: folder is the feed
// folder below the content folder (fsstore::FeedFolder).
output::Json FeedRecord(const fsstore::Feed& feed);

}  // namespace reading

#endif  // TIDEWELL_READING_RECORD_H_
