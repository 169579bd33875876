// Reading the page, choosing the article and writing it out as HTML.
#include "extract/extract.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "extract/internal.h"
#include "http/client.h"
#include "xmllib/escape.h"
#include "xmllib/libxml2.h"

namespace extract {

namespace {

// A page whose article is shorter is a stub (a script-only shell, a
// paywall's teaser, an error page), not an article; unless that text is
// all the page holds.
constexpr std::size_t kMinArticleChars = 140;
// Floor for that exception: a whole page of 19 characters still counts as no article.
constexpr std::size_t kMinPageChars = 20;
// A first choice shorter than this is tried again with less pruned.
constexpr std::size_t kRetryChars = 500;
// Elements nested deeper in the output are written as their content.
constexpr int kMaxOutputDepth = 64;

// Tests single bytes for ASCII white space. A no-break space is several bytes in UTF-8, so it
// passes as part of a word and is not collapsed.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Changes A to Z and leaves other bytes alone, so the result does not depend on the locale and
// UTF-8 sequences stay intact.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Cuts the parameters and the surrounding white space, so "Text/HTML ; charset=utf-8" gives
// "text/html". Without a semicolon, find returns npos and substr takes the whole string.
std::string mediaType(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && isSpace(type.front())) type.remove_prefix(1);
  while (!type.empty() && isSpace(type.back())) type.remove_suffix(1);
  return lowerAscii(type);
}

// How an element is written: under its own name, as a plain div, or as its children with no tag
// around them.
enum class Output { kKeep, kDivision, kUnwrap };

Output outputOf(std::string_view name) {
  static constexpr std::string_view kKept[] = {
      "a",          "abbr",   "b",     "blockquote", "br",    "caption", "cite",
      "code",       "dd",     "del",   "dfn",        "dl",    "dt",      "em",
      "figcaption", "figure", "h1",    "h2",         "h3",    "h4",      "h5",
      "h6",         "hr",     "i",     "img",        "ins",   "kbd",     "li",
      "mark",       "ol",     "p",     "pre",        "q",     "s",       "samp",
      "small",      "strong", "sub",   "sup",        "table", "tbody",   "td",
      "tfoot",      "th",     "thead", "time",       "tr",    "u",       "ul",
      "var"};
  for (std::string_view k : kKept) {
    if (k == name) return Output::kKeep;
  }
  static constexpr std::string_view kDivisions[] = {
      "div",    "section", "article", "main",    "header",
      "center", "details", "summary", "address", "hgroup"};
  for (std::string_view k : kDivisions) {
    if (k == name) return Output::kDivision;
  }
  // An unlisted element loses its tag but not its content. Content that must not appear has to be
  // marked as dropped in the Selection.
  return Output::kUnwrap;
}

// These have no end tag in HTML, so Write neither descends into them nor closes them.
bool isVoid(std::string_view name) {
  return name == "br" || name == "hr" || name == "img";
}

// A link target resolved against `base`; empty for what a reader cannot
// follow (script, inline data).
std::string resolveUrl(std::string_view base, std::string_view value) {
  while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
  if (value.empty()) return {};
  std::string resolved =
      base.empty() ? std::string(value) : http::ResolveReference(base, value);
  // With no colon find returns npos, and the cap of 12 keeps the slice short while leaving room
  // for "javascript", which has 10 letters. Lower-casing makes "JavaScript:" match too.
  const std::string scheme = lowerAscii(std::string_view(resolved).substr(
      0, std::min<std::size_t>(resolved.find(':'), 12)));
  if (scheme == "javascript" || scheme == "data" || scheme == "vbscript") {
    return {};
  }
  return resolved;
}

// The address of an image: its src, or the lazy loader's copy of it when
// src is missing or a placeholder.
std::string imageSource(const xmlNode* img) {
  std::string src = attribute(img, "src");
  auto placeholder = [](std::string_view s) {
    return s.empty() || s.starts_with("data:") ||
           s.find("blank.gif") != std::string_view::npos ||
           s.find("spacer.gif") != std::string_view::npos;
  };
  // A real src wins; the lazy-loading attributes are consulted when it is empty, inline data or a
  // known blank image.
  if (!placeholder(src)) return src;
  for (const char* name : {"data-src", "data-lazy-src", "data-original",
                           "data-url", "data-hi-res-src"}) {
    std::string value = attribute(img, name);
    if (!placeholder(value)) return value;
  }
  for (const char* name : {"srcset", "data-srcset"}) {
    std::string set = attribute(img, name);
    std::string_view first = set;
    while (!first.empty() && isSpace(first.front())) first.remove_prefix(1);
    // Takes the address of the first candidate, up to a space or comma: "a.jpg 1x, b.jpg 2x" gives
    // "a.jpg".
    first = first.substr(0, std::min(first.find(' '), first.find(',')));
    if (!placeholder(first)) return std::string(first);
  }
  // An empty result makes start() leave the image out.
  return {};
}

// Judges by the declared size alone, as exact strings; an image without width and height
// attributes is not taken for a tracker.
bool isTracker(const xmlNode* img) {
  for (const char* size : {"width", "height"}) {
    const std::string value = attribute(img, size);
    if (value == "0" || value == "1" || value == "1px") return true;
  }
  return false;
}

// Turns selected subtrees into HTML, one Write call per subtree. Output, character count and
// spacing state carry over between calls, so the pieces read as one text. The selection is held by
// reference and the base as a view, so both must outlive the writer.
class HtmlWriter {
 public:
  HtmlWriter(const Selection& selection, std::string_view base)
      : selection_(selection), base_(base) {}

  // Walks the tree in document order with its own stack instead of recursion, so deeply nested
  // markup cannot exhaust the call stack. Dropped elements are passed over with everything below
  // them.
  void Write(const xmlNode* root) {
    struct Open {
      const xmlNode* node;
      std::string_view close;  // empty: unwrapped
    };
    std::vector<Open> open;
    const xmlNode* node = root;
    while (node != nullptr) {
      bool descend = false;
      if (IsText(node)) {
        text(ContentOf(node));
      } else if (IsElement(node) && !dropped(node)) {
        // The stack size serves as the depth. It counts unwrapped ancestors too, since they are
        // pushed with an empty end tag.
        const std::string_view close = start(node, open.size());
        if (!isVoid(nameOf(node)) && node->children != nullptr) {
          open.push_back({node, close});
          if (nameOf(node) == "pre") ++pre_;
          descend = true;
        } else if (!close.empty() && !isVoid(nameOf(node))) {
          // An element without children is not pushed, so its end tag is due at once: an empty
          // cell becomes <td></td>.
          end(close);
        }
      }
      if (descend) {
        node = node->children;
        continue;
      }
      // Climbs until a node has a following sibling, closing each element it leaves. Stopping at
      // root keeps the walk from straying into root's own siblings.
      while (node != root && node->next == nullptr) {
        node = node->parent;
        if (!open.empty() && open.back().node == node) {
          if (nameOf(node) == "pre") --pre_;
          end(open.back().close);
          open.pop_back();
        }
      }
      if (node == root) break;
      node = node->next;
    }
    while (!open.empty()) {
      end(open.back().close);
      open.pop_back();
    }
    out_ += '\n';
  }

  std::string Take() { return std::move(out_); }
  std::size_t chars() const { return chars_; }

 private:
  // A node whose number lies beyond the flags counts as kept.
  bool dropped(const xmlNode* node) const {
    const std::size_t n = NumberOf(node);
    return n < selection_.dropped.size() && selection_.dropped[n] != 0;
  }

  // Whether a division holds one element and no text of its own: a
  // wrapper that adds nothing to the article's shape.
  bool onlyWraps(const xmlNode* node) const {
    int elements = 0;
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
      if (IsText(c)) {
        for (char ch : ContentOf(c)) {
          if (!isSpace(ch)) return false;
        }
      } else if (IsElement(c) && !dropped(c) && ++elements > 1) {
        return false;
      }
    }
    return true;
  }

  // Shrinks each run of white space to one space, across node borders too: "a  " followed by " b"
  // gives "a b" and adds 3 to chars_.
  void text(std::string_view content) {
    // Inside pre, line breaks and indentation carry meaning, so the text is written unchanged
    // apart from escaping.
    if (pre_ > 0) {
      xmllib::AppendEscaped(out_, content, false);
      chars_ += base::utf8::Length(content);
      space_ = false;
      return;
    }
    std::size_t i = 0;
    while (i < content.size()) {
      if (isSpace(content[i])) {
        while (i < content.size() && isSpace(content[i])) ++i;
        if (!space_) {
          out_ += ' ';
          ++chars_;
          space_ = true;
        }
        continue;
      }
      std::size_t word_end = i;
      while (word_end < content.size() && !isSpace(content[word_end])) {
        ++word_end;
      }
      const std::string_view word = content.substr(i, word_end - i);
      xmllib::AppendEscaped(out_, word, false);
      // Counts the word before escaping, so the length of an entity does not inflate the article's
      // size.
      chars_ += base::utf8::Length(word);
      space_ = false;
      i = word_end;
    }
  }

  // This member hides the free function of the same name inside the class, which is why start()
  // spells out html::dom::attribute to read from a node.
  void attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    xmllib::AppendEscaped(out_, value, true);
    out_ += '"';
  }

  // Writes the start tag of `node` and returns its end tag ("" when the
  // element is written as its content only).
  std::string_view start(const xmlNode* node, std::size_t depth) {
    const std::string_view name = nameOf(node);
    Output output = outputOf(name);
    // The depth limit applies to divisions alone; lists, tables and other kept elements hold their
    // tags at any depth, as their structure carries meaning.
    if (output == Output::kDivision &&
        (depth >= kMaxOutputDepth || onlyWraps(node))) {
      output = Output::kUnwrap;
    }
    if (output == Output::kUnwrap) return {};
    if (name == "img") {
      const std::string src = resolveUrl(base_, imageSource(node));
      // Nothing has been written yet, so returning here leaves no trace of the image. Images add
      // nothing to chars_ in either case.
      if (src.empty() || isTracker(node)) return {};
      out_ += "<img";
      attribute("src", src);
      for (const char* a : {"alt", "title", "width", "height"}) {
        if (HasAttribute(node, a)) attribute(a, html::dom::attribute(node, a));
      }
      out_ += '>';
      return {};
    }
    const std::string_view tag = output == Output::kDivision ? "div" : name;
    out_ += '<';
    out_ += tag;
    if (name == "a") {
      const std::string href =
          resolveUrl(base_, html::dom::attribute(node, "href"));
      // A link without a usable target keeps its tag and text but gets no href.
      if (!href.empty()) attribute("href", href);
      if (HasAttribute(node, "title")) {
        attribute("title", html::dom::attribute(node, "title"));
      }
    } else if (name == "td" || name == "th") {
      for (const char* a : {"colspan", "rowspan"}) {
        if (HasAttribute(node, a)) attribute(a, html::dom::attribute(node, a));
      }
    } else if (name == "ol") {
      if (HasAttribute(node, "start")) {
        attribute("start", html::dom::attribute(node, "start"));
      }
    } else if (name == "li") {
      if (HasAttribute(node, "value")) {
        attribute("value", html::dom::attribute(node, "value"));
      }
    } else if (name == "time") {
      if (HasAttribute(node, "datetime")) {
        attribute("datetime", html::dom::attribute(node, "datetime"));
      }
    } else if (name == "abbr") {
      if (HasAttribute(node, "title")) {
        attribute("title", html::dom::attribute(node, "title"));
      }
    } else if (name == "blockquote" || name == "q") {
      const std::string cite =
          resolveUrl(base_, html::dom::attribute(node, "cite"));
      if (!cite.empty()) attribute("cite", cite);
    } else if (name == "pre" || name == "code") {
      // The converter reads a code block's language from its class.
      const std::string classes = html::dom::attribute(node, "class");
      std::string_view rest = classes;
      while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view token = rest.substr(0, end);
        // Writes the first matching class and no other: "hl language-cpp" gives
        // class="language-cpp".
        if (token.starts_with("language-") || token.starts_with("lang-")) {
          attribute("class", token);
          break;
        }
        // Steps over the space as well. The min matters for the last token, where end + 1 would
        // run past the view and remove_prefix would be undefined.
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    }
    out_ += '>';
    if (name == "br") {
      // White space right after a line break is not shown, so it is treated as already written.
      space_ = true;
      return {};
    }
    if (name == "hr") return {};
    return tag;
  }

  // An empty tag stands for an unwrapped element, which has nothing to close.
  void end(std::string_view tag) {
    if (tag.empty()) return;
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }

  const Selection& selection_;
  std::string_view base_;
  std::string out_;
  // Characters of text including collapsed spaces, without markup; Extract compares this with its
  // thresholds.
  std::size_t chars_ = 0;
  // A counter rather than a flag, so leaving an inner pre does not end the outer one's verbatim
  // mode.
  int pre_ = 0;
  // True when a further space would be redundant. It starts true so that the output does not begin
  // with one.
  bool space_ = true;
};

// The article body of JSON-LD, paragraph by paragraph.
std::string htmlOfText(std::string_view text, std::size_t& chars) {
  std::string out;
  chars = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string line = collapseSpace(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    out += "<p>";
    xmllib::AppendEscaped(out, line, false);
    out += "</p>\n";
    // The extra one stands for the break between paragraphs: "One\n\nTwo" gives two paragraphs and
    // a count of 8.
    chars += base::utf8::Length(line) + 1;
  }
  return out;
}

// Returns the first match in document order, root included, or null.
const xmlNode* findElement(const xmlNode* root, std::string_view name) {
  for (xmlNode* node = const_cast<xmlNode*>(root); node != nullptr;
       node = NextNode(node, root, IsElement(node))) {
    if (IsElement(node) && nameOf(node) == name) return node;
  }
  return nullptr;
}

}  // namespace

// Tells an empty attribute from a missing one, which the value alone cannot: alt="" is thus
// carried into the output.
bool HasAttribute(const xmlNode* node, std::string_view name) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (a->name != nullptr && name == reinterpret_cast<const char*>(a->name)) {
      return true;
    }
  }
  return false;
}

// The limit is tested before each node, so the text gathered can exceed max_bytes by the last
// node's content.
std::string TextOf(const xmlNode* root, std::size_t max_bytes) {
  std::string text;
  for (xmlNode* node = const_cast<xmlNode*>(root);
       node != nullptr && text.size() <= max_bytes;) {
    bool descend = false;
    if (IsText(node)) {
      text += ContentOf(node);
    } else if (IsElement(node)) {
      const std::string_view name = nameOf(node);
      descend = name != "script" && name != "style";
      // Keeps the words of neighbouring blocks apart: "<p>One</p><p>Two</p>" reads "One Two", not
      // "OneTwo".
      if (name == "br" || name == "p" || name == "div" || name == "li") {
        text += ' ';
      }
    }
    node = NextNode(node, root, descend);
  }
  return collapseSpace(text);
}

std::string WriteHtml(const Selection& selection, std::string_view base,
                      std::size_t& chars) {
  HtmlWriter writer(selection, base);
  for (const xmlNode* node : selection.nodes) writer.Write(node);
  chars = writer.chars();
  return writer.Take();
}

// A missing type and the generic octet-stream say nothing about the content, so they are let
// through to the parser.
bool IsHtmlType(std::string_view content_type) {
  const std::string type = mediaType(content_type);
  return type.empty() || type == "text/html" ||
         type == "application/xhtml+xml" || type == "application/xml" ||
         type == "text/xml" || type == "application/octet-stream";
}

// Parses the page, tries the selection with ever less pruning, prefers the JSON-LD text if the
// markup yields far less, and then rejects what is too short or mostly links.
base::Result<Article> Extract(std::string_view page, std::string_view url,
                              std::string_view content_type) {
  if (!IsHtmlType(content_type)) {
    return base::Fail("not an HTML page: " + mediaType(content_type),
                      base::ErrorKind::kInvalid);
  }
  TW_TRY(const xmllib::Libxml2Api* xml, xmllib::Libxml2());
  // Bounds all later work. The cut may split a UTF-8 character, which the validity check below
  // then catches.
  page = page.substr(0, kMaxPageBytes);
  std::string charset = DetectCharset(page, content_type);
  // Declared outside the block because page may point into it until parsing is done.
  std::string valid;
  if (charset == "UTF-8") {
    if (page.starts_with("\xEF\xBB\xBF")) page.remove_prefix(3);
    if (!base::utf8::IsValid(page)) {
      valid = base::utf8::ToValid(page);
      page = valid;
    }
  }
  // Captures page by reference and so reads the repaired text. HTML_PARSE_IGNORE_ENC stops a
  // charset declared in the markup from overriding the detected one, and HTML_PARSE_NONET forbids
  // network access. The parser takes its size as an int, hence the clamp.
  auto read = [&](const char* encoding) {
    return xml->htmlReadMemory(
        page.data(),  // NOLINT(bugprone-suspicious-stringview-data-usage)
        static_cast<int>(std::min<std::size_t>(page.size(), INT_MAX)), nullptr,
        encoding,
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
            HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
  };
  htmlDocPtr doc = read(charset.c_str());
  if (doc == nullptr)
    return base::Fail("no article found", base::ErrorKind::kNotFound);
  xmlNode* root = xml->xmlDocGetRootElement(doc);
  if (root == nullptr) {
    xml->xmlFreeDoc(doc);
    return base::Fail("no article found", base::ErrorKind::kNotFound);
  }
  // These fields are used after the document is freed, so they must not point into the tree.
  const Metadata meta = ReadMetadata(root);

  Article article;
  article.url = std::string(url);
  std::string base_url(url);
  if (const xmlNode* base = findElement(root, "base")) {
    const std::string href = attribute(base, "href");
    // The base may itself be relative, so it is resolved against the page's address first.
    if (!href.empty()) base_url = resolveUrl(url, href);
  }

  std::size_t chars = 0;
  std::size_t body_chars = 0;
  std::size_t link_chars = 0;
  std::vector<uint8_t> names;
  for (Pruning pruning :
       {Pruning::kStrict, Pruning::kKeepUnlikely, Pruning::kLoose}) {
    Selection selection = SelectArticle(root, meta.title, pruning, names);
    std::size_t written = 0;
    std::string html = WriteHtml(selection, base_url, written);
    // The longest result wins: with 300, 280 and 900 characters the second is ignored and the
    // third replaces the first. The counts are stored with it because the checks below compare
    // them.
    if (written > chars) {
      article.html = std::move(html);
      chars = written;
      body_chars = selection.body_chars;
      link_chars = selection.link_chars;
      // A byline found by an earlier accepted attempt stays, even when a longer text replaces that
      // attempt's.
      if (article.byline.empty()) article.byline = selection.byline;
    }
    if (chars >= kRetryChars) break;
  }
  xml->xmlFreeDoc(doc);

  // The page's own structured copy of the text, when the markup yields
  // far less of it (a body assembled by script).
  const std::size_t json_chars = base::utf8::Length(meta.json_body);
  // With 1000 characters of JSON text, 400 from the markup are replaced, but 500 are kept.
  if (json_chars >= kMinArticleChars && chars * 2 < json_chars) {
    article.html = htmlOfText(meta.json_body, chars);
    // The replacement is plain text without links, so the old link count must not make it look
    // like a listing.
    link_chars = 0;
  }
  // A short page that is all text (not a teaser with its buttons).
  const bool whole_page = chars >= kMinPageChars && chars + 10 >= body_chars &&
                          link_chars * 4 < chars;
  // Mostly links: a listing or a menu, not an article.
  const bool listing = link_chars * 2 > chars;
  // 60 characters out of a body of 68, 10 of them in links, pass as a whole page. The listing test
  // applies at any length: 300 characters with 160 in links are refused. An empty result fails
  // here too.
  if ((chars < kMinArticleChars && !whole_page) || listing) {
    return base::Fail("no article found", base::ErrorKind::kNotFound);
  }
  article.length = chars;
  article.title = meta.title;
  // The author named in the metadata takes precedence over the one found in the text.
  if (!meta.byline.empty()) article.byline = meta.byline;
  article.published = meta.published;
  article.site = meta.site;
  article.lang = meta.lang;
  return article;
}

}  // namespace extract
