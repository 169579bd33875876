// RSS (0.9x, 1.0, 2.0) and Atom (0.3, 1.0) through libxml2's SAX parser in
// recover mode: streaming keeps memory near the size of the result, and
// recover mode keeps whatever a broken document still holds.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "rss/internal.h"
#include "rss/plain_xml.h"
#include "xmllib/escape.h"
#include "xmllib/libxml2.h"

namespace rss::internal {

namespace {

// ---------------------------------------------------------------------------
// Preparing the bytes

// ASCII classes without the C library's locale lookups: this runs for
// every reference in a document.
bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiHex(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isNameStart(char c) { return isAsciiAlpha(c) || c == '_' || c == ':'; }
bool isNameChar(char c) {
  return isNameStart(c) || isAsciiDigit(c) || c == '-' || c == '.';
}

// UTF-16 (either order) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  auto unit = [&](size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(in[i]),
         b = static_cast<unsigned char>(in[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < in.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        c = base::utf8::kReplacement;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = base::utf8::kReplacement;
    }
    base::utf8::Append(out, c);
  }
  return out;
}

// The length of "&lt;", "&gt;", "&amp;", "&quot;" or "&apos;" at the start
// of `text`, or 0.
size_t commonReference(std::string_view text) {
  if (text.size() < 4) return 0;
  switch (text[1]) {
    case 'l':
    case 'g':
      return text[2] == 't' && text[3] == ';' ? 4 : 0;
    case 'a':
      if (text.starts_with("&amp;")) return 5;
      return text.starts_with("&apos;") ? 6 : 0;
    case 'q':
      return text.starts_with("&quot;") ? 6 : 0;
    default:
      return 0;
  }
}

// The length of a valid reference at text[pos] == '&' that the XML parser
// takes as it is, or 0.
size_t keptReference(std::string_view text, size_t pos,
                     std::string* replacement) {
  size_t i = pos + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    size_t start = i;
    while (i < text.size() &&
           (hex ? isAsciiHex(text[i]) : isAsciiDigit(text[i]))) {
      ++i;
    }
    if (i > start && i < text.size() && text[i] == ';' && i - start <= 8)
      return i + 1 - pos;
    return 0;
  }
  if (i >= text.size() || !isNameStart(text[i])) return 0;
  size_t start = i;
  while (i < text.size() && isNameChar(text[i]) && i - start < 40) ++i;
  if (i >= text.size() || text[i] != ';') return 0;
  std::string_view name = text.substr(start, i - start);
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" ||
      name == "apos") {
    return i + 1 - pos;
  }
  // The HTML entity table is libxml2's: a named entity other than the five
  // of XML loads it.
  base::Result<const xmllib::Libxml2Api*> xml = xmllib::Libxml2();
  if (!xml) return 0;
  std::string key(name);
  const htmlEntityDesc* entity =
      (*xml)->htmlEntityLookup(reinterpret_cast<const xmlChar*>(key.c_str()));
  if (entity == nullptr) return 0;
  *replacement = "&#" + std::to_string(entity->value) + ";";
  return i + 1 - pos;
}

// Where the markup construct at text[pos] == '<' that must be copied
// untouched ends, or pos + 1 for an ordinary tag.
size_t skipMarkup(std::string_view text, size_t pos) {
  auto past = [&](std::string_view end) {
    size_t found = text.find(end, pos);
    return found == std::string_view::npos ? text.size() : found + end.size();
  };
  std::string_view rest = text.substr(pos);
  if (rest.starts_with("<![CDATA[")) return past("]]>");
  if (rest.starts_with("<!--")) return past("-->");
  if (rest.starts_with("<?")) return past("?>");
  if (rest.starts_with("<!")) {
    // A document type declaration, perhaps with an internal subset.
    size_t close = text.find('>', pos);
    size_t open = text.find('[', pos);
    if (open != std::string_view::npos &&
        (close == std::string_view::npos || open < close)) {
      // The subset ends at "]", blanks, ">".
      for (size_t end = text.find(']', open); end != std::string_view::npos;
           end = text.find(']', end + 1)) {
        size_t after = end + 1;
        while (after < text.size() &&
               (text[after] == ' ' || text[after] == '\t' ||
                text[after] == '\n' || text[after] == '\r')) {
          ++after;
        }
        if (after < text.size() && text[after] == '>') return after + 1;
      }
      return text.size();
    }
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  return pos + 1;
}

}  // namespace

size_t RewrittenReference(std::string_view text, std::string* replacement) {
  replacement->clear();
  if (commonReference(text) > 0) return 0;
  size_t length = keptReference(text, 0, replacement);
  if (length > 0) return replacement->empty() ? 0 : length;
  *replacement = "&amp;";  // a stray ampersand
  return 1;
}

namespace {

// The document as UTF-8 from its first "<": a UTF-8 byte order mark and
// anything before the first "<" dropped, UTF-16 turned into UTF-8 (without
// the declaration that names UTF-16). The result views `body` or `storage`.
std::string_view decodeXML(std::string_view body, std::string& storage) {
  if (body.size() >= 2) {
    auto b0 = static_cast<unsigned char>(body[0]),
         b1 = static_cast<unsigned char>(body[1]);
    bool le = (b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0);
    bool be = (b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == '<');
    if (le || be) {
      bool bom = b0 == 0xFF || b0 == 0xFE;
      storage = utf16ToUtf8(body.substr(bom ? 2 : 0), be);
      // The declaration still names UTF-16; the text is UTF-8 now.
      if (storage.starts_with("<?xml")) {
        size_t end = storage.find("?>");
        storage.erase(0, end == std::string::npos ? storage.size() : end + 2);
      }
      body = storage;
    }
  }
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  size_t first = body.find('<');
  body.remove_prefix(first == std::string_view::npos ? body.size() : first);
  return body;
}

}  // namespace

std::string_view PrepareXML(std::string_view body, std::string& storage) {
  std::string transcoded;
  body = decodeXML(body, transcoded);

  // Copy lazily: most feeds need no change at all.
  std::string out;
  bool changed = false;
  size_t copied = 0;
  size_t pos = 0;
  const char* found = nullptr;           // the next "&" at or after pos, cached
  size_t next_bang = 0, next_query = 0;  // likewise "<!" and "<?"
  std::string replacement;
  while (pos < body.size()) {
    if (found == nullptr || found < body.data() + pos) {
      found = static_cast<const char*>(
          std::memchr(body.data() + pos, '&', body.size() - pos));
      if (found == nullptr) found = body.data() + body.size();
    }
    if (found == body.data() + body.size()) {
      // No ampersand left; markup sections no longer matter.
      break;
    }
    size_t limit = static_cast<size_t>(found - body.data());
    // Only "<!" and "<?" constructs hide ampersands from the parser; the
    // next of each is cached like the next "&".
    if (next_bang != std::string_view::npos && next_bang < pos) {
      next_bang = body.find("<!", pos);
    }
    if (next_query != std::string_view::npos && next_query < pos) {
      next_query = body.find("<?", pos);
    }
    size_t markup = std::min(next_bang, next_query);
    if (markup < limit) {
      pos = skipMarkup(body, markup);
      continue;
    }
    size_t at = limit;
    size_t length = RewrittenReference(body.substr(at), &replacement);
    if (length == 0) {
      pos = at + 1;  // kept as written; it holds no other "&"
      continue;
    }
    if (!changed) {
      out.reserve(body.size() + body.size() / 16);
      changed = true;
    }
    out.append(body.substr(copied, at - copied));
    out += replacement;
    pos = at + length;
    copied = pos;
  }
  // Transcoded text must be kept: `transcoded` ends here.
  if (!changed && transcoded.empty()) return body;
  out.append(body.substr(copied));
  storage = std::move(out);
  return storage;
}

namespace {

// ---------------------------------------------------------------------------
// Reading the document

enum class Ns { kNone, kRSS, kAtom, kDC, kDCTerms, kContent, kRDF, kOther };

enum Slot {
  kTitle,
  kLink,
  kGuid,
  kDescription,
  kContentEncoded,
  kAtomContent,
  kSummary,
  kDCTitle,
  kDCDescription,
  kPubDate,
  kDCDate,
  kPublished,
  kIssued,
  kDCIssued,
  kCreated,
  kUpdated,
  kModified,
  kDCModified,
  kSlotCount,
  kNoSlot = kSlotCount,
};

std::string_view view(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text))
              : std::string_view();
}

Ns namespaceOf(const xmlChar* uri_text, const xmlChar* prefix_text) {
  std::string_view uri = view(uri_text);
  if (uri.empty()) {
    // An undeclared prefix: go by the usual names.
    std::string_view prefix = view(prefix_text);
    if (prefix.empty()) return Ns::kNone;
    if (prefix == "dc") return Ns::kDC;
    if (prefix == "dcterms") return Ns::kDCTerms;
    if (prefix == "content") return Ns::kContent;
    if (prefix == "atom") return Ns::kAtom;
    if (prefix == "rdf") return Ns::kRDF;
    return Ns::kOther;
  }
  while (!uri.empty() && (uri.back() == '/' || uri.back() == '#'))
    uri.remove_suffix(1);
  if (uri == "http://www.w3.org/2005/Atom" || uri == "http://purl.org/atom/ns")
    return Ns::kAtom;
  if (uri == "http://purl.org/dc/elements/1.1" ||
      uri == "http://purl.org/dc/elements/1.0") {
    return Ns::kDC;
  }
  if (uri == "http://purl.org/dc/terms") return Ns::kDCTerms;
  if (uri == "http://purl.org/rss/1.0/modules/content") return Ns::kContent;
  if (uri == "http://www.w3.org/1999/02/22-rdf-syntax-ns") return Ns::kRDF;
  if (uri == "http://purl.org/rss/1.0" ||
      uri == "http://my.netscape.com/rdf/simple/0.9" ||
      uri == "http://backend.userland.com/rss2" ||
      uri == "http://backend.userland.com/rss" ||
      uri == "http://blogs.law.harvard.edu/tech/rss") {
    return Ns::kRSS;
  }
  return Ns::kOther;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool isVoidElement(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kVoid = {
      "area",  "base", "br",   "col",   "embed",  "hr",    "img",
      "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

std::string decodeBase64(std::string_view text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+' || c == '-')
      v = 62;
    else if (c == '/' || c == '_')
      v = 63;
    else
      continue;
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// Whether `text` is a whole base64 text: the alphabet (standard or URL-safe)
// and white space, at most two '=' at the end, and no single character
// left over.
bool isBase64(std::string_view text) {
  size_t digits = 0;
  size_t padding = 0;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                       c == '-' || c == '_';
    if (!digit || padding > 0) return false;
    ++digits;
  }
  return padding <= 2 && digits % 4 != 1 &&
         (padding == 0 || (digits + padding) % 4 == 0);
}

// Atom 1.0 content whose type is a media type that is neither text nor XML
// carries base64 (RFC 4287, 4.1.3.3).
bool isBase64Type(std::string_view type) {
  type = type.substr(0, std::min(type.find(';'), type.size()));
  std::string lower(trim(type));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (lower.empty() || lower == "text" || lower == "html" || lower == "xhtml") {
    return false;
  }
  return !lower.starts_with("text/") && !lower.ends_with("+xml") &&
         !lower.ends_with("/xml");
}

// An attribute's value from libxml2's five-pointer record. Without entity
// replacement libxml2 hands an escaped "&" over as "&#38;"; every "&" in a
// value is such a reference.
std::string attributeValue(const xmlChar** a) {
  std::string_view raw(reinterpret_cast<const char*>(a[3]),
                       static_cast<size_t>(a[4] - a[3]));
  std::string value;
  value.reserve(raw.size());
  for (size_t at; (at = raw.find("&#38;")) != std::string_view::npos;) {
    value.append(raw.substr(0, at + 1));
    raw.remove_prefix(at + 5);
  }
  value.append(raw);
  return value;
}

struct Attributes {
  const xmlChar** data;
  int count;
  std::optional<std::string> Get(std::string_view name) const {
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = data + static_cast<std::ptrdiff_t>(i) * 5;
      if (view(a[0]) == name) return attributeValue(a);
    }
    return std::nullopt;
  }
};

struct PendingItem {
  std::array<std::optional<std::string>, kSlotCount> slots;
  std::optional<std::string> alternate_link, first_link, about;
  bool guid_is_link = true;

  // Keeps the first non-blank value of a slot, without surrounding blanks.
  void Set(Slot slot, std::string_view value) {
    std::string_view trimmed = trim(value);
    if (trimmed.empty() || slots[slot]) return;
    slots[slot] = std::string(trimmed);
  }

  Item Finish() {
    auto take = [&](std::initializer_list<Slot> order) -> std::string {
      for (Slot s : order) {
        if (slots[s]) return std::move(*slots[s]);
      }
      return std::string();
    };
    Item item;
    item.title = take({kTitle, kDCTitle});
    item.link = take({kLink});
    if (item.link.empty())
      item.link = alternate_link.value_or(first_link.value_or(""));
    if (item.link.empty() && guid_is_link && slots[kGuid] &&
        (slots[kGuid]->starts_with("http://") ||
         slots[kGuid]->starts_with("https://"))) {
      item.link = *slots[kGuid];
    }
    if (item.link.empty() && about) item.link = *about;
    item.content = take({kContentEncoded, kAtomContent});
    item.description = take({kDescription, kSummary, kDCDescription});
    for (Slot s : {kPubDate, kDCDate, kPublished, kIssued, kDCIssued, kCreated,
                   kUpdated, kModified, kDCModified}) {
      if (!slots[s]) continue;
      if (auto time = ParseDate(*slots[s])) {
        item.published = time;
        break;
      }
    }
    return item;
  }
};

enum class Mode {
  kText,
  kMarkup,
  kBase64,
  // Base64 by its media type: kept as it came when it is no base64 text.
  kBase64IfValid,
};

struct State {
  xmlParserCtxtPtr ctxt = nullptr;          // null while the plain reader reads
  const xmllib::Libxml2Api* xml = nullptr;  // set with ctxt
  bool detected = false;
  bool unknown = false;  // the root is no feed's: reading stops
  bool atom03 = false;   // an Atom 0.3 feed: content says base64 by its mode
  FeedType type = FeedType::kRSS;
  Feed feed;
  int depth = 0;

  // The open item or entry, and the depth of its element.
  std::optional<PendingItem> item;
  int item_depth = -1;
  // Depth of the channel (RSS) or feed (Atom) element, for the feed title.
  int channel_depth = -1;

  // Text being collected for one element.
  bool capturing = false;
  bool feed_title = false;
  Slot slot = kNoSlot;
  int capture_depth = 0;
  Mode mode = Mode::kText;
  bool strip_div = false;  // xhtml: drop the wrapping div
  int top_children = 0;
  bool top_text = false;
  size_t inner_start = 0, inner_end = 0;
  std::string buffer;

  // `element_depth`: the depth of the element whose text is collected.
  void StartCapture(int element_depth, Slot s, Mode m,
                    bool is_feed_title = false) {
    capturing = true;
    feed_title = is_feed_title;
    slot = s;
    capture_depth = element_depth;
    inner_start = inner_end = 0;
    mode = m;
    strip_div = m == Mode::kMarkup;
    top_children = 0;
    top_text = false;
    buffer.clear();
  }

  void EndCapture() {
    capturing = false;
    // The buffer keeps its capacity from element to element; values are
    // copied out at their exact size.
    std::string_view text = buffer;
    std::string decoded;
    if (mode == Mode::kBase64 ||
        (mode == Mode::kBase64IfValid && isBase64(buffer))) {
      decoded = decodeBase64(buffer);
      text = decoded;
    } else if (strip_div && top_children == 1 && !top_text &&
               inner_end >= inner_start) {
      text = text.substr(inner_start, inner_end - inner_start);
    }
    if (feed_title) {
      if (feed.title.empty()) feed.title = std::string(trim(text));
    } else if (item && slot != kNoSlot) {
      item->Set(slot, text);
    }
    buffer.clear();
  }

  // Text inside a captured element became markup: escape what was taken
  // as plain text so far.
  void ToMarkup() {
    if (mode != Mode::kText && mode != Mode::kBase64IfValid) return;
    std::string escaped;
    xmllib::AppendEscaped(escaped, buffer, false);
    buffer.assign(escaped);
    mode = Mode::kMarkup;
  }

  void FinishItem() {
    if (!item) return;
    if (capturing) EndCapture();
    feed.items.push_back(item->Finish());
    item.reset();
    item_depth = -1;
  }
};

Slot slotFor(FeedType type, Ns ns, std::string_view name) {
  bool core = ns == Ns::kNone || ns == Ns::kRSS;
  bool atom = ns == Ns::kAtom || (type == FeedType::kAtom && core);
  if (atom) {
    if (name == "title") return kTitle;
    if (name == "content") return kAtomContent;
    if (name == "summary") return kSummary;
    if (name == "published") return kPublished;
    if (name == "issued") return kIssued;
    if (name == "created") return kCreated;
    if (name == "updated") return kUpdated;
    if (name == "modified") return kModified;
    return kNoSlot;
  }
  if (core) {
    if (name == "title") return kTitle;
    if (name == "link") return kLink;
    if (name == "guid") return kGuid;
    if (name == "description") return kDescription;
    if (equalsNoCase(name, "pubDate")) return kPubDate;
    return kNoSlot;
  }
  switch (ns) {
    case Ns::kDC:
      if (name == "title") return kDCTitle;
      if (name == "description") return kDCDescription;
      if (name == "date") return kDCDate;
      return kNoSlot;
    case Ns::kDCTerms:
      if (name == "issued") return kDCIssued;
      if (name == "modified") return kDCModified;
      return kNoSlot;
    case Ns::kContent:
      return name == "encoded" ? kContentEncoded : kNoSlot;
    default:
      return kNoSlot;
  }
}

void onStart(void* user, const xmlChar* localname, const xmlChar* prefix,
             const xmlChar* uri, int, const xmlChar**, int nb_attributes, int,
             const xmlChar** attributes) {
  auto* s = static_cast<State*>(user);
  std::string_view name = view(localname);
  Ns ns = namespaceOf(uri, prefix);
  Attributes attrs{attributes, nb_attributes};
  int depth = s->depth++;

  if (depth == 0 && !s->detected) {
    s->detected = true;
    if (name == "rss" || name == "RDF") {
      s->type = FeedType::kRSS;
    } else if (name == "feed") {
      s->type = FeedType::kAtom;
      s->channel_depth = 0;
      s->atom03 = view(uri).starts_with("http://purl.org/atom/ns") ||
                  attrs.Get("version") == "0.3";
    } else {
      s->unknown = true;
      if (s->ctxt != nullptr) s->xml->xmlStopParser(s->ctxt);
    }
    return;
  }

  bool core = ns == Ns::kNone || ns == Ns::kRSS;
  bool is_item =
      (s->type == FeedType::kRSS && core && name == "item") ||
      (s->type == FeedType::kAtom && (core || ns == Ns::kAtom) &&
       name == "entry") ||
      (s->type == FeedType::kRSS && ns == Ns::kAtom && name == "entry");
  if (s->capturing && !is_item) {
    // Markup inside a text element: keep it as markup.
    s->ToMarkup();
    if (depth == s->capture_depth + 1) {
      if (++s->top_children == 1 && name == "div") {
        s->inner_start = std::string::npos;  // set after the tag
      } else {
        s->strip_div = false;
      }
    }
    std::string& out = s->buffer;
    out += '<';
    if (prefix != nullptr && ns != Ns::kOther) {
      // Known prefixes are written as the document wrote them.
      out += view(prefix);
      out += ':';
    }
    out += name;
    for (int i = 0; i < nb_attributes; ++i) {
      const xmlChar** a = attributes + static_cast<std::ptrdiff_t>(i) * 5;
      out += ' ';
      if (a[1] != nullptr) {
        out += view(a[1]);
        out += ':';
      }
      out += view(a[0]);
      out += "=\"";
      xmllib::AppendEscaped(out, attributeValue(a), true);
      out += '"';
    }
    out += isVoidElement(name) ? "/>" : ">";
    if (depth == s->capture_depth + 1 && s->inner_start == std::string::npos) {
      s->inner_start = out.size();
    }
    return;
  }

  // An item that starts inside a text element or another item means a
  // missing end tag: close what is open.
  if (s->capturing) s->EndCapture();
  if (is_item) {
    s->FinishItem();
    s->item.emplace();
    s->item_depth = depth;
    if (auto about = attrs.Get("about"))
      s->item->about = std::string(trim(*about));
    return;
  }
  if (s->type == FeedType::kRSS && core && name == "channel" &&
      s->channel_depth < 0) {
    s->channel_depth = depth;
    return;
  }

  if (!s->item) {
    if (depth == s->channel_depth + 1 && s->feed.title.empty() &&
        name == "title" && (core || ns == Ns::kAtom)) {
      s->StartCapture(depth, kNoSlot, Mode::kText, true);
    }
    return;
  }
  if (depth != s->item_depth + 1) return;

  bool atom = ns == Ns::kAtom || (s->type == FeedType::kAtom && core);
  if (atom && name == "link") {
    auto href = attrs.Get("href");
    if (!href) return;
    std::string value(trim(*href));
    if (value.empty()) return;
    auto rel = attrs.Get("rel");
    if ((!rel || *rel == "alternate") && !s->item->alternate_link) {
      s->item->alternate_link = value;
    }
    if (!s->item->first_link) s->item->first_link = std::move(value);
    return;
  }
  Slot slot = slotFor(s->type, ns, name);
  if (slot == kNoSlot) return;
  if (slot == kGuid) {
    auto permalink = attrs.Get("isPermaLink");
    s->item->guid_is_link =
        !permalink || !equalsNoCase(trim(*permalink), "false");
  }
  if (slot == kLink) {
    // An Atom-style link written without its namespace.
    if (auto href = attrs.Get("href"); href && !s->item->first_link) {
      s->item->first_link = std::string(trim(*href));
    }
  }
  Mode mode = Mode::kText;
  if (atom) {
    auto type = attrs.Get("type");
    auto how = attrs.Get("mode");  // Atom 0.3
    if ((type && *type == "xhtml") || (how && *how == "xml")) {
      mode = Mode::kMarkup;
    } else if (how && *how == "base64") {
      mode = Mode::kBase64;
    } else if (slot == kAtomContent && !how && !s->atom03 && type &&
               isBase64Type(*type)) {
      mode = Mode::kBase64IfValid;
    }
  }
  s->StartCapture(depth, slot, mode);
}

void onEnd(void* user, const xmlChar* localname, const xmlChar* prefix,
           const xmlChar* uri) {
  auto* s = static_cast<State*>(user);
  int depth = --s->depth;
  if (s->capturing) {
    if (depth > s->capture_depth) {
      std::string_view name = view(localname);
      if (depth == s->capture_depth + 1) s->inner_end = s->buffer.size();
      if (isVoidElement(name)) return;
      s->buffer += "</";
      if (prefix != nullptr && namespaceOf(uri, prefix) != Ns::kOther) {
        s->buffer += view(prefix);
        s->buffer += ':';
      }
      s->buffer += name;
      s->buffer += '>';
      return;
    }
    s->EndCapture();
  }
  if (s->item && depth == s->item_depth) s->FinishItem();
  if (depth == s->channel_depth && s->type == FeedType::kRSS)
    s->channel_depth = -1;
}

void onText(void* user, const xmlChar* text, int length) {
  auto* s = static_cast<State*>(user);
  if (!s->capturing) return;
  std::string_view chunk(reinterpret_cast<const char*>(text),
                         static_cast<size_t>(length));
  if (s->strip_div && s->depth == s->capture_depth + 1 && !trim(chunk).empty())
    s->top_text = true;
  if (s->mode == Mode::kMarkup) {
    xmllib::AppendEscaped(s->buffer, chunk, false);
  } else {
    s->buffer.append(chunk);
  }
}

// How many items or entries `text` holds, counted from their start tags
// ("<item", "<entry", either with a prefix) wherever they appear. The items
// are reserved from it at once: an estimate by size leaves room that the
// heap's huge pages keep resident, and growing by doubling moves every item
// several times. Tags in comments or misread sections make it too high,
// which costs only room; too low, and the vector grows.
size_t countItemTags(std::string_view text) {
  size_t count = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    std::string_view name = text.substr(at + 1, 64);
    // Content is often a CDATA section full of HTML: no tags to count.
    if (name.starts_with("![CDATA[")) {
      at = text.find("]]>", at);
      if (at == std::string_view::npos) break;
      continue;
    }
    if (name.empty() || !isNameStart(name[0])) continue;
    size_t end = 1;
    while (end < name.size() && isNameChar(name[end]) && name[end] != ':')
      ++end;
    if (end < name.size() && name[end] == ':') {
      name.remove_prefix(end + 1);
      end = 0;
      while (end < name.size() && isNameChar(name[end]) && name[end] != ':')
        ++end;
    }
    std::string_view local = name.substr(0, end);
    if ((local == "item" || local == "entry") && end < name.size()) ++count;
  }
  return count;
}

void ignoreError(void*, xmlErrorPtr) {}
void ignoreMessage(void*, const char*, ...) {}

}  // namespace

base::Result<Feed> ParseXML(std::string_view body) {
  return ParseXMLWith(body, XmlReader::kAny);
}

base::Result<Feed> ParseXMLWith(std::string_view body, XmlReader reader) {
  std::string transcoded;
  std::string_view decoded = decodeXML(body, transcoded);
  if (decoded.empty()) return base::Fail("Failed to detect feed type");

  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = onStart;
  sax.endElementNs = onEnd;
  sax.characters = onText;
  sax.cdataBlock = onText;
  sax.serror = ignoreError;
  sax.warning = ignoreMessage;
  sax.error = ignoreMessage;
  sax.fatalError = ignoreMessage;

  std::optional<State> state;
  const size_t item_tags = countItemTags(decoded);
  auto fresh = [&] {
    state.emplace();
    state->feed.items.reserve(item_tags);
  };
  auto finish = [&]() -> base::Result<Feed> {
    if (!state->detected || state->unknown)
      return base::Fail("Failed to detect feed type");
    // Whatever a broken document left open still counts.
    state->FinishItem();
    state->feed.type = state->type;
    return std::move(state->feed);
  };
  if (reader != XmlReader::kLibxml2) {
    // The plain reader reads each "&" as PrepareXML rewrites it, so that a
    // stray "&" or an &nbsp; costs no copy of the whole document.
    fresh();
    if (ReadPlainXml(decoded, sax, &*state, &state->unknown,
                     RewrittenReference)) {
      return finish();
    }
    if (reader == XmlReader::kPlain) return base::Fail("plain reader gave up");
  }

  // The plain reader gave up: libxml2 reads the prepared document from the
  // start, recovering from what errors it has.
  transcoded = std::string();  // PrepareXML transcodes again
  std::string storage;
  std::string_view text = PrepareXML(body, storage);
  TW_TRY(const xmllib::Libxml2Api* xml, xmllib::Libxml2());
  fresh();
  xmlParserCtxtPtr ctxt =
      xml->xmlCreatePushParserCtxt(&sax, &*state, nullptr, 0, nullptr);
  if (ctxt == nullptr) return base::Fail("parse feed: out of memory");
  state->ctxt = ctxt;
  state->xml = xml;
  xml->xmlCtxtUseOptions(ctxt, XML_PARSE_RECOVER | XML_PARSE_NONET |
                                   XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                   XML_PARSE_COMPACT);

  // Feed in pieces so libxml2 never holds a second copy of the document.
  constexpr size_t kChunk = size_t{256} * 1024;
  for (size_t pos = 0; pos < text.size() && !ctxt->disableSAX; pos += kChunk) {
    size_t n = std::min(kChunk, text.size() - pos);
    xml->xmlParseChunk(ctxt, text.data() + pos, static_cast<int>(n), 0);
  }
  xml->xmlParseChunk(ctxt, nullptr, 0, 1);
  if (ctxt->myDoc != nullptr) xml->xmlFreeDoc(ctxt->myDoc);
  xml->xmlFreeParserCtxt(ctxt);

  state->ctxt = nullptr;
  return finish();
}

}  // namespace rss::internal
