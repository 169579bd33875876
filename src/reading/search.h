// Searching the articles' titles and bodies for words, ignoring case.
//
// A body is searched as the text a reader sees: tags dropped (a block tag
// counts as a blank), comments and the content of script and style dropped,
// character references decoded, runs of white space read as one blank.
// Titles are read the same way. Each word of a query is a text matched
// anywhere (a word "web" also finds "webs"; a word with a blank in it finds
// that phrase); an article matches when every word occurs in its title or
// its body, under Unicode simple case folding.
#ifndef TIDEWELL_READING_SEARCH_H_
#define TIDEWELL_READING_SEARCH_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fsstore/store.h"
#include "reading/catalog.h"

namespace reading {

struct Query {
  std::vector<std::string> words;
  bool include_archive = false;  // also the archived articles
  Filter filter;                 // the subscriptions searched
};

// The words of a query typed as one text (an agent's search): split at
// white space, except that a part in double quotes ("...", or typographic
// quotes) is one word, its phrase. A quote ends the word before it; an
// unclosed quote runs to the end; empty quotes give no word.
std::vector<std::string> SplitQuery(std::string_view text);

// The matching articles, front matter alone (content empty): unread ones in
// listing order (with their global numbers), then, with include_archive,
// archived ones as ListAll orders them. Errors: "no words to search for"
// (kInvalid) when every word is blank; those of LoadFeeds.
base::Result<std::vector<Item>> Search(const fsstore::Store& store,
                                       const Query& query);

// The visible text of an HTML fragment, as searched (see above), appended
// to `out` with white space runs as single blanks.
void AppendVisibleText(std::string_view html, std::string& out);

// Case-folds `text` (Unicode simple case folding) into `out`, replacing it.
void FoldInto(std::string_view text, std::string& out);

}  // namespace reading

#endif  // TIDEWELL_READING_SEARCH_H_
