#include "base/utf8.h"

#include <utf8proc.h>

namespace base::utf8 {
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(
      utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// Simple case folding. Mapping to upper case and back to lower case lands
// every member of a folding class on one code point (Σ σ ς → σ, K k K → k,
// ß ẞ → ß). Dotted capital I and dotless small i have no simple folding:
// upper/lower mapping would wrongly join them with i and I.
char32_t fold(char32_t c) {
  if (c < 0x80) return lower(c);
  if (c == 0x130 || c == 0x131) return c;
  auto upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(c));
  return static_cast<char32_t>(utf8proc_tolower(upper));
}

template <typename Map>
std::string mapChars(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeAt(text, pos);
    if (d.valid) {
      Append(out, map(d.code_point));
    } else {
      out.push_back(text[pos]);
    }
    pos += d.length;
  }
  return out;
}

}  // namespace

Decoded DecodeAt(std::string_view text, std::size_t pos) {
  constexpr Decoded kInvalid{kReplacement, 1, false};
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[pos + i]);
  };
  std::size_t available = text.size() - pos;
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};

  // The allowed range of the second byte excludes overlong forms,
  // surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return kInvalid;
  }
  if (available < length) return kInvalid;
  if (byte(1) < low || byte(1) > high) return kInvalid;
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(byte(i))) return kInvalid;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return {cp, length, true};
}

void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsValid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeAt(text, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

std::string ToValid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeAt(text, pos);
    if (d.valid) {
      out.append(text.substr(pos, d.length));
    } else {
      Append(out, kReplacement);
    }
    pos += d.length;
  }
  return out;
}

int Columns(char32_t code_point) {
  const int width =
      utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point));
  return width < 0 ? 0 : width;
}

std::size_t Length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    pos += DecodeAt(text, pos).length;
  }
  return count;
}

std::string ToLower(std::string_view text) { return mapChars(text, lower); }

std::string Fold(std::string_view text) { return mapChars(text, fold); }

char32_t FoldCodePoint(char32_t code_point) { return fold(code_point); }

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    Decoded x = DecodeAt(a, i);
    Decoded y = DecodeAt(b, j);
    if (x.valid != y.valid) return false;
    if (x.valid ? fold(x.code_point) != fold(y.code_point) : a[i] != b[j]) {
      return false;
    }
    i += x.length;
    j += y.length;
  }
  return i == a.size() && j == b.size();
}

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view text) {
  std::size_t start = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeAt(text, pos);
    if (!(d.valid && IsSpace(d.code_point))) {
      if (start == text.size()) start = pos;
      end = pos + d.length;
    }
    pos += d.length;
  }
  if (start == text.size()) return text.substr(text.size());
  return text.substr(start, end - start);
}

std::string_view CutBytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos + DecodeAt(text, pos).length;
    if (next > max_bytes) break;
    pos = next;
  }
  return text.substr(0, pos);
}

std::string_view CutChars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    pos += DecodeAt(text, pos).length;
  }
  return text.substr(0, pos);
}

}  // namespace base::utf8
