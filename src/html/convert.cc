// HTML to text and Markdown: libxml2 parses the body into a tree, and a
// Writer walks it, laying out blocks (blank-line separated), line prefixes
// (quotes, list items) and inline runs with collapsed white space.
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "html/dom.h"
#include "html/html.h"
#include "http/client.h"
#include "xmllib/libxml2.h"

namespace html {
namespace {

enum class Mode { kText, kMarkdown };
enum class Layout { kBlocks, kInline };

// Elements nested deeper than this are written as their flat text: the walk
// recurses, and feeds can nest without limit.
constexpr int kMaxDepth = 200;

bool isHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
         (u >= 'A' && u <= 'Z') || u >= 0x80;
}

std::string_view trimHtmlSpace(std::string_view text) {
  while (!text.empty() && isHtmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isHtmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Markdown's special characters in running text, escaped with a backslash.
// An underscore inside a word (snake_case) cannot start emphasis and stays.
std::string escapeMarkdown(std::string_view word, bool pipes) {
  std::string out;
  out.reserve(word.size() + 4);
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    bool escape = false;
    switch (c) {
      case '\\':
      case '`':
      case '*':
      case '[':
      case ']':
      case '<':
        escape = true;
        break;
      case '_':
        escape = i == 0 || i + 1 == word.size() || !isWordByte(word[i - 1]) ||
                 !isWordByte(word[i + 1]);
        break;
      case '|':
        escape = pipes;
        break;
      default:
        break;
    }
    if (escape) out += '\\';
    out += c;
  }
  return out;
}

// A URL as a Markdown link destination: the characters that would end or
// break it percent-encoded.
std::string markdownDestination(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    switch (c) {
      case ' ':
        out += "%20";
        break;
      case '(':
        out += "%28";
        break;
      case ')':
        out += "%29";
        break;
      case '<':
        out += "%3C";
        break;
      case '>':
        out += "%3E";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A run of backticks longer than any inside `text` (at least `min`).
std::string fenceFor(std::string_view text, std::size_t min) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max(min, longest + 1), '`');
}

using dom::attribute;
using dom::collapseSpace;
using dom::nameOf;

bool isOneOf(std::string_view name,
             std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Content that is never shown to a reader.
bool isHidden(std::string_view name) {
  return isOneOf(
      name, {"script", "style", "head", "title", "template", "svg", "math",
             "canvas", "noembed", "object", "select", "textarea", "button"});
}

// Elements that begin a new line of their own.
bool isBlockLike(std::string_view name) {
  return isOneOf(
      name,
      {"p",       "div",     "section",    "article", "header",     "footer",
       "main",    "nav",     "aside",      "figure",  "figcaption", "address",
       "details", "summary", "center",     "form",    "fieldset",   "legend",
       "dl",      "dt",      "dd",         "ul",      "ol",         "li",
       "table",   "caption", "thead",      "tbody",   "tfoot",      "tr",
       "td",      "th",      "blockquote", "pre",     "hr",         "br",
       "h1",      "h2",      "h3",         "h4",      "h5",         "h6"});
}

bool isText(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

std::string_view contentOf(const xmlNode* node) {
  return node->content == nullptr
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char*>(node->content));
}

enum class Gather { kPreformatted, kFlat };

// The text below `root` without recursion: kPreformatted keeps white space
// and turns <br> into a line break; kFlat puts a blank at block boundaries.
// Hidden elements are skipped.
std::string gatherText(const xmlNode* root, Gather how) {
  std::string out;
  const xmlNode* node = root->children;
  while (node != nullptr) {
    bool descend = false;
    if (isText(node)) {
      out += contentOf(node);
    } else if (node->type == XML_ELEMENT_NODE) {
      const std::string_view name = nameOf(node);
      if (name == "br" && how == Gather::kPreformatted) {
        out += '\n';
      } else if (!isHidden(name)) {
        if (how == Gather::kFlat && isBlockLike(name)) out += ' ';
        descend = node->children != nullptr;
      }
    }
    if (descend) {
      node = node->children;
      continue;
    }
    while (node != root && node->next == nullptr) {
      node = node->parent;
      if (node != root && how == Gather::kFlat && isBlockLike(nameOf(node))) {
        out += ' ';
      }
    }
    if (node == root) break;
    node = node->next;
  }
  return out;
}

// Whether any element below `root` is one of `names` (without recursion).
bool containsElement(const xmlNode* root,
                     std::initializer_list<std::string_view> names) {
  const xmlNode* node = root->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE && isOneOf(nameOf(node), names)) {
      return true;
    }
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != root && node->next == nullptr) node = node->parent;
    if (node == root) break;
    node = node->next;
  }
  return false;
}

// Lays out the output: blocks separated by line breaks or blank lines, a
// stack of line prefixes ("> ", "- " then "  "), and inline text whose
// white space collapses. Breaks and blanks are only requested; they are
// written before the next text, so nothing trails and runs collapse.
class Writer {
 public:
  Writer(Mode mode, Layout layout) : mode_(mode), layout_(layout) {}

  Mode mode() const { return mode_; }
  bool inline_only() const { return layout_ == Layout::kInline; }
  void EscapePipes() { pipes_ = true; }

  // Text from the document.
  void Text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const bool nbsp =
          text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
      if (isHtmlSpace(text[i]) || nbsp) {
        Space();
        i += nbsp ? 2 : 1;
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && !isHtmlSpace(text[end]) &&
             !(text[end] == '\xC2' && end + 1 < text.size() &&
               text[end + 1] == '\xA0')) {
        ++end;
      }
      const std::string_view word = text.substr(i, end - i);
      if (mode_ == Mode::kMarkdown) {
        put(escapeMarkdown(word, pipes_), /*document_text=*/true);
      } else {
        put(word, /*document_text=*/false);
      }
      i = end;
    }
  }

  // Markup already laid out (a link, an emphasised run), as one piece.
  void Raw(std::string_view piece) { put(piece, /*document_text=*/false); }

  void Space() {
    if (started_) {
      pending_space_ = true;
    } else {
      leading_space_ = true;
    }
  }

  // <br>: a line break, two in a row make a blank line.
  void LineBreak() {
    if (inline_only()) return Space();
    if (!started_ || holding_) return;
    pending_breaks_ = std::min(pending_breaks_ + 1, 2);
    hard_break_ = true;
  }

  // Ends the current line (1) or paragraph (2) before the next text.
  void Block(int lines) {
    if (inline_only()) return Space();
    if (!started_ || holding_) return;
    if (lines > pending_breaks_) {
      pending_breaks_ = lines;
      hard_break_ = false;
    }
  }

  // Lines written until PopPrefix begin with these: `first` on the first
  // line, `rest` on every later one. Breaks asked for before the first text
  // under the prefix are those already pending: a list item that opens with
  // a paragraph stays next to the item before it.
  void PushPrefix(std::string first, std::string rest) {
    if (inline_only()) return;
    prefixes_.push_back(Prefix{std::move(first), std::move(rest), false});
    holding_ = true;
  }
  void PopPrefix() {
    if (!inline_only() && !prefixes_.empty()) prefixes_.pop_back();
  }

  // Lines written as they are (after the prefixes), not collapsed.
  void Lines(const std::vector<std::string_view>& lines) {
    if (lines.empty()) return;
    put(lines.front(), /*document_text=*/false);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      out_ += '\n';
      std::string prefix = linePrefix();
      if (lines[i].empty()) {
        while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
      }
      out_ += prefix;
      out_ += lines[i];
    }
  }

  bool leading_space() const { return leading_space_; }
  bool trailing_space() const { return pending_space_; }
  bool empty() const { return out_.empty(); }
  std::string Take() { return std::move(out_); }

 private:
  struct Prefix {
    std::string first;
    std::string rest;
    bool used;
  };

  // Writes one piece, after the breaks or blank that were asked for.
  void put(std::string_view piece, bool document_text) {
    if (piece.empty()) return;
    if (inline_only()) {
      if (started_ && pending_space_) out_ += ' ';
    } else if (started_) {
      if (pending_breaks_ > 0) {
        endLine();
      } else if (pending_space_) {
        out_ += ' ';
      }
    }
    started_ = true;
    holding_ = false;
    pending_space_ = false;
    pending_breaks_ = 0;
    hard_break_ = false;
    if (!inline_only() && line_empty_) {
      out_ += linePrefix();
      line_empty_ = false;
      if (document_text) return appendLineStart(piece);
    }
    out_ += piece;
  }

  void endLine() {
    // A Markdown line break inside a paragraph is two blanks at its end.
    if (mode_ == Mode::kMarkdown && hard_break_ && pending_breaks_ == 1) {
      out_ += "  ";
    }
    out_ += '\n';
    if (pending_breaks_ > 1) {
      out_ += blankPrefix();
      out_ += '\n';
    }
    line_empty_ = true;
  }

  std::string linePrefix() {
    std::string prefix;
    for (Prefix& p : prefixes_) {
      prefix += p.used ? p.rest : p.first;
      p.used = true;
    }
    return prefix;
  }

  // The prefix of a blank line: only levels that have begun (a quote that
  // starts after a paragraph does not open with an empty quoted line).
  std::string blankPrefix() const {
    std::string prefix;
    for (const Prefix& p : prefixes_) {
      if (!p.used) break;
      prefix += p.rest;
    }
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    return prefix;
  }

  // Text that would read as a heading, quote, list item or rule at the
  // start of a Markdown line is escaped ("\\# not a heading", "1\\. x").
  void appendLineStart(std::string_view piece) {
    const char c = piece.front();
    if (c == '#' || c == '>' || c == '-' || c == '+' || c == '=') {
      out_ += '\\';
      out_ += piece;
      return;
    }
    std::size_t digits = 0;
    while (digits < piece.size() && piece[digits] >= '0' &&
           piece[digits] <= '9') {
      ++digits;
    }
    if (digits > 0 && digits + 1 == piece.size() &&
        (piece.back() == '.' || piece.back() == ')')) {
      out_.append(piece.substr(0, digits));
      out_ += '\\';
      out_ += piece.back();
      return;
    }
    out_ += piece;
  }

  Mode mode_;
  Layout layout_;
  bool pipes_ = false;
  std::string out_;
  std::vector<Prefix> prefixes_;
  bool started_ = false;
  bool holding_ = false;  // see PushPrefix
  bool line_empty_ = true;
  bool pending_space_ = false;
  bool leading_space_ = false;
  int pending_breaks_ = 0;
  bool hard_break_ = false;
};

// The elements of HTML 4 and 5, sorted: a "<" before any other word is
// text ("x<y").
bool isKnownTag(std::string_view name) {
  static constexpr std::string_view kTags[] = {
      "a",        "abbr",     "acronym",    "address",    "area",     "article",
      "aside",    "audio",    "b",          "base",       "basefont", "bdi",
      "bdo",      "big",      "blockquote", "body",       "br",       "button",
      "canvas",   "caption",  "center",     "cite",       "code",     "col",
      "colgroup", "data",     "datalist",   "dd",         "del",      "details",
      "dfn",      "dialog",   "dir",        "div",        "dl",       "dt",
      "em",       "embed",    "fieldset",   "figcaption", "figure",   "font",
      "footer",   "form",     "frame",      "frameset",   "h1",       "h2",
      "h3",       "h4",       "h5",         "h6",         "head",     "header",
      "hgroup",   "hr",       "html",       "i",          "iframe",   "img",
      "input",    "ins",      "kbd",        "label",      "legend",   "li",
      "link",     "main",     "map",        "mark",       "menu",     "meta",
      "meter",    "nav",      "noframes",   "noscript",   "object",   "ol",
      "optgroup", "option",   "output",     "p",          "param",    "picture",
      "pre",      "progress", "q",          "rp",         "rt",       "ruby",
      "s",        "samp",     "script",     "section",    "select",   "small",
      "source",   "span",     "strike",     "strong",     "style",    "sub",
      "summary",  "sup",      "svg",        "table",      "tbody",    "td",
      "template", "textarea", "tfoot",      "th",         "thead",    "time",
      "title",    "tr",       "track",      "tt",         "u",        "ul",
      "var",      "video",    "wbr"};
  return std::binary_search(std::begin(kTags), std::end(kTags), name);
}

// A known HTML tag ("<b>", "</em>", "<br/>", "<a href=...>") at text[pos]:
// the position after it (0 when there is none) and whether it breaks the
// text like a block does.
struct Tag {
  std::size_t end = 0;
  bool block = false;
};
Tag tagAt(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < text.size() && text[i] == '/') ++i;
  std::string name;
  while (i < text.size() && name.size() < 16 &&
         ((text[i] >= 'a' && text[i] <= 'z') ||
          (text[i] >= 'A' && text[i] <= 'Z') ||
          (text[i] >= '0' && text[i] <= '9' && !name.empty()))) {
    name += static_cast<char>(text[i] | 0x20);
    ++i;
  }
  if (name.empty() || i >= text.size()) return {};
  if (text[i] != '>' && text[i] != '/' && !isHtmlSpace(text[i])) return {};
  if (!isKnownTag(name)) return {};
  const std::size_t close = text.find('>', i);
  if (close == std::string_view::npos) return {};
  return Tag{close + 1, isBlockLike(name)};
}

// Decodes the character reference at text[pos] ("&amp;", "&#8211;",
// "&#x1F600;") onto `out`: the position after it, or 0 when there is none.
// Named references need libxml2's table; without it (`xml` null) they stay
// as written.
std::size_t appendEntity(const xmllib::Libxml2Api* xml, std::string_view text,
                         std::size_t pos, std::string& out) {
  const std::size_t semicolon = text.find(';', pos + 1);
  if (semicolon == std::string_view::npos || semicolon - pos > 32) return 0;
  const std::string_view body = text.substr(pos + 1, semicolon - pos - 1);
  if (body.empty()) return 0;
  if (body.front() == '#') {
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return 0;
    uint32_t value = 0;
    for (char d : digits) {
      int v = -1;
      if (d >= '0' && d <= '9') v = d - '0';
      if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      if (v < 0) return 0;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    if (value == 0 || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      value = base::utf8::kReplacement;
    }
    base::utf8::Append(out, static_cast<char32_t>(value));
    return semicolon + 1;
  }
  if (xml == nullptr) return 0;
  const std::string name(body);
  const htmlEntityDesc* entity =
      xml->htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
  if (entity == nullptr) return 0;
  base::utf8::Append(out, static_cast<char32_t>(entity->value));
  return semicolon + 1;
}

// Walks the parsed tree into a Writer.
class Renderer {
 public:
  Renderer(Mode mode, std::string_view base_url)
      : mode_(mode), base_url_(base_url) {}

  void Children(const xmlNode* parent, Writer& w, int depth) {
    for (const xmlNode* child = parent->children; child != nullptr;
         child = child->next) {
      Node(child, w, depth + 1);
    }
  }

  void Node(const xmlNode* node, Writer& w, int depth) {
    if (isText(node)) return w.Text(contentOf(node));
    if (node->type != XML_ELEMENT_NODE) return;  // comments and the like
    const std::string_view name = nameOf(node);
    if (isHidden(name)) return;
    if (depth > kMaxDepth) {
      w.Space();
      w.Text(gatherText(node, Gather::kFlat));
      w.Space();
      return;
    }
    const bool markdown = mode_ == Mode::kMarkdown;
    // A division is a paragraph in Markdown, where a single line break
    // would join it to the text before; a line in plain text.
    const int division = markdown ? 2 : 1;

    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' &&
        name[1] <= '6') {
      return heading(node, w, depth, name[1] - '0');
    }
    if (name == "p") {
      w.Block(2);
      Children(node, w, depth);
      return w.Block(2);
    }
    if (name == "br") return w.LineBreak();
    if (name == "hr") {
      w.Block(2);
      w.Raw("---");
      return w.Block(2);
    }
    if (name == "blockquote") {
      w.Block(2);
      w.PushPrefix("> ", "> ");
      Children(node, w, depth);
      w.PopPrefix();
      return w.Block(2);
    }
    if (name == "ul" || name == "ol") return list(node, w, depth);
    if (name == "li") return item(node, w, depth, "- ");
    if (name == "pre") return preformatted(node, w);
    if (name == "table" && !w.inline_only()) return table(node, w, depth);
    if (name == "a") return link(node, w, depth);
    if (name == "img") return image(node, w);
    if (name == "iframe" || name == "embed" || name == "video" ||
        name == "audio") {
      const std::string src = url(attribute(node, "src"));
      if (!src.empty()) {
        w.Space();
        writeLink(w, "", /*bare=*/true, src);
        w.Space();
      }
      return Children(node, w, depth);
    }
    if (name == "code" || name == "kbd" || name == "samp" || name == "tt") {
      return code(node, w);
    }
    if (markdown) {
      if (name == "em" || name == "i" || name == "cite" || name == "dfn" ||
          name == "var") {
        return emphasis(node, w, depth, "*");
      }
      if (name == "strong" || name == "b") {
        return emphasis(node, w, depth, "**");
      }
      if (name == "del" || name == "s" || name == "strike") {
        return emphasis(node, w, depth, "~~");
      }
    }
    if (isBlockLike(name)) {
      w.Block(division);
      Children(node, w, depth);
      return w.Block(division);
    }
    Children(node, w, depth);
  }

 private:
  // An attribute value as a link target: resolved against the article's
  // URL; empty for what a reader cannot follow (a fragment of the page
  // itself, script, inline data).
  std::string url(std::string_view value) const {
    value = trimHtmlSpace(value);
    if (value.empty() || value.front() == '#') return {};
    std::string resolved = http::ResolveReference(base_url_, value);
    std::string scheme;
    for (char c : resolved.substr(0, 12)) {
      if (c == ':') break;
      scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (scheme == "javascript" || scheme == "data" || scheme == "vbscript") {
      return {};
    }
    return resolved;
  }

  // The inline content of `node` laid out alone, for wrapping in markup.
  struct Inline {
    std::string text;
    bool leading_space;
    bool trailing_space;
  };
  Inline inlineOf(const xmlNode* node, int depth, bool pipes) {
    Writer inner(mode_, Layout::kInline);
    if (pipes) inner.EscapePipes();
    Children(node, inner, depth);
    const bool leading = inner.leading_space();
    const bool trailing = inner.trailing_space();
    return Inline{inner.Take(), leading, trailing};
  }

  void heading(const xmlNode* node, Writer& w, int depth, int level) {
    Inline text = inlineOf(node, depth, false);
    w.Block(2);
    if (!text.text.empty()) {
      if (mode_ == Mode::kMarkdown) {
        w.Raw(std::string(static_cast<std::size_t>(level), '#') + " " +
              text.text);
      } else {
        w.Raw(text.text);
      }
    }
    w.Block(2);
  }

  void emphasis(const xmlNode* node, Writer& w, int depth,
                std::string_view mark) {
    Inline text = inlineOf(node, depth, false);
    if (text.leading_space) w.Space();
    if (!text.text.empty()) {
      w.Raw(std::string(mark) + text.text + std::string(mark));
    }
    if (text.trailing_space) w.Space();
  }

  void code(const xmlNode* node, Writer& w) {
    const std::string raw = gatherText(node, Gather::kFlat);
    const std::string text = collapseSpace(raw);
    if (!raw.empty() && isHtmlSpace(raw.front())) w.Space();
    if (!text.empty()) {
      if (mode_ == Mode::kMarkdown) {
        const std::string fence = fenceFor(text, 1);
        // A code span that begins or ends with a backtick needs a blank
        // between it and the fence.
        const bool pad = text.front() == '`' || text.back() == '`';
        w.Raw(fence + (pad ? " " : "") + text + (pad ? " " : "") + fence);
      } else {
        w.Raw(text);
      }
    }
    if (!raw.empty() && isHtmlSpace(raw.back())) w.Space();
  }

  // "text <url>" or "[text](url)"; a link whose text is its address, or
  // has none, is the address alone.
  void writeLink(Writer& w, std::string_view inner, bool bare,
                 const std::string& target) {
    if (mode_ == Mode::kMarkdown) {
      const std::string destination = markdownDestination(target);
      if (bare && target.find(':') != std::string::npos) {
        w.Raw("<" + destination + ">");
      } else if (bare) {
        w.Raw("[" + escapeMarkdown(target, false) + "](" + destination + ")");
      } else {
        w.Raw("[" + std::string(inner) + "](" + destination + ")");
      }
      return;
    }
    if (!bare) {
      w.Raw(inner);
      w.Space();
    }
    w.Raw("<" + target + ">");
  }

  void link(const xmlNode* node, Writer& w, int depth) {
    const std::string href = attribute(node, "href");
    const std::string target = url(href);
    if (target.empty()) return Children(node, w, depth);
    Inline text = inlineOf(node, depth, false);
    const std::string plain = collapseSpace(gatherText(node, Gather::kFlat));
    const bool bare =
        text.text.empty() || plain == trimHtmlSpace(href) || plain == target;
    if (text.leading_space) w.Space();
    writeLink(w, text.text, bare, target);
    if (text.trailing_space) w.Space();
  }

  void image(const xmlNode* node, Writer& w) {
    // One-pixel images are counters for the sender, not pictures.
    for (const char* size : {"width", "height"}) {
      const std::string value(trimHtmlSpace(attribute(node, size)));
      if (value == "0" || value == "1" || value == "1px") return;
    }
    std::string target = url(attribute(node, "src"));
    if (target.empty()) target = url(attribute(node, "data-src"));
    const std::string alt = collapseSpace(attribute(node, "alt"));
    if (target.empty()) return w.Text(alt);
    if (mode_ == Mode::kMarkdown) {
      return w.Raw("![" + escapeMarkdown(alt, false) + "](" +
                   markdownDestination(target) + ")");
    }
    w.Raw(alt.empty() ? "[image]" : "[image: " + alt + "]");
    w.Space();
    w.Raw("<" + target + ">");
  }

  void list(const xmlNode* node, Writer& w, int depth) {
    const bool ordered = nameOf(node) == "ol";
    long number = 1;
    if (ordered) {
      const std::string start = attribute(node, "start");
      if (!start.empty()) number = std::strtol(start.c_str(), nullptr, 10);
      number = std::clamp(number, -999999999L, 999999999L);
    }
    // A list inside an item follows its text on the next line; any other
    // stands apart as a paragraph does.
    const bool nested = nesting_ > 0;
    w.Block(nested ? 1 : 2);
    for (const xmlNode* child = node->children; child != nullptr;
         child = child->next) {
      if (child->type == XML_ELEMENT_NODE && nameOf(child) == "li") {
        std::string marker = "- ";
        if (ordered) {
          const std::string value = attribute(child, "value");
          if (!value.empty()) {
            number = std::clamp(std::strtol(value.c_str(), nullptr, 10),
                                -999999999L, 999999999L);
          }
          marker = std::to_string(number++) + ". ";
        }
        item(child, w, depth + 1, marker);
      } else {
        Node(child, w, depth + 1);
      }
    }
    w.Block(nested ? 1 : 2);
  }

  void item(const xmlNode* node, Writer& w, int depth, std::string marker) {
    w.Block(1);
    std::string rest(marker.size(), ' ');
    w.PushPrefix(std::move(marker), std::move(rest));
    ++nesting_;
    Children(node, w, depth);
    --nesting_;
    w.PopPrefix();
    w.Block(1);
  }

  void preformatted(const xmlNode* node, Writer& w) {
    std::string text = gatherText(node, Gather::kPreformatted);
    if (w.inline_only()) return w.Text(text);
    // Leading and trailing blank lines carry nothing.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (true) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    auto blank = [](std::string_view line) {
      return trimHtmlSpace(line).empty();
    };
    while (!lines.empty() && blank(lines.front())) lines.erase(lines.begin());
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    if (lines.empty()) return;

    w.Block(2);
    if (mode_ == Mode::kMarkdown) {
      const std::string fence = fenceFor(text, 3);
      const std::string open = fence + language(node);
      std::vector<std::string_view> fenced;
      fenced.reserve(lines.size() + 2);
      fenced.push_back(open);
      fenced.insert(fenced.end(), lines.begin(), lines.end());
      fenced.push_back(fence);
      w.Lines(fenced);
    } else {
      std::vector<std::string> indented;
      indented.reserve(lines.size());
      for (std::string_view line : lines) {
        indented.push_back(line.empty() ? std::string()
                                        : "    " + std::string(line));
      }
      w.Lines(std::vector<std::string_view>(indented.begin(), indented.end()));
    }
    w.Block(2);
  }

  // "language-go" or "lang-go" on the <pre> or its <code>: "go".
  static std::string language(const xmlNode* pre) {
    std::vector<const xmlNode*> candidates = {pre};
    for (const xmlNode* child = pre->children; child != nullptr;
         child = child->next) {
      if (child->type == XML_ELEMENT_NODE && nameOf(child) == "code") {
        candidates.push_back(child);
      }
    }
    for (const xmlNode* candidate : candidates) {
      const std::string classes = attribute(candidate, "class");
      std::string_view rest = classes;
      while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        std::string_view token = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        for (std::string_view prefix : {"language-", "lang-"}) {
          if (!token.starts_with(prefix)) continue;
          token.remove_prefix(prefix.size());
          std::string name;
          for (char c : token) {
            if (isWordByte(c) || c == '+' || c == '-' || c == '#') name += c;
          }
          if (!name.empty()) return name;
        }
      }
    }
    return {};
  }

  // A data table becomes one line per row. A table that lays out blocks
  // (paragraphs, lists, other tables in its cells) is read as those blocks.
  void table(const xmlNode* node, Writer& w, int depth) {
    const bool layout =
        containsElement(node, {"table", "p", "div", "ul", "ol", "blockquote",
                               "pre", "h1", "h2", "h3", "h4", "h5", "h6"});
    const int division = mode_ == Mode::kMarkdown ? 2 : 1;
    if (layout) {
      w.Block(division);
      Children(node, w, depth);
      return w.Block(division);
    }
    std::string caption;
    std::vector<std::vector<std::string>> rows;
    auto row = [&](const xmlNode* tr) {
      std::vector<std::string> cells;
      bool any = false;
      for (const xmlNode* cell = tr->children; cell != nullptr;
           cell = cell->next) {
        if (cell->type != XML_ELEMENT_NODE) continue;
        const std::string_view name = nameOf(cell);
        if (name != "td" && name != "th") continue;
        cells.push_back(inlineOf(cell, depth + 2, true).text);
        any = any || !cells.back().empty();
      }
      if (any) rows.push_back(std::move(cells));
    };
    for (const xmlNode* child = node->children; child != nullptr;
         child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      const std::string_view name = nameOf(child);
      if (name == "caption") {
        caption = inlineOf(child, depth + 1, false).text;
      } else if (name == "tr") {
        row(child);
      } else if (name == "thead" || name == "tbody" || name == "tfoot") {
        for (const xmlNode* tr = child->children; tr != nullptr;
             tr = tr->next) {
          if (tr->type == XML_ELEMENT_NODE && nameOf(tr) == "tr") row(tr);
        }
      }
    }
    w.Block(2);
    if (!caption.empty()) {
      w.Raw(caption);
      w.Block(mode_ == Mode::kMarkdown ? 2 : 1);
    }
    std::size_t columns = 0;
    for (const auto& cells : rows) columns = std::max(columns, cells.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<std::string>& cells = rows[r];
      std::string line;
      if (mode_ == Mode::kMarkdown) {
        cells.resize(columns);
        line = "|";
        for (const std::string& cell : cells) line += " " + cell + " |";
      } else {
        while (!cells.empty() && cells.back().empty()) cells.pop_back();
        for (std::size_t c = 0; c < cells.size(); ++c) {
          if (c > 0) line += " | ";
          line += cells[c];
        }
      }
      w.Raw(line);
      w.Block(1);
      if (mode_ == Mode::kMarkdown && r == 0) {
        std::string rule = "|";
        for (std::size_t c = 0; c < columns; ++c) rule += " --- |";
        w.Raw(rule);
        w.Block(1);
      }
    }
    w.Block(2);
  }

  Mode mode_;
  std::string_view base_url_;
  int nesting_ = 0;  // list items around the current node
};

// Whether `text` holds any HTML tag or comment; a body without one is plain
// text, whose line breaks mean what they say.
bool hasTag(std::string_view text) {
  for (std::size_t i = text.find('<'); i != std::string_view::npos;
       i = text.find('<', i + 1)) {
    if (text.substr(i).starts_with("<!--") || tagAt(text, i).end != 0) {
      return true;
    }
  }
  return false;
}

// A plain-text body: its lines kept, blank-line runs as one, blanks within
// a line collapsed.
std::string plainText(std::string_view text, Mode mode) {
  Writer w(mode, Layout::kBlocks);
  int newlines = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trimHtmlSpace(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) {
      ++newlines;
      continue;
    }
    if (newlines > 0) w.Block(2);
    newlines = 0;
    w.Text(line);
    w.LineBreak();
  }
  return w.Take();
}

base::Result<std::string> convert(std::string_view html, Mode mode,
                                  std::string_view base_url) {
  // Article files hold UTF-8; a stray invalid byte must not make libxml2
  // read the whole body as Latin-1.
  std::string text = base::utf8::ToValid(html);
  if (text.size() > static_cast<std::size_t>(INT_MAX)) text.resize(INT_MAX);
  if (trimHtmlSpace(text).empty()) return std::string();
  if (!hasTag(text)) return plainText(text, mode);
  TW_TRY(const xmllib::Libxml2Api* xml, xmllib::Libxml2());
  htmlDocPtr doc = xml->htmlReadMemory(
      text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
          HTML_PARSE_NONET | HTML_PARSE_COMPACT | XML_PARSE_HUGE);
  if (doc == nullptr) return std::string();
  Writer w(mode, Layout::kBlocks);
  Renderer renderer(mode, base_url);
  renderer.Children(reinterpret_cast<const xmlNode*>(doc), w, 0);
  xml->xmlFreeDoc(doc);
  return w.Take();
}

}  // namespace

std::string dom::collapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool nbsp =
        text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
    if (isHtmlSpace(text[i]) || nbsp) {
      if (nbsp) ++i;
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += text[i];
  }
  return out;
}

base::Result<Format> ParseFormat(std::string_view name) {
  if (name == "html") return Format::kHtml;
  if (name == "text") return Format::kText;
  if (name == "markdown") return Format::kMarkdown;
  return base::Fail(
      fmt::format("invalid format \"{}\" (want html, text or markdown)", name),
      base::ErrorKind::kInvalid);
}

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::kText:
      return "text";
    case Format::kMarkdown:
      return "markdown";
    case Format::kHtml:
      break;
  }
  return "html";
}

base::Result<std::string> ToText(std::string_view html,
                                 std::string_view base_url) {
  return convert(html, Mode::kText, base_url);
}

base::Result<std::string> ToMarkdown(std::string_view html,
                                     std::string_view base_url) {
  return convert(html, Mode::kMarkdown, base_url);
}

std::string PlainTitle(std::string_view title) {
  if (title.find_first_of("<&") == std::string_view::npos) {
    return collapseSpace(base::utf8::ToValid(title));
  }
  // Not through the HTML parser: a title is mostly text, and "x<y" in it
  // is a comparison, not a tag. Only the tags HTML knows are dropped.
  base::Result<const xmllib::Libxml2Api*> loaded = xmllib::Libxml2();
  const xmllib::Libxml2Api* xml = loaded ? *loaded : nullptr;
  std::string out;
  out.reserve(title.size());
  std::size_t i = 0;
  while (i < title.size()) {
    const char c = title[i];
    if (c == '<' && title.substr(i).starts_with("<!--")) {
      const std::size_t end = title.find("-->", i + 4);
      if (end != std::string_view::npos) {
        i = end + 3;
        continue;
      }
    }
    if (c == '<') {
      if (const Tag tag = tagAt(title, i); tag.end != 0) {
        if (tag.block) out += ' ';
        i = tag.end;
        continue;
      }
    }
    if (c == '&') {
      if (std::size_t end = appendEntity(xml, title, i, out); end != 0) {
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return collapseSpace(base::utf8::ToValid(out));
}

Cut CutAtWord(std::string_view text, std::size_t max_chars) {
  const std::size_t total = base::utf8::Length(text);
  if (total <= max_chars) return Cut{std::string(text), 0};
  std::string_view kept = base::utf8::CutChars(text, max_chars);
  // Back to the last blank, unless the limit already ends a word or the
  // word is so long that cutting before it would drop most of the text.
  if (!isHtmlSpace(text[kept.size()])) {
    const std::size_t space = kept.find_last_of(" \t\n\r\f");
    if (space != std::string_view::npos && space >= kept.size() / 2) {
      kept = kept.substr(0, space);
    }
  }
  while (!kept.empty() && isHtmlSpace(kept.back())) kept.remove_suffix(1);
  return Cut{std::string(kept), total - base::utf8::Length(kept)};
}

namespace {

// A Markdown line without what quotes and lists put before its block: the
// indentation, "> " and list markers ("- ", "* ", "+ ", "1. ", "1) ").
std::string_view blockContent(std::string_view line) {
  while (true) {
    const std::size_t start = line.size();
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.starts_with('>')) {
      line.remove_prefix(1);
    } else if (line.starts_with("- ") || line.starts_with("* ") ||
               line.starts_with("+ ")) {
      line.remove_prefix(2);
    } else {
      std::size_t digits = 0;
      while (digits < line.size() && digits < 9 && line[digits] >= '0' &&
             line[digits] <= '9') {
        ++digits;
      }
      if (digits > 0 && line.substr(digits).size() >= 2 &&
          (line[digits] == '.' || line[digits] == ')') &&
          line[digits + 1] == ' ') {
        line.remove_prefix(digits + 2);
      }
    }
    if (line.size() == start) return line;
  }
}

// The length of the backtick run a fence line opens with (0: none; a fence
// has at least three).
std::size_t fenceLength(std::string_view content) {
  std::size_t n = 0;
  while (n < content.size() && content[n] == '`') ++n;
  return n >= 3 ? n : 0;
}

// The text up to byte `end`, trailing white space dropped, as a cut before
// `before`.
Cut cutBefore(std::string_view text, std::size_t end, CutBefore before) {
  std::string_view kept = text.substr(0, end);
  while (!kept.empty() && isHtmlSpace(kept.back())) kept.remove_suffix(1);
  return Cut{std::string(kept),
             base::utf8::Length(text) - base::utf8::Length(kept), before};
}

}  // namespace

Cut CutMarkdown(std::string_view text, std::size_t max_chars) {
  if (base::utf8::Length(text) <= max_chars) return Cut{std::string(text), 0};
  // The byte where the limit falls; a block that begins before it and ends
  // after it would be cut inside.
  const std::size_t limit = base::utf8::CutChars(text, max_chars).size();
  std::size_t fence_start = 0;
  std::size_t fence = 0;  // the open fence's length; 0: none open
  for (std::size_t pos = 0; pos < text.size();) {
    if (fence == 0 && pos >= limit) break;
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view content = blockContent(text.substr(pos, end - pos));
    while (!content.empty() && isHtmlSpace(content.back())) {
      content.remove_suffix(1);
    }
    if (fence > 0) {
      const std::size_t run = fenceLength(content);
      if (run >= fence && run == content.size()) {
        if (limit > fence_start && limit < end) {
          return cutBefore(text, fence_start, CutBefore::kCodeBlock);
        }
        fence = 0;
      }
    } else if (const std::size_t run = fenceLength(content); run > 0) {
      fence = run;
      fence_start = pos;
    } else if (content.starts_with('|') && limit > pos && limit < end) {
      return cutBefore(text, pos, CutBefore::kTableRow);
    }
    pos = end + 1;
  }
  // A block left open runs to the end.
  if (fence > 0 && limit > fence_start) {
    return cutBefore(text, fence_start, CutBefore::kCodeBlock);
  }
  return CutAtWord(text, max_chars);
}

std::string OmittedNote(std::size_t omitted, CutBefore before) {
  std::string_view from;
  switch (before) {
    case CutBefore::kNothing:
      break;
    case CutBefore::kTableRow:
      from = ": cut before a table row";
      break;
    case CutBefore::kCodeBlock:
      from = ": cut before a code block";
      break;
  }
  return fmt::format("[\u2026 {} more character{}{}]", omitted,
                     omitted == 1 ? "" : "s", from);
}

base::Result<Body> RenderBody(std::string_view content, Format format,
                              std::string_view base_url,
                              std::size_t max_chars) {
  std::string text;
  switch (format) {
    case Format::kText: {
      TW_TRY(text, ToText(content, base_url));
      break;
    }
    case Format::kMarkdown: {
      TW_TRY(text, ToMarkdown(content, base_url));
      break;
    }
    case Format::kHtml:
      text = std::string(content);
      break;
  }
  if (max_chars == 0) return Body{std::move(text), 0};
  Cut cut = format == Format::kMarkdown ? CutMarkdown(text, max_chars)
                                        : CutAtWord(text, max_chars);
  if (cut.omitted == 0) return Body{std::move(cut.text), 0};
  if (!cut.text.empty()) cut.text += "\n\n";
  cut.text += OmittedNote(cut.omitted, cut.before);
  return Body{std::move(cut.text), cut.omitted, cut.before};
}

}  // namespace html
