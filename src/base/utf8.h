// UTF-8 text helpers: case mapping, simple case folding, white space, and
// cutting without splitting characters.
//
// Texts come from feeds and files and may hold invalid UTF-8. Unless a
// function says otherwise, every byte that is not part of a valid sequence
// counts as one character of its own and is passed through unchanged.
// Overlong forms, surrogates (U+D800..U+DFFF) and values above U+10FFFF are
// invalid.
#ifndef TIDEWELL_BASE_UTF8_H_
#define TIDEWELL_BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// One decoded character: its code point (kReplacement for an invalid byte)
// and its length in bytes (1 for an invalid byte).
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

// Decodes the character that starts at text[pos]; pos < text.size().
Decoded DecodeAt(std::string_view text, std::size_t pos);
// Appends the UTF-8 form of a valid code point.
void Append(std::string& out, char32_t code_point);

bool IsValid(std::string_view text);
// Every invalid byte replaced by U+FFFD.
std::string ToValid(std::string_view text);

// Number of characters (code points; an invalid byte counts as one).
std::size_t Length(std::string_view text);
// Terminal columns a character takes: 2 for wide (East Asian) characters,
// 0 for combining marks and controls, else 1.
int Columns(char32_t code_point);

// Unicode simple lower-case mapping of every character ("Straße" →
// "straße", "ΣΑΣ" → "σασ", "İ" → "i").
std::string ToLower(std::string_view text);
// Unicode simple case folding, for comparing names without regard to case:
// "AI", "ai" and "Ai" fold alike, and so do "Σ", "σ" and "ς" or "K" and the
// Kelvin sign; "ß" does not fold to "ss", and "İ" and "ı" fold only to
// themselves.
std::string Fold(std::string_view text);
bool EqualFold(std::string_view a, std::string_view b);
// The simple case folding of one code point, as Fold applies it.
char32_t FoldCodePoint(char32_t code_point);

// Unicode White_Space: tab, line feed, vertical tab, form feed, carriage
// return, blank, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
bool IsSpace(char32_t code_point);
// Without leading and trailing white space.
std::string_view TrimSpace(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that ends on a character
// boundary (an invalid byte is a character of its own).
std::string_view CutBytes(std::string_view text, std::size_t max_bytes);
// The prefix of at most `max_chars` characters.
std::string_view CutChars(std::string_view text, std::size_t max_chars);

}  // namespace base::utf8

#endif  // TIDEWELL_BASE_UTF8_H_
