/*
 * Decides which type an unquoted YAML text stands for, turns integer texts into numbers, and picks
 * and produces the quoting that lets a text read back unchanged. Resolve compares the text with
 * fixed words, then tries the integer, float and timestamp matchers, which walk an index along the
 * text and must reach its end. ParseInt and BoolValue expect a text already resolved to their
 * type. ChooseStyle scans the characters with analyse, then uses Resolve and plainAllowed to see
 * whether the text can go unquoted.
 */
#include "yaml/scalar.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "base/utf8.h"
#include "yaml/yaml.h"

namespace yaml::detail {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool oneOf(std::string_view text, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set) {
    if (text == s) return true;
  }
  return false;
}

// Consumes [0-9][0-9_]* (the first a digit); false when none.
bool digitRun(std::string_view s, size_t& i) {
  // A leading '_' is refused, but later ones, even at the end, are taken: "1_000" and "1_" both
  // pass. On failure i stays where it was.
  if (i >= s.size() || !isDigit(s[i])) return false;
  while (i < s.size() && (isDigit(s[i]) || s[i] == '_')) ++i;
  return true;
}

// (:[0-5]?[0-9])+ — the sexagesimal tail of 1:20 or 190:20:30.
bool sexagesimalTail(std::string_view s, size_t& i) {
  // i moves on after each complete group, so a failure can leave it partway; callers must give up
  // on false. "1:7" passes, "1:75" fails because a two-digit group may not start above 5.
  bool any = false;
  while (i < s.size() && s[i] == ':') {
    size_t j = i + 1;
    size_t start = j;
    while (j < s.size() && isDigit(s[j]) && j - start < 2) ++j;
    if (j == start) return false;
    if (j - start == 2 && s[start] > '5') return false;
    i = j;
    any = true;
  }
  return any;
}

bool isInt(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::string_view body = s.substr(i);
  auto all = [](std::string_view digits, auto pred) {
    if (digits.empty()) return false;
    for (char c : digits) {
      if (c != '_' && !pred(c)) return false;
    }
    return true;
  };
  // A bare "0x" is too short for this branch; it falls through to digitRun, which stops at the
  // 'x', and is refused.
  if (body.size() > 2 && body[0] == '0') {
    char p = body[1];
    std::string_view rest = body.substr(2);
    if (p == 'x' || p == 'X')
      return all(rest, [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      });
    if (p == 'o' || p == 'O')
      return all(rest, [](char c) { return c >= '0' && c <= '7'; });
    if (p == 'b' || p == 'B')
      return all(rest, [](char c) { return c == '0' || c == '1'; });
  }
  // i still points just past the sign. Leading zeros are accepted here and do not mean octal:
  // ParseInt reads "010" as 10.
  if (!digitRun(s, i)) return false;
  if (i == s.size()) return true;
  return sexagesimalTail(s, i) && i == s.size();
}

// The exponent is optional: without an 'e' this returns true and leaves i alone, so a caller that
// needs one must compare i before and after. An 'e' with no digits after it is a failure.
bool exponent(std::string_view s, size_t& i) {
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    if (j >= s.size() || !isDigit(s[j])) return false;
    while (j < s.size() && isDigit(s[j])) ++j;
    i = j;
  }
  return true;
}

bool isFloat(std::string_view s) {
  // Tested before the sign is skipped, so "-.nan" is not a float while "-.inf" is.
  if (oneOf(s, {".nan", ".NaN", ".NAN"})) return true;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::string_view body = s.substr(i);
  if (oneOf(body, {".inf", ".Inf", ".INF"})) return true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    // A leading dot needs a digit after it, so "." and ".a" stay strings; after leading digits the
    // fraction may be empty, as in "1.".
    if (!digitRun(s, i)) return false;
    return exponent(s, i) && i == s.size();
  }
  if (!digitRun(s, i)) return false;
  if (i < s.size() && s[i] == ':') {
    // Sexagesimal float: 190:20:30.15
    if (!sexagesimalTail(s, i)) return false;
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '_')) ++i;
    return i == s.size();
  }
  bool fraction = false;
  if (i < s.size() && s[i] == '.') {
    fraction = true;
    ++i;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '_')) ++i;
  }
  // Tells "1e3" from "13": with neither a fraction nor an exponent, i does not move past this
  // point.
  size_t before = i;
  if (!exponent(s, i)) return false;
  if (!fraction && i == before) return false;  // that is an integer
  return i == s.size();
}

// n digits exactly, or between lo and hi digits.
bool digits(std::string_view s, size_t& i, size_t lo, size_t hi) {
  size_t start = i;
  while (i < s.size() && isDigit(s[i]) && i - start < hi) ++i;
  // Digits beyond hi are left unread for the caller to trip over: in "20245-01-01" the year stops
  // at 2024 and the '5' fails the test for '-'.
  return i - start >= lo;
}

// Checks the shape, not the ranges: "2024-13-45" counts as a timestamp too, and ChooseStyle
// therefore quotes it. In the tests below, the bounds check must stay ahead of s[i++], which reads
// and steps over the separator.
bool isTimestamp(std::string_view s) {
  size_t i = 0;
  if (!digits(s, i, 4, 4) || i >= s.size() || s[i++] != '-') return false;
  if (!digits(s, i, 1, 2) || i >= s.size() || s[i++] != '-') return false;
  if (!digits(s, i, 1, 2)) return false;
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (s[i] == ' ' || s[i] == '\t') {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  } else {
    return false;
  }
  if (!digits(s, i, 1, 2) || i >= s.size() || s[i++] != ':') return false;
  if (!digits(s, i, 2, 2) || i >= s.size() || s[i++] != ':') return false;
  if (!digits(s, i, 2, 2)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // The zone is optional. An offset may be "+5" or "+05:30", but "+0530" fails because its minutes
  // need a colon.
  if (i == s.size()) return true;
  if (s[i] == 'Z' || s[i] == 'z') return i + 1 == s.size();
  if (s[i] != '-' && s[i] != '+') return false;
  ++i;
  if (!digits(s, i, 1, 2)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!digits(s, i, 2, 2)) return false;
  }
  return i == s.size();
}

// Characters YAML allows in a stream without escapes (tab and line breaks
// aside, which the callers treat on their own). The byte order mark counts
// as not printable: readers drop it. So do LS and PS, which YAML takes for
// line breaks.
bool isPrintable(char32_t c) {
  if (c == 0x2028 || c == 0x2029) return false;  // line breaks to YAML
  // The gaps leave out DEL, the C1 controls with NEL (0x85), the surrogates, and U+FFFE and
  // U+FFFF.
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// What the characters of a text allow.
struct Analysis {
  bool line_feed = false;  // holds '\n'
  bool tab = false;        // holds '\t'
  bool special = false;    // needs an escape: other control characters,
                           // CR, NEL, LS, PS, BOM, invalid UTF-8
};

Analysis analyse(std::string_view text) {
  Analysis a;
  for (size_t i = 0; i < text.size();) {
    // Printable ASCII, most of most texts, needs no decoding.
    const char c = text[i];
    // Bytes from 0x80 up fail this test whether char is signed (negative) or unsigned (above
    // 0x7E), so they reach the decoder.
    if (c >= 0x20 && c <= 0x7E) {
      ++i;
      continue;
    }
    base::utf8::Decoded d = base::utf8::DecodeAt(text, i);
    i += d.length;
    // Must come before the printable test: an invalid byte decodes to U+FFFD, which isPrintable
    // accepts.
    if (!d.valid) {
      a.special = true;
    } else if (d.code_point == '\n') {
      a.line_feed = true;
    } else if (d.code_point == '\t') {
      a.tab = true;
    } else if (!isPrintable(d.code_point)) {
      a.special = true;
    }
  }
  return a;
}

// Expects a text that ChooseStyle has already cleared of tabs, line breaks and characters needing
// escapes. It may refuse more than YAML does, such as ":a", since quoting costs nothing but looks.
bool plainAllowed(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  constexpr std::string_view kIndicators = ",[]{}#&*!|>'\"%@`?:";
  if (kIndicators.find(s.front()) != std::string_view::npos) return false;
  if (s.front() == '-' && (s.size() == 1 || s[1] == ' ')) return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  if (s.back() == ':') return false;
  // The blank matters: "a:b" may be plain, while "a: b" would read as a mapping. Likewise "a#b" is
  // text and "a #b" starts a comment.
  if (s.find(": ") != std::string_view::npos) return false;
  if (s.find(" #") != std::string_view::npos) return false;
  return true;
}

}  // namespace

PlainType Resolve(std::string_view s) {
  // No null, bool or merge word is longer than five characters.
  if (s.size() > 5) {
    const char c = s.front();
    if (!isDigit(c) && c != '-' && c != '+' && c != '.')
      return PlainType::kString;
  }
  // Has to precede the s.front() below, as it takes care of the empty text.
  if (oneOf(s, {"", "~", "null", "Null", "NULL"})) return PlainType::kNull;
  if (oneOf(s, {"true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes",
                "YES",  "no",   "No",   "NO",    "on",    "On",    "ON",  "off",
                "Off",  "OFF",  "y",    "Y",     "n",     "N"})) {
    return PlainType::kBool;
  }
  if (oneOf(s, {"<<", "="})) return PlainType::kMerge;
  const char c = s.front();
  if (!isDigit(c) && c != '-' && c != '+' && c != '.')
    return PlainType::kString;
  // "2024-03-05" stops isInt and isFloat at its first '-' and so gets to isTimestamp; "1:20" is
  // already an integer here.
  if (isInt(s)) return PlainType::kInt;
  if (isFloat(s)) return PlainType::kFloat;
  if (isTimestamp(s)) return PlainType::kTimestamp;
  return PlainType::kString;
}

const char* TagName(PlainType type) {
  switch (type) {
    case PlainType::kNull:
      return "null";
    case PlainType::kBool:
      return "bool";
    case PlainType::kInt:
      return "int";
    case PlainType::kFloat:
      return "float";
    case PlainType::kTimestamp:
      return "timestamp";
    case PlainType::kMerge:
      return "merge";
    case PlainType::kString:
      return "str";
  }
  return "str";
}

bool BoolValue(std::string_view s) {
  return oneOf(s, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On",
                   "ON", "y", "Y"});
}

// Does not validate digits, so the text must have passed isInt. "-0x1F" gives negative = true and
// magnitude 31; whether the result fits the target type is for the caller to check.
std::optional<IntValue> ParseInt(std::string_view s) {
  IntValue v;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    v.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  if (s.size() > 2 && s[0] == '0' &&
      std::string_view("xXoObB").find(s[1]) != std::string_view::npos) {
    base = (s[1] == 'x' || s[1] == 'X')   ? 16
           : (s[1] == 'o' || s[1] == 'O') ? 8
                                          : 2;
    s.remove_prefix(2);
  }
  auto accumulate = [](uint64_t& acc, uint64_t base, uint64_t digit) {
    // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10,
    // 18446744073709551615 just passes, and a last digit of 6 fails.
    if (acc > (UINT64_MAX - digit) / base) return false;
    acc = acc * base + digit;
    return true;
  };
  // Holds the digits since the last ':'. "190:20:30" goes 190 * 60 = 11400, then (11400 + 20) * 60
  // = 685200, and the final 30 makes 685230.
  uint64_t group = 0;
  for (char c : s) {
    if (c == '_') continue;
    if (c == ':') {
      // Sexagesimal: each group is base 60.
      if (!accumulate(v.magnitude, 1, group)) return std::nullopt;
      group = 0;
      if (v.magnitude > UINT64_MAX / 60) return std::nullopt;
      v.magnitude *= 60;
      continue;
    }
    uint64_t digit =
        isDigit(c) ? c - '0'
                   : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    if (!accumulate(group, base, digit)) return std::nullopt;
  }
  // No ':' follows the last group, so it is added here; without colons it is the whole number.
  if (v.magnitude > UINT64_MAX - group) return std::nullopt;
  v.magnitude += group;
  return v;
}

// Doubling the quote is the one escape this style has: "it's" becomes 'it''s'. Texts with control
// characters belong in DoubleQuoted.
std::string SingleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string DoubleQuoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    base::utf8::Decoded d = base::utf8::DecodeAt(text, i);
    i += d.length;
    const char32_t c = d.code_point;  // U+FFFD for an invalid byte
    // Each continue goes on with the next character of the for loop; only the default case reaches
    // the code after the switch.
    switch (c) {
      case 0:
        out += "\\0";
        continue;
      case 0x07:
        out += "\\a";
        continue;
      case 0x08:
        out += "\\b";
        continue;
      case 0x09:
        out += "\\t";
        continue;
      case 0x0A:
        out += "\\n";
        continue;
      case 0x0B:
        out += "\\v";
        continue;
      case 0x0C:
        out += "\\f";
        continue;
      case 0x0D:
        out += "\\r";
        continue;
      case 0x1B:
        out += "\\e";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case 0x85:
        out += "\\N";
        continue;
      case 0x2028:
        out += "\\L";
        continue;
      case 0x2029:
        out += "\\P";
        continue;
      default:
        break;
    }
    if (isPrintable(c)) {
      base::utf8::Append(out, c);
    } else if (c <= 0xFF) {
      out += fmt::format("\\x{:02X}", static_cast<uint32_t>(c));
    } else if (c <= 0xFFFF) {
      out += fmt::format("\\u{:04X}", static_cast<uint32_t>(c));
    } else {
      out += fmt::format("\\U{:08X}", static_cast<uint32_t>(c));
    }
  }
  out += '"';
  return out;
}

}  // namespace yaml::detail

namespace yaml {

// The order of tests matters: escapes are settled first, as double quotes alone offer them, and
// plainAllowed relies on the earlier returns.
ScalarStyle ChooseStyle(std::string_view text) {
  using detail::PlainType;
  // Written plain, an empty text would resolve to null.
  if (text.empty()) return ScalarStyle::kDoubleQuoted;
  detail::Analysis a = detail::analyse(text);
  if (a.special) return ScalarStyle::kDoubleQuoted;
  if (a.line_feed) {
    // A literal block finds its indentation on the first line, so that line
    // must start with text of its own.
    if (text.front() == ' ' || text.front() == '\n' || text.front() == '\t') {
      return ScalarStyle::kDoubleQuoted;
    }
    return ScalarStyle::kLiteral;
  }
  if (a.tab) return ScalarStyle::kDoubleQuoted;
  // Keeps texts such as "true", "12" or "~" from coming back as another type.
  if (detail::Resolve(text) != PlainType::kString)
    return ScalarStyle::kDoubleQuoted;
  if (detail::plainAllowed(text)) return ScalarStyle::kPlain;
  return ScalarStyle::kSingleQuoted;
}

}  // namespace yaml
