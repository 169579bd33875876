// The articles of the store as readers address them: with their ids, their
// global numbers while unread, their state and their file. The commands of
// gazette and the MCP server list and find articles through these functions,
// so both show the same ids and numbers.
//
// Every call reads the store afresh, as the listings of fsstore do.
#ifndef TIDEWELL_READING_CATALOG_H_
#define TIDEWELL_READING_CATALOG_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fsstore/store.h"

namespace reading {

enum class State { kUnread, kArchived };

// "unread" or "archived".
std::string_view StateName(State state);

// One article with its handles.
struct Item {
  fsstore::Article article;  // article.file_name is set
  std::string id;            // ArticleID of its feed folder and file name
  int64_t number = 0;        // global number while unread; 0 when archived
  State state = State::kUnread;
  std::string path;  // the file
};

// Which subscriptions a listing walks: those whose category and name equal
// these exactly (byte for byte); an empty text matches every subscription.
struct Filter {
  std::string_view category;
  std::string_view feed;
};

// The unread listing of the subscriptions the filter keeps, in the order of
// fsstore::Store::ListArticles, with ids, paths and global numbers (the
// numbers count every subscription, whatever the filter). Errors: those of
// LoadFeeds.
base::Result<std::vector<Item>> ListUnread(const fsstore::Store& store,
                                           const Filter& filter);

// Unread articles (as ListUnread) followed by the archived articles of the
// same subscriptions: feeds.yaml order, each archive folder by file name. A
// folder shared by two subscriptions is listed once. Errors: those of
// LoadFeeds.
base::Result<std::vector<Item>> ListAll(const fsstore::Store& store,
                                        const Filter& filter);

enum class Listing { kUnread, kWithArchive };
using ArticleTest = std::function<bool(const fsstore::Article&)>;
// Whether the articles a test accepts keep their bodies.
enum class Bodies { kKeep, kDrop };

// The articles of ListUnread (kUnread) or ListAll (kWithArchive) that `keep`
// accepts (all when it is empty), in the same order and with the same
// numbers. `keep` sees each whole article, body included, read one at a
// time; only accepted articles keep their bodies (none with kDrop), so a
// search holds little more than its matches and the front matter of the
// rest. Errors: those of LoadFeeds.
base::Result<std::vector<Item>> ListMatching(const fsstore::Store& store,
                                             const Filter& filter,
                                             Listing listing,
                                             const ArticleTest& keep,
                                             Bodies bodies = Bodies::kKeep);

// The n-th (1-based) article of ListUnread(store, filter) with its body,
// looking at no more folders than it takes to get there; its number is left
// 0 (the global number needs the whole listing). Errors: "index out of
// range: <n> (max: <count>)" when there are fewer; those of LoadFeeds and
// ReadBody.
base::Result<Item> NthUnread(const fsstore::Store& store, const Filter& filter,
                             int64_t n);

// The listings above hold the front matter alone (content empty) unless a
// test needs the body. Reads the body of the article at item.path, replacing
// item.article with the whole file. Errors: those of
// fsstore::Store::ReadArticle.
base::Status ReadBody(const fsstore::Store& store, Item& item);

// The article with this id (in the form IsArticleID accepts), unread or
// archived, among the folders of the current subscriptions. Only the file
// that matches is opened; an unread match gets its global number. Errors:
// "no article with id <id>" (kNotFound); "ambiguous id <id>: <n> articles
// (<path>, ...)" (kInvalid) when files of two folders share the id; those of
// LoadFeeds.
base::Result<Item> Find(const fsstore::Store& store, std::string_view id);

// Find for many ids (canonical, as NormalizeID gives them) at once, with one
// look at each folder for all of them, so a thousand ids cost about what
// one does: the outcome of each, in order. Unread matches have number 0
// (the global numbers take the whole listing). Errors as Find's.
std::vector<base::Result<Item>> FindMany(const fsstore::Store& store,
                                         std::span<const std::string> ids);

}  // namespace reading

#endif  // TIDEWELL_READING_CATALOG_H_
