#include "reading/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "reading/entities.h"

namespace reading {
namespace {

static_assert(std::is_sorted(std::begin(internal::kEntities),
                             std::end(internal::kEntities),
                             [](const internal::Entity& a,
                                const internal::Entity& b) {
                               return a.name < b.name;
                             }),
              "the entity table is searched by halves");

char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isASCIISpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

bool isASCIIAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Appends a blank unless the text is empty or already ends in one.
void appendBlank(std::string& out, std::size_t start) {
  if (out.size() > start && out.back() != ' ') out.push_back(' ');
}

// How the visible text is case-folded as it is written.
enum class Folding {
  kNone,
  // Unicode simple case folding of every character, as FoldInto.
  kFull,
  // ASCII letters lowered, and the only two other characters whose folds
  // are ASCII (U+017F and U+212A; a test checks every code point) folded;
  // every other byte kept. A text made of ASCII alone is found in this exactly
  // where it is found in the fully folded text, at a fraction of the cost: no
  // other character needs decoding.
  kASCII,
};

void appendCodePoint(std::string& out, std::size_t start, char32_t cp,
                     Folding folding) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = base::utf8::kReplacement;
  }
  if (cp < 0x80 && isASCIISpace(static_cast<char>(cp))) {
    appendBlank(out, start);
  } else if (cp == 0xA0) {
    appendBlank(out, start);  // a no-break space separates words too
  } else {
    base::utf8::Append(
        out, folding == Folding::kNone ? cp : base::utf8::FoldCodePoint(cp));
  }
}

// Appends a run of text without markup, folded.
void appendRun(std::string_view text, Folding folding, std::string& out) {
  switch (folding) {
    case Folding::kNone:
      out.append(text);
      return;
    case Folding::kASCII:
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
          out.push_back(lowerASCII(c));
        } else if (text.substr(i, 2) == "\xC5\xBF") {  // U+017F
          out.push_back('s');
          i += 1;
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A
          out.push_back('k');
          i += 2;
        } else {
          out.push_back(c);
        }
      }
      return;
    case Folding::kFull:
      for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
          out.push_back(lowerASCII(static_cast<char>(b)));
          ++i;
          continue;
        }
        const base::utf8::Decoded d = base::utf8::DecodeAt(text, i);
        if (d.valid) {
          base::utf8::Append(out, base::utf8::FoldCodePoint(d.code_point));
        } else {
          out.push_back(text[i]);
        }
        i += d.length;
      }
      return;
  }
}

// Decodes the character reference at html[pos] ('&'). Returns the length
// consumed, 0 when it is not a reference (the '&' is then literal).
std::size_t decodeReference(std::string_view html, std::size_t pos,
                            std::string& out, std::size_t start,
                            Folding folding) {
  const std::size_t semicolon = html.find(';', pos + 1);
  // The longest names are far below 40 characters.
  if (semicolon == std::string_view::npos || semicolon - pos > 40) return 0;
  const std::string_view name = html.substr(pos + 1, semicolon - pos - 1);
  if (name.empty()) return 0;
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    char32_t cp = 0;
    for (const char c : digits) {
      int value;
      if (c >= '0' && c <= '9') {
        value = c - '0';
      } else if (hex && lowerASCII(c) >= 'a' && lowerASCII(c) <= 'f') {
        value = lowerASCII(c) - 'a' + 10;
      } else {
        return 0;
      }
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(value);
      if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range, no overflow
    }
    appendCodePoint(out, start, cp, folding);
    return semicolon - pos + 1;
  }
  const auto* entity = std::lower_bound(
      std::begin(internal::kEntities), std::end(internal::kEntities), name,
      [](const internal::Entity& e, std::string_view n) { return e.name < n; });
  if (entity == std::end(internal::kEntities) || entity->name != name) return 0;
  appendCodePoint(out, start, entity->code_point, folding);
  return semicolon - pos + 1;
}

// Tags inside running text: they join their neighbours without a blank.
bool isInline(std::string_view name) {
  static constexpr std::string_view kInline[] = {
      "a",   "abbr", "b",    "bdi",   "bdo",  "cite",   "code",   "data",
      "del", "dfn",  "em",   "font",  "i",    "ins",    "kbd",    "mark",
      "q",   "s",    "samp", "small", "span", "strike", "strong", "sub",
      "sup", "time", "tt",   "u",     "var"};
  return std::find(std::begin(kInline), std::end(kInline), name) !=
         std::end(kInline);
}

// Finds "</name" ignoring case from `pos`; npos when absent.
std::size_t findClosing(std::string_view html, std::size_t pos,
                        std::string_view name) {
  while ((pos = html.find("</", pos)) != std::string_view::npos) {
    std::size_t i = 0;
    while (i < name.size() && pos + 2 + i < html.size() &&
           lowerASCII(html[pos + 2 + i]) == name[i]) {
      ++i;
    }
    if (i == name.size()) return pos;
    pos += 2;
  }
  return std::string_view::npos;
}

// The end of the tag that starts at html[pos] ('<'): the position after its
// '>', skipping quoted attribute values; html.size() when unterminated.
std::size_t tagEnd(std::string_view html, std::size_t pos) {
  char quote = 0;
  for (std::size_t i = pos + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only a quote that opens an attribute value (after '=') quotes.
      std::size_t j = i;
      while (j > pos && isASCIISpace(html[j - 1])) --j;
      if (j > pos && html[j - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

// The markup construct that begins at html[pos] ('<'): where it ends and
// whether it reads as a blank. end == pos: the '<' is text.
struct Markup {
  std::size_t end;
  bool blank;
};

Markup markupAt(std::string_view html, std::size_t pos) {
  if (html.substr(pos, 4) == "<!--") {
    const std::size_t close = html.find("-->", pos + 4);
    return {close == std::string_view::npos ? html.size() : close + 3, false};
  }
  const bool closing = pos + 1 < html.size() && html[pos + 1] == '/';
  const std::size_t name_start = pos + (closing ? 2 : 1);
  if (name_start >= html.size() ||
      !(isASCIIAlpha(html[name_start]) || html[name_start] == '!' ||
        html[name_start] == '?')) {
    return {pos, false};
  }
  std::size_t name_end = name_start;
  std::array<char, 16> lowered{};
  while (name_end < html.size() &&
         (isASCIIAlpha(html[name_end]) ||
          (html[name_end] >= '0' && html[name_end] <= '9'))) {
    if (name_end - name_start < lowered.size()) {
      lowered[name_end - name_start] = lowerASCII(html[name_end]);
    }
    ++name_end;
  }
  const std::string_view name(lowered.data(),
                              std::min(name_end - name_start, lowered.size()));
  std::size_t end = tagEnd(html, pos);
  if (!closing && (name == "script" || name == "style")) {
    const std::size_t close = findClosing(html, end, name);
    end = close == std::string_view::npos ? html.size() : tagEnd(html, close);
  }
  return {end, !isInline(name)};
}

void appendVisible(std::string_view html, Folding folding, std::string& out) {
  const std::size_t start = out.size();
  std::size_t pos = 0;
  while (pos < html.size()) {
    // Plain text up to the next markup character, copied in one piece.
    std::size_t next = pos;
    while (next < html.size() && html[next] != '<' && html[next] != '&' &&
           !isASCIISpace(html[next])) {
      ++next;
    }
    appendRun(html.substr(pos, next - pos), folding, out);
    pos = next;
    if (pos >= html.size()) break;
    const char c = html[pos];
    if (isASCIISpace(c)) {
      appendBlank(out, start);
      ++pos;
    } else if (c == '&') {
      const std::size_t used = decodeReference(html, pos, out, start, folding);
      if (used == 0) {
        out.push_back('&');
        ++pos;
      } else {
        pos += used;
      }
    } else {
      // '<': a comment, a tag, or a literal less-than sign.
      const Markup markup = markupAt(html, pos);
      if (markup.end == pos) {
        out.push_back('<');
        ++pos;
      } else {
        if (markup.blank) appendBlank(out, start);
        pos = markup.end;
      }
    }
  }
}

// Finds which stretches of an HTML text are text: outside tags, comments,
// scripts and styles, as appendVisible reads them.
class TextWalker {
 public:
  explicit TextWalker(std::string_view html) : html_(html) {}

  // Whether html[at] is text. Positions must not go back between calls.
  bool InText(std::size_t at) {
    while (at >= end_) {
      start_ = end_ = html_.size() + 1;  // none left: the rest is text
      for (std::size_t from = next_; from < html_.size();) {
        const void* found =
            std::memchr(html_.data() + from, '<', html_.size() - from);
        if (found == nullptr) break;
        const std::size_t lt = static_cast<const char*>(found) - html_.data();
        const Markup markup = markupAt(html_, lt);
        if (markup.end == lt) {
          from = lt + 1;
          continue;
        }
        start_ = lt;
        end_ = next_ = markup.end;
        break;
      }
    }
    return at < start_;
  }

 private:
  std::string_view html_;
  std::size_t start_ = 0;  // the markup found last: [start_, end_)
  std::size_t end_ = 0;
  std::size_t next_ = 0;  // where the next search for markup begins
};

enum class Answer { kNo, kYes, kMaybe };

// Whether an ASCII token (no blank, '<' or '&') is in the visible text of a
// body, answered from its bytes where that is certain, without reading the
// body as text:
// - yes, when the token's bytes (ignoring ASCII case) lie in text: there
//   they are read one for one;
// - no, when they are nowhere in the bytes, the body has no character
//   reference and neither of the two characters that fold into ASCII, and
//   no start of the token stands right before a '<': the visible text can
//   then only hold the token where its bytes are, less any tags and
//   comments, which only a '<' can start.
// Otherwise the body must be read.
class RawBody {
 public:
  void Reset(std::string_view html) {
    html_ = html;
    lowered_.resize(html.size());
    const char* __restrict from = html.data();
    char* __restrict to = lowered_.data();
    for (std::size_t i = 0; i < html.size(); ++i) {
      const char c = from[i];
      to[i] = static_cast<char>(
          c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    }
    plain_ = html.find('&') == std::string_view::npos &&
             html.find("\xC5\xBF") == std::string_view::npos &&
             html.find("\xE2\x84\xAA") == std::string_view::npos;
  }

  Answer Holds(std::string_view token) const {
    const std::string_view lowered = lowered_;
    std::size_t at = lowered.find(token);
    if (at != std::string_view::npos) {
      TextWalker walker(html_);
      for (int tries = 0; tries < 8 && at != std::string_view::npos; ++tries) {
        if (walker.InText(at)) return Answer::kYes;
        at = lowered.find(token, at + 1);
      }
      return Answer::kMaybe;
    }
    if (!plain_) return Answer::kMaybe;
    // A start of the token right before a '<': from each place the token's
    // first byte occurs, the bytes match the token up to a '<' (the token
    // holds none, so the match stops there).
    for (std::size_t p = lowered.find(token[0]); p != std::string_view::npos;
         p = lowered.find(token[0], p + 1)) {
      std::size_t i = 1;
      while (i < token.size() && p + i < lowered.size() &&
             lowered[p + i] == token[i]) {
        ++i;
      }
      if (i < token.size() && p + i < lowered.size() && lowered[p + i] == '<')
        return Answer::kMaybe;
    }
    return Answer::kNo;
  }

 private:
  std::string_view html_;
  std::string lowered_;
  bool plain_ = false;
};

// A word RawBody can answer for, token by token.
bool quickWord(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '<' && c != '&';
  });
}

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

}  // namespace

void AppendVisibleText(std::string_view html, std::string& out) {
  appendVisible(html, Folding::kNone, out);
}

void FoldInto(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  appendRun(text, Folding::kFull, out);
}

std::vector<std::string> SplitQuery(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"\"", "\u201C", "\u201D"};
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  auto finish = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto quote = std::find_if(
        std::begin(kQuotes), std::end(kQuotes),
        [&](std::string_view q) { return text.substr(i).starts_with(q); });
    if (quote != std::end(kQuotes)) {
      finish();
      quoted = !quoted;
      i += quote->size();
      continue;
    }
    if (!quoted && isASCIISpace(text[i])) {
      finish();
    } else {
      word.push_back(text[i]);
    }
    ++i;
  }
  finish();
  return words;
}

base::Result<std::vector<Item>> Search(const fsstore::Store& store,
                                       const Query& query) {
  std::vector<std::string> words;
  std::string visible;
  for (const std::string& word : query.words) {
    visible.clear();
    // A word is read like the text it is matched against: "a  b" and
    // "a&amp;b" mean what they show.
    AppendVisibleText(word, visible);
    if (!visible.empty() && visible.back() == ' ') visible.pop_back();
    if (!visible.empty() && visible.front() == ' ') visible.erase(0, 1);
    if (visible.empty()) continue;
    std::string folded;
    FoldInto(visible, folded);
    words.push_back(std::move(folded));
  }
  if (words.empty()) {
    return base::Fail("no words to search for", base::ErrorKind::kInvalid);
  }

  const Folding folding = std::all_of(words.begin(), words.end(), isASCII)
                              ? Folding::kASCII
                              : Folding::kFull;
  std::vector<std::vector<std::string_view>> tokens;  // of quick words
  for (const std::string& word : words) {
    tokens.emplace_back();
    if (!quickWord(word)) continue;
    for (std::size_t at = 0; at <= word.size();) {
      std::size_t blank = std::min(word.find(' ', at), word.size());
      tokens.back().push_back(std::string_view(word).substr(at, blank - at));
      at = blank + 1;
    }
  }
  std::string title;
  std::string body;
  RawBody raw;
  auto matches = [&](const fsstore::Article& article) {
    title.clear();
    appendVisible(article.title, folding, title);
    raw.Reset(article.content);
    bool body_read = false;
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (title.find(words[w]) != std::string::npos) continue;
      // A word of one token is answered from the bytes when that is
      // certain; any token of a phrase that cannot be there rules it out.
      Answer answer = tokens[w].empty() ? Answer::kMaybe : Answer::kYes;
      for (std::string_view token : tokens[w]) {
        const Answer one = raw.Holds(token);
        if (one == Answer::kNo) return false;
        if (one == Answer::kMaybe || tokens[w].size() > 1)
          answer = Answer::kMaybe;
      }
      if (answer == Answer::kYes) continue;
      if (!body_read) {
        body.clear();
        body.reserve(article.content.size());
        appendVisible(article.content, folding, body);
        body_read = true;
      }
      if (body.find(words[w]) == std::string::npos) return false;
    }
    return true;
  };
  return ListMatching(
      store, query.filter,
      query.include_archive ? Listing::kWithArchive : Listing::kUnread, matches,
      Bodies::kDrop);
}

}  // namespace reading
