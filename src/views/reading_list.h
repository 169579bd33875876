// Reading lists: the articles a view of views.yaml selects from the unread
// listing, and the texts that present them (framed text, numbers, JSON, the
// list of views).
//
// Every selected article keeps its global number, its 1-based position in
// the unread listing, so the numbers printed here are the ones `gazette read`
// takes. The functions only build texts; the command writes them.
#ifndef TIDEWELL_VIEWS_READING_LIST_H_
#define TIDEWELL_VIEWS_READING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "config/views.h"
#include "fsstore/store.h"

namespace views {

// One selected article. `article` points into the listing given to
// filterArticlesByView, which must outlive the selection.
struct ArticleWithIndex {
  const fsstore::Article* article = nullptr;
  int64_t index = 0;  // global number
  std::string id;     // the article id; empty when not known
};

// The positions (0-based) in `listing` (the unread listing, all categories)
// of the articles `view` selects, in listing order: published at or after
// `now` moved back by `days` calendar days on the local clock, category and
// feed equal to one of the view's (ignoring case) when it lists any, and at
// most `limit` per exact category text when `limit` > 0, the first ones of
// the listing kept.
std::vector<std::size_t> SelectByView(
    const std::vector<const fsstore::Article*>& listing,
    const config::ViewDefinition& view, const base::Time& now);

// The articles of `listing` that SelectByView selects, each numbered by its
// 1-based position.
std::vector<ArticleWithIndex> filterArticlesByView(
    const std::vector<fsstore::Article>& listing,
    const config::ViewDefinition& view, const base::Time& now);

// `text` when it has at most `max` bytes; else its first `max` - 3 bytes,
// moved back to the start of a character so no character is split, and
// "...". `max` is at least 3.
std::string truncate(std::string_view text, std::size_t max);

// The global numbers joined by ",", and a line end.
std::string formatIDs(const std::vector<ArticleWithIndex>& selection);
// The indented JSON document {view_name, count, articles}, and a line end;
// each article is {id (the global number), article_id (when known), title,
// feed, category, published_at, url}.
std::string formatJSON(const std::vector<ArticleWithIndex>& selection,
                       const config::ViewDefinition& view);
// The framed text grouped by category (groups in order of first appearance)
// with the quick-read line.
std::string formatText(const std::vector<ArticleWithIndex>& selection,
                       const config::ViewDefinition& view);
// The two lines printed when a view selects nothing, under every output form.
std::string formatEmpty(std::string_view key,
                        const config::ViewDefinition& view);
// The list of views (in key order), or the hint with an example views.yaml
// when there are none.
std::string formatViewList(const config::ViewsConfig& views,
                           std::string_view views_path);

}  // namespace views

#endif  // TIDEWELL_VIEWS_READING_LIST_H_
