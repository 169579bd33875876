// The page's encoding: byte order mark, HTTP charset, <meta> declaration,
// checked against the bytes.
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "extract/extract.h"
#include "extract/internal.h"

namespace extract {
namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// The charset name that follows "charset" at `at` ("charset = 'x'").
std::string charsetValue(std::string_view text, std::size_t at) {
  std::size_t i = at + 7;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != '=') return {};
  ++i;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) {
    ++i;
  }
  std::size_t end = i;
  while (end < text.size() && isNameChar(text[end]) && end - i < 40) ++end;
  return std::string(text.substr(i, end - i));
}

// The charset of the first <meta> that declares one, in the page's head.
std::string metaCharset(std::string_view page) {
  const std::string head = lower(page.substr(0, 8192));
  std::size_t at = 0;
  while ((at = head.find("<meta", at)) != std::string::npos) {
    const std::size_t end = head.find('>', at);
    const std::string_view tag = std::string_view(head).substr(
        at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t charset = tag.find("charset");
    if (charset != std::string_view::npos) {
      std::string value = charsetValue(tag, charset);
      if (!value.empty()) return value;
    }
    at += 5;
  }
  return {};
}

// The WHATWG names of the labels pages use most: latin1 and ASCII are
// read as windows-1252, as browsers do.
std::string canonical(std::string_view label) {
  const std::string name = lower(label);
  if (name == "utf8" || name == "utf-8" || name == "unicode-1-1-utf-8") {
    return "UTF-8";
  }
  if (name == "iso-8859-1" || name == "latin1" || name == "l1" ||
      name == "us-ascii" || name == "ascii" || name == "iso8859-1" ||
      name == "iso_8859-1" || name == "cp1252" || name == "windows-1252" ||
      name == "x-cp1252") {
    return "windows-1252";
  }
  if (name == "gb2312" || name == "gbk" || name == "x-gbk") return "GBK";
  if (name == "sjis" || name == "shift-jis" || name == "x-sjis" ||
      name == "shift_jis" || name == "windows-31j") {
    return "Shift_JIS";
  }
  if (name == "utf-16" || name == "utf-16le") return "UTF-16LE";
  if (name == "utf-16be") return "UTF-16BE";
  return std::string(label);
}

bool hasMultibyte(std::string_view text) {
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0x80) != 0) return true;
  }
  return false;
}

// Whether any non-ASCII character of `text` is a valid UTF-8 sequence.
bool hasValidMultibyte(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if ((static_cast<unsigned char>(text[i]) & 0x80) == 0) {
      ++i;
      continue;
    }
    const base::utf8::Decoded d = base::utf8::DecodeAt(text, i);
    if (d.valid) return true;
    i += d.length;
  }
  return false;
}

}  // namespace

std::string CharsetParameter(std::string_view content_type) {
  const std::string lowered = lower(content_type);
  const std::size_t at = lowered.find("charset");
  if (at == std::string::npos) return {};
  return charsetValue(content_type, at);
}

std::string DetectCharset(std::string_view page,
                          std::string_view content_type) {
  if (page.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (page.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (page.starts_with("\xFE\xFF")) return "UTF-16BE";
  std::string declared = CharsetParameter(content_type);
  if (declared.empty()) declared = metaCharset(page);
  std::string name = canonical(declared);
  if (name.starts_with("UTF-16")) {
    // A page that declares UTF-16 in ASCII bytes is not UTF-16.
    return base::utf8::IsValid(page) ? "UTF-8" : name;
  }
  const bool valid = base::utf8::IsValid(page);
  if (name.empty()) return valid ? "UTF-8" : "windows-1252";
  // A wrong declaration: bytes that read as UTF-8 with non-ASCII
  // characters are UTF-8 whatever the page says (the odds that legacy
  // text forms valid UTF-8 sequences are slight).
  if (name != "UTF-8" && valid && hasMultibyte(page)) return "UTF-8";
  // The other way round: "UTF-8" over legacy bytes, none of which form a
  // UTF-8 character.
  if (name == "UTF-8" && !valid && !hasValidMultibyte(page)) {
    return "windows-1252";
  }
  return name;
}

}  // namespace extract
