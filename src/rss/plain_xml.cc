#include "rss/plain_xml.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rss::internal {

namespace {

// Below libxml2's own limits (depth 256, names 50,000 bytes, texts
// 10,000,000 bytes), so that it never reports something this reader took.
constexpr int kMaxDepth = 200;
constexpr size_t kMaxName = 1000;
constexpr size_t kMaxValue = 1000000;
constexpr size_t kMaxSection = 9000000;
constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
constexpr char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
// Carriage returns are given up on before: XML turns them into line feeds,
// which this reader does not do.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Bytes that need a look in text: markup, references, "]]>", controls and
// the start of a multi-byte character.
constexpr std::array<bool, 256> kPlainText = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  plain['\t'] = plain['\n'] = true;
  plain['<'] = plain['&'] = plain[']'] = false;
  return plain;
}();

// Bytes that need a look in an attribute value (besides its quote).
constexpr std::array<bool, 256> kPlainValue = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  plain['<'] = plain['&'] = false;
  return plain;
}();

// Names repeat from element to element: a text keeps its room and is only
// written when it changes.
void set(std::string& to, std::string_view from) {
  if (to != from) to.assign(from);
}

// The length of the UTF-8 character at `p` when XML allows it (a tab, a line
// feed, or from U+0020 on, without U+FFFE and U+FFFF), else 0.
size_t charLength(const unsigned char* p, const unsigned char* end) {
  const unsigned c = p[0];
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' ? 1 : 0;
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return 0;
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;  // U+FFFE/F
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

bool isXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

const xmlChar* xml(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

class Reader {
 public:
  Reader(std::string_view text, const xmlSAXHandler& sax, void* user,
         const bool* stop, ReferenceRewrite rewrite)
      : p_(text.data()),
        end_(text.data() + text.size()),
        sax_(sax),
        user_(user),
        stop_(stop),
        rewrite_(rewrite) {}

  bool Run() {
    if (!prolog()) return false;
    if (!startTag()) return false;
    while (depth_ > 0 && !*stop_) {
      if (!text()) return false;
      if (p_ == end_) return false;  // an element left open
      bool done;
      if (rest().starts_with("</")) {
        done = endTag();
      } else if (rest().starts_with("<!--")) {
        p_ += 4;
        done = comment();
      } else if (rest().starts_with("<![CDATA[")) {
        p_ += 9;
        done = cdata();
      } else if (rest().starts_with("<?")) {
        done = instruction();
      } else {
        done = startTag();
      }
      if (!done) return false;
    }
    if (*stop_) return true;
    return misc() && p_ == end_;
  }

 private:
  struct Open {
    std::string qname, local, prefix, uri;
    bool has_uri = false;
    size_t bindings = 0;  // namespace bindings in force before it
  };
  struct Attribute {
    std::string local, prefix, value;
    std::string_view qname;
    const std::string* uri = nullptr;
  };
  struct Binding {
    std::string prefix, uri;  // "" prefix: the default namespace
  };

  std::string_view rest() const {
    return std::string_view(p_, static_cast<size_t>(end_ - p_));
  }
  bool eat(std::string_view word) {
    if (!rest().starts_with(word)) return false;
    p_ += word.size();
    return true;
  }
  void spaces() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }
  bool requiredSpaces() {
    if (p_ == end_ || !isSpace(*p_)) return false;
    spaces();
    return true;
  }
  bool name(std::string_view* out) {
    const char* start = p_;
    if (p_ == end_ || !isNameStart(*p_)) return false;
    while (p_ < end_ && (isNameChar(*p_) || *p_ == ':')) ++p_;
    *out = std::string_view(start, static_cast<size_t>(p_ - start));
    return out->size() <= kMaxName;
  }
  // A qualified name: at most one colon, with a name on either side.
  static bool split(std::string_view qname, std::string_view* prefix,
                    std::string_view* local) {
    size_t colon = qname.find(':');
    if (colon == std::string_view::npos) {
      *prefix = {};
      *local = qname;
      return true;
    }
    *prefix = qname.substr(0, colon);
    *local = qname.substr(colon + 1);
    return !prefix->empty() && !local->empty() &&
           local->find(':') == std::string_view::npos &&
           isNameStart((*local)[0]);
  }
  // Checks the characters of [from, to) for XML.
  static bool validChars(const char* from, const char* to) {
    auto p = reinterpret_cast<const unsigned char*>(from);
    auto end = reinterpret_cast<const unsigned char*>(to);
    while (p < end) {
      if (*p < 0x80 && kPlainText[*p]) {
        ++p;
        continue;
      }
      if (*p == '<' || *p == '&' || *p == ']') {
        ++p;
        continue;
      }
      size_t n = charLength(p, end);
      if (n == 0) return false;
      p += n;
    }
    return true;
  }
  // Finds `close` from here on; the text before it must hold only
  // characters XML allows and be at most `limit` bytes.
  bool until(std::string_view close, size_t limit, std::string_view* body) {
    size_t at = rest().find(close);
    if (at == std::string_view::npos || at > limit) return false;
    if (!validChars(p_, p_ + at)) return false;
    *body = std::string_view(p_, at);
    p_ += at + close.size();
    return true;
  }

  // A reference after its "&": appends what it stands for. In an attribute
  // value an "&" is written "&#38;", as libxml2 hands it over.
  bool reference(std::string& out, bool attribute) {
    if (eat("#")) {
      bool hex = eat("x");
      uint32_t code = 0;
      int digits = 0;
      for (; p_ < end_ && *p_ != ';'; ++p_, ++digits) {
        char c = *p_;
        uint32_t d;
        if (c >= '0' && c <= '9') {
          d = static_cast<uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
          d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
          return false;
        }
        if (digits >= 7) return false;
        code = code * (hex ? 16 : 10) + d;
      }
      if (digits == 0 || !eat(";") || !isXmlChar(code)) return false;
      if (attribute && code == '&') {
        out += "&#38;";
      } else {
        appendUtf8(out, code);
      }
      return true;
    }
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt;", '<'},
        {"gt;", '>'},
        {"amp;", '&'},
        {"quot;", '"'},
        {"apos;", '\''}};
    for (const auto& [word, c] : kNamed) {
      if (eat(word)) {
        if (attribute && c == '&') {
          out += "&#38;";
        } else {
          out += c;
        }
        return true;
      }
    }
    return false;
  }

  // The "&" here and the reference it starts, or what rewrite_ puts in its
  // place, read as the reference it is.
  bool ampersand(std::string& out, bool attribute) {
    if (rewrite_ != nullptr) {
      size_t length = rewrite_(rest(), &replacement_);
      if (length > 0) {
        const char* after = p_ + length;
        const char* end = end_;
        p_ = replacement_.data() + 1;
        end_ = replacement_.data() + replacement_.size();
        bool read = reference(out, attribute) && p_ == end_;
        p_ = after;
        end_ = end;
        return read;
      }
    }
    ++p_;
    return reference(out, attribute);
  }

  // Text up to the next "<", handed to the characters handler.
  bool text() {
    const char* run = p_;
    auto flush = [&] {
      if (p_ > run && sax_.characters != nullptr) {
        sax_.characters(user_, reinterpret_cast<const xmlChar*>(run),
                        static_cast<int>(p_ - run));
      }
    };
    while (p_ < end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (kPlainText[c]) {
        ++p_;
        continue;
      }
      if (c == '<') break;
      if (c == ']') {
        if (rest().starts_with("]]>")) return false;
        ++p_;
        continue;
      }
      if (c == '&') {
        flush();
        scratch_.clear();
        if (!ampersand(scratch_, false)) return false;
        if (sax_.characters != nullptr) {
          sax_.characters(user_, xml(scratch_),
                          static_cast<int>(scratch_.size()));
        }
        run = p_;
        continue;
      }
      size_t n = charLength(reinterpret_cast<const unsigned char*>(p_),
                            reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return false;
      p_ += n;
    }
    flush();
    return true;
  }

  // After "<!--": no "--" inside, and none right before the end.
  bool comment() {
    std::string_view body;
    if (!until("--", kMaxSection, &body) || !eat(">")) return false;
    return true;
  }

  bool cdata() {
    std::string_view body;
    if (!until("]]>", kMaxSection, &body)) return false;
    if (!body.empty() && sax_.cdataBlock != nullptr) {
      sax_.cdataBlock(user_, reinterpret_cast<const xmlChar*>(body.data()),
                      static_cast<int>(body.size()));
    }
    return true;
  }

  bool instruction() {
    p_ += 2;
    std::string_view target;
    if (!name(&target) || target.find(':') != std::string_view::npos) {
      return false;
    }
    if (target.size() == 3 && (target[0] | 0x20) == 'x' &&
        (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
      return false;  // a declaration out of place
    }
    if (eat("?>")) return true;
    if (!requiredSpaces()) return false;
    std::string_view body;
    return until("?>", kMaxSection, &body);
  }

  // Blanks, comments and processing instructions between the parts.
  bool misc() {
    for (;;) {
      spaces();
      if (rest().starts_with("<!--")) {
        p_ += 4;
        if (!comment()) return false;
      } else if (rest().starts_with("<?")) {
        if (!instruction()) return false;
      } else {
        return true;
      }
    }
  }

  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, each part as
  // libxml2 reads it without a second thought; anything else is left to it.
  bool declaration() {
    p_ += 5;
    std::string_view key, value;
    auto pair = [&]() {
      if (!requiredSpaces() || !name(&key)) return false;
      spaces();
      if (!eat("=")) return false;
      spaces();
      if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
      char quote = *p_++;
      const char* start = p_;
      while (p_ < end_ && *p_ != quote) ++p_;
      if (p_ == end_) return false;
      value = std::string_view(start, static_cast<size_t>(p_ - start));
      ++p_;
      return true;
    };
    if (!pair() || key != "version" || value != "1.0") return false;
    const char* mark = p_;
    if (pair() && key == "encoding") {
      if (value.size() != 5 || (value[0] | 0x20) != 'u' ||
          (value[1] | 0x20) != 't' || (value[2] | 0x20) != 'f' ||
          value.substr(3) != "-8") {
        return false;
      }
      mark = p_;
    } else {
      p_ = mark;
    }
    if (pair() && key == "standalone") {
      if (value != "yes" && value != "no") return false;
    } else {
      p_ = mark;
    }
    spaces();
    return eat("?>");
  }

  bool prolog() {
    if (rest().starts_with("<?xml") && rest().size() > 5 && isSpace(p_[5])) {
      if (!declaration()) return false;
    }
    if (!misc()) return false;
    // A document type, or no root element.
    return p_ < end_ && *p_ == '<' && p_ + 1 < end_ && isNameStart(p_[1]);
  }

  const Binding* lookup(std::string_view prefix) const {
    for (size_t i = bindings_.size(); i-- > 0;) {
      if (bindings_[i].prefix == prefix) return &bindings_[i];
    }
    return nullptr;
  }

  bool attributeValue(std::string& out) {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    char quote = *p_++;
    out.clear();
    const char* run = p_;
    while (p_ < end_ && *p_ != quote) {
      auto c = static_cast<unsigned char>(*p_);
      if (kPlainValue[c]) {
        ++p_;
        continue;
      }
      if (c == '<') return false;
      if (c == '&') {
        out.append(run, static_cast<size_t>(p_ - run));
        if (!ampersand(out, true)) return false;
        run = p_;
        continue;
      }
      if (c == '\t' || c == '\n') {
        out.append(run, static_cast<size_t>(p_ - run));
        out += ' ';
        run = ++p_;
        continue;
      }
      size_t n = charLength(reinterpret_cast<const unsigned char*>(p_),
                            reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return false;
      p_ += n;
    }
    if (p_ == end_) return false;
    out.append(run, static_cast<size_t>(p_ - run));
    ++p_;
    return out.size() <= kMaxValue;
  }

  bool startTag() {
    ++p_;  // "<"
    if (depth_ >= kMaxDepth) return false;
    std::string_view qname, prefix, local;
    if (!name(&qname) || !split(qname, &prefix, &local)) return false;
    const size_t bindings_before = bindings_.size();
    size_t count = 0;
    bool empty = false;
    for (;;) {
      bool spaced = p_ < end_ && isSpace(*p_);
      spaces();
      if (eat(">")) break;
      if (eat("/>")) {
        empty = true;
        break;
      }
      std::string_view attr_qname, attr_prefix, attr_local;
      if (!spaced || !name(&attr_qname) ||
          !split(attr_qname, &attr_prefix, &attr_local)) {
        return false;
      }
      spaces();
      if (!eat("=")) return false;
      spaces();
      if (count == attributes_.size()) attributes_.emplace_back();
      Attribute& a = attributes_[count];
      if (!attributeValue(a.value)) return false;
      for (size_t i = 0; i < count; ++i) {
        if (attributes_[i].qname == attr_qname) return false;
      }
      for (size_t i = bindings_before; i < bindings_.size(); ++i) {
        // A namespace declared twice on one element.
        if ((attr_qname == "xmlns" && bindings_[i].prefix.empty()) ||
            (attr_prefix == "xmlns" && bindings_[i].prefix == attr_local)) {
          return false;
        }
      }
      if ((attr_qname == "xmlns" || attr_prefix == "xmlns") &&
          (a.value == kXmlNamespace || a.value == kXmlnsNamespace)) {
        return false;  // reserved names libxml2 reports
      }
      if (attr_qname == "xmlns") {
        if (a.value.find('&') != std::string::npos) return false;
        bindings_.push_back({"", a.value});
        continue;
      }
      if (attr_prefix == "xmlns") {
        if (attr_local == "xml" || attr_local == "xmlns" || a.value.empty() ||
            a.value.find('&') != std::string::npos) {
          return false;
        }
        bindings_.push_back({std::string(attr_local), a.value});
        continue;
      }
      a.qname = attr_qname;
      set(a.local, attr_local);
      set(a.prefix, attr_prefix);
      ++count;
    }

    // The element's namespace: its prefix's, or the default one.
    if (depth_ == static_cast<int>(open_.size())) open_.emplace_back();
    Open& element = open_[static_cast<size_t>(depth_)];
    if (element.qname != qname) {
      element.qname.assign(qname);
      element.local.assign(local);
      element.prefix.assign(prefix);
    }
    element.bindings = bindings_before;
    const Binding* binding = lookup(prefix);
    if (!prefix.empty() &&
        (binding == nullptr || prefix == "xml" || prefix == "xmlns")) {
      return false;
    }
    element.has_uri = binding != nullptr && !binding->uri.empty();
    if (element.has_uri) set(element.uri, binding->uri);

    pointers_.clear();
    for (size_t i = 0; i < count; ++i) {
      Attribute& a = attributes_[i];
      a.uri = nullptr;
      if (a.prefix == "xml") {
        a.uri = &xml_namespace_;
      } else if (!a.prefix.empty()) {
        const Binding* b = lookup(a.prefix);
        if (b == nullptr || a.prefix == "xmlns") return false;
        a.uri = &b->uri;
      }
    }
    // Two names that differ only in a prefix for the same namespace.
    for (size_t i = 0; i < count; ++i) {
      for (size_t j = 0; j < i; ++j) {
        const Attribute &a = attributes_[i], &b = attributes_[j];
        if (a.uri != nullptr && b.uri != nullptr && a.local == b.local &&
            *a.uri == *b.uri) {
          return false;
        }
      }
    }
    for (size_t i = 0; i < count; ++i) {
      const Attribute& a = attributes_[i];
      pointers_.push_back(xml(a.local));
      pointers_.push_back(a.prefix.empty() ? nullptr : xml(a.prefix));
      pointers_.push_back(a.uri == nullptr ? nullptr : xml(*a.uri));
      pointers_.push_back(xml(a.value));
      pointers_.push_back(xml(a.value) + a.value.size());
    }
    namespaces_.clear();
    for (size_t i = bindings_before; i < bindings_.size(); ++i) {
      namespaces_.push_back(
          bindings_[i].prefix.empty() ? nullptr : xml(bindings_[i].prefix));
      namespaces_.push_back(xml(bindings_[i].uri));
    }
    ++depth_;
    if (sax_.startElementNs != nullptr) {
      sax_.startElementNs(
          user_, xml(element.local),
          element.prefix.empty() ? nullptr : xml(element.prefix),
          element.has_uri ? xml(element.uri) : nullptr,
          static_cast<int>(namespaces_.size() / 2), namespaces_.data(),
          static_cast<int>(count), 0, pointers_.data());
    }
    if (empty && !*stop_) close();
    return true;
  }

  void close() {
    --depth_;
    const Open& element = open_[static_cast<size_t>(depth_)];
    if (sax_.endElementNs != nullptr) {
      sax_.endElementNs(user_, xml(element.local),
                        element.prefix.empty() ? nullptr : xml(element.prefix),
                        element.has_uri ? xml(element.uri) : nullptr);
    }
    bindings_.resize(element.bindings);
  }

  bool endTag() {
    p_ += 2;
    std::string_view qname;
    if (!name(&qname)) return false;
    spaces();
    if (!eat(">")) return false;
    if (qname != open_[static_cast<size_t>(depth_ - 1)].qname) return false;
    close();
    return true;
  }

  const char* p_;
  const char* end_;
  const xmlSAXHandler& sax_;
  void* user_;
  const bool* stop_;
  ReferenceRewrite rewrite_;
  std::string replacement_;
  int depth_ = 0;
  // Kept from element to element, so their strings keep their room.
  std::vector<Open> open_;
  std::vector<Attribute> attributes_;
  std::vector<Binding> bindings_;
  std::vector<const xmlChar*> pointers_, namespaces_;
  std::string scratch_;
  const std::string xml_namespace_ = kXmlNamespace;
};

}  // namespace

bool ReadPlainXml(std::string_view text, const xmlSAXHandler& sax, void* user,
                  const bool* stop, ReferenceRewrite rewrite) {
  // Lengths go to the handlers as int.
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  return Reader(text, sax, user, stop, rewrite).Run();
}

}  // namespace rss::internal
