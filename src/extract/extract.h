// The article of a web page: its main content as clean HTML, with the
// facts the page states about it (title, byline, date, site, language).
//
// The page goes through libxml2's forgiving HTML parser. Paragraph-like
// elements are scored for their text (length, commas) and the score flows
// to their ancestors; class and id names that mark content or clutter,
// and the share of text in links, weigh in. The best container and those
// of its siblings that read like part of it make the article; structured
// data (itemprop="articleBody", a lone <article>, JSON-LD articleBody)
// counts as a strong hint. Inside the article, clutter is dropped
// (scripts, forms, navigation, share bars, related-link lists, cookie
// notices, comments) and links and images are resolved against the page's
// address (or its <base>).
//
// The encoding comes from a byte order mark, then the Content-Type's
// charset, then the page's <meta> declaration; a page that declares a
// legacy charset but is valid UTF-8 is read as UTF-8, and one that
// declares UTF-8 (or nothing) over bytes that form no UTF-8 character as
// windows-1252. Pages larger than kMaxPageBytes are
// read that far; nesting of any depth is walked without recursion.
//
// Example:
//   TW_TRY(extract::Article article,
//          extract::Extract(response.body, response.url, content_type));
//   TW_TRY(std::string text, html::ToText(article.html, article.url));
#ifndef TIDEWELL_EXTRACT_EXTRACT_H_
#define TIDEWELL_EXTRACT_EXTRACT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/client.h"

namespace extract {

// What is parsed of a page at most; an article is far shorter.
inline constexpr std::size_t kMaxPageBytes = std::size_t{4} << 20;

struct Article {
  std::string url;         // the address links were resolved against
  std::string title;       // plain text; may be empty
  std::string byline;      // the author(s) as the page names them; may be ""
  std::string published;   // the date as the page states it; may be empty
  std::string site;        // the site's name; may be empty
  std::string lang;        // "en", "de-CH" as the page declares; may be empty
  std::string html;        // the article's own elements, UTF-8
  std::size_t length = 0;  // characters of the article's text
};

// Whether a Content-Type names a page this module reads: HTML, XHTML, or
// none at all (a local file, a server that did not say).
bool IsHtmlType(std::string_view content_type);

// The article of the page `page` found at `url` (an absolute address, or
// empty: links stay as written), with the Content-Type it came with (may
// be empty). Errors: a type that is not HTML, kInvalid ("not an HTML page:
// image/png"); a page without an article (a script-only shell, a paywall
// stub, a listing), kNotFound ("no article found"); libxml2 that cannot be
// loaded ("load libxml2: ...").
base::Result<Article> Extract(std::string_view page, std::string_view url,
                              std::string_view content_type = {});

// A page as fetched: its bytes, the address that answered (after
// redirects) and its Content-Type.
struct Page {
  std::string body;
  std::string url;
  std::string content_type;
};

// GETs the http or https address `url` with `client` (its proxy rule, time
// limit, body cap and redirects) and `user_agent`. Errors: another scheme
// or no host, kInvalid ("invalid page address \"ftp://x\": want an http or
// https address"); an answer other than 200 ("http error: 404 Not Found");
// the client's own.
base::Result<Page> FetchPage(const http::Client& client, std::string_view url,
                             std::string_view user_agent);

// Sends one GET: a client's, or one that adds a caller's limits (a time
// budget, a per-host share) around it.
using Getter = std::function<base::Result<http::Response>(
    const std::string& url, const http::Headers& headers)>;

// The same through `get`.
base::Result<Page> FetchPage(const Getter& get, std::string_view url,
                             std::string_view user_agent);

// The charset the page is read in: "UTF-8", "windows-1252", "Shift_JIS",
// ... from the rules above.
std::string DetectCharset(std::string_view page, std::string_view content_type);

}  // namespace extract

#endif  // TIDEWELL_EXTRACT_EXTRACT_H_
