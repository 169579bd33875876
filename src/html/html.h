// Readable article bodies: HTML as feeds deliver it, turned into plain text
// or Markdown for a terminal or an agent, and cut to a length.
//
// The HTML goes through libxml2's forgiving HTML parser, so broken markup
// still yields its text. Headings, paragraphs, line breaks, links, nested
// lists, emphasis, code and preformatted blocks, block quotes, images and
// tables keep their shape; script, style and comments are dropped; entities
// are decoded; links and images are resolved against the article's URL; runs
// of blank lines become one. Text is written the way a reader expects:
//
//   Markdown: ## Heading   *em*  **strong**  `code`  [text](url)  ![alt](src)
//             - item / 1. item (nested by indenting)   > quote
//             | cell | cell |  (a pipe table, header rule after the first row)
//   Text:     text <url>   [image: alt] <src>   - item   > quote
//             cell | cell  (one line per row), preformatted lines indented
//
// Any input gives some text, and nesting deeper than a few hundred levels is
// flattened to its text. libxml2 is loaded at the first HTML body; the only
// failure is that it cannot be ("load libxml2: ...").
//
// Example:
//   TW_TRY(html::Body body, html::RenderBody(article.content,
//                                            html::Format::kText, article.url,
//                                            /*max_chars=*/2000));
//   out << body.text;   // ends with "[… 512 more characters]" when cut
#ifndef TIDEWELL_HTML_HTML_H_
#define TIDEWELL_HTML_HTML_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace html {

enum class Format {
  kHtml,      // the body as stored
  kText,      // plain text
  kMarkdown,  // CommonMark with pipe tables
};

// "html", "text" or "markdown". Otherwise (kind kInvalid): invalid format
// "x" (want html, text or markdown).
base::Result<Format> ParseFormat(std::string_view name);
std::string_view FormatName(Format format);

// The body as plain text or Markdown; `base_url` (the article's URL)
// resolves relative links and may be empty. No leading or trailing blank
// lines; the result is empty for a body without text.
base::Result<std::string> ToText(std::string_view html,
                                 std::string_view base_url = {});
base::Result<std::string> ToMarkdown(std::string_view html,
                                     std::string_view base_url = {});

// A title or other one-line field as plain text: entities decoded, tags
// dropped, white space runs as one blank, trimmed, invalid UTF-8 replaced.
// A text without "<" or "&" keeps its characters; named references stay as
// written when libxml2 cannot be loaded.
std::string PlainTitle(std::string_view title);

// What a Markdown cut was moved back before, so as not to leave it half.
enum class CutBefore { kNothing, kTableRow, kCodeBlock };

// A text cut to at most `max_chars` characters (code points), at the last
// white space before the limit when there is one in its second half, with
// trailing white space dropped. `omitted` counts the characters left out.
struct Cut {
  std::string text;
  std::size_t omitted = 0;
  CutBefore before = CutBefore::kNothing;
};
Cut CutAtWord(std::string_view text, std::size_t max_chars);
// CutAtWord for Markdown, except that a limit inside a table row or a fenced
// code block (in a quote or list too) cuts before that row or the whole
// block, which a half would garble.
Cut CutMarkdown(std::string_view text, std::size_t max_chars);
// The line that says what a cut left out: "[… 512 more characters]", or
// "[… 512 more characters: cut before a code block]" when it was moved back.
std::string OmittedNote(std::size_t omitted,
                        CutBefore before = CutBefore::kNothing);

// An article body in `format` (kHtml: unchanged), cut to `max_chars`
// characters when that is not 0 (Markdown by CutMarkdown). `text` ends with
// a blank line and the OmittedNote when something was left out.
struct Body {
  std::string text;
  std::size_t omitted = 0;
  CutBefore cut_before = CutBefore::kNothing;
};
base::Result<Body> RenderBody(std::string_view content, Format format,
                              std::string_view base_url, std::size_t max_chars);

// A feed that a page announces with <link rel="alternate" type="...">.
struct FeedLink {
  std::string url;    // the href resolved against the page (or its <base>)
  std::string title;  // the link's title, white space collapsed; may be ""
  std::string type;   // "application/rss+xml", lower case, no parameters
  bool operator==(const FeedLink&) const = default;
};

// The feed links of the HTML page `page` fetched from `page_url`, in
// document order, each address once: rel holds "alternate" (any case), the
// type is RSS, Atom, JSON Feed or JSON, and the resolved href is an http or
// https address. `encoding` is the charset the server named; empty lets the
// page's own meta element say. A page that is not HTML gives none. The only
// failure: libxml2 cannot be loaded.
base::Result<std::vector<FeedLink>> FeedLinks(std::string_view page,
                                              std::string_view page_url,
                                              std::string_view encoding = {});

}  // namespace html

#endif  // TIDEWELL_HTML_HTML_H_
