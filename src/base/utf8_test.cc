#include "base/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base::utf8 {
namespace {

using namespace std::string_literals;

TEST(Utf8Test, DecodeRejectsInvalidSequencesByteByByte) {
  struct Case {
    std::string_view text;
    bool valid;
    std::size_t length;
    char32_t code_point;
  } cases[] = {
      {"a", true, 1, U'a'},
      {"\u00e9", true, 2, U'\u00e9'},
      {"\u20ac", true, 3, U'\u20ac'},
      {"\U0001F600", true, 4, U'\U0001F600'},
      {"\xf4\x8f\xbf\xbf", true, 4, 0x10FFFF},
      {"\x80", false, 1, kReplacement},      // lone continuation
      {"\xe2\x82", false, 1, kReplacement},  // truncated
      {"\xe2\x82"
       "a",
       false, 1, kReplacement},                  // interrupted
      {"\xc0\xaf", false, 1, kReplacement},      // overlong '/'
      {"\xc1\xbf", false, 1, kReplacement},      // overlong
      {"\xe0\x80\xaf", false, 1, kReplacement},  // overlong
      {"\xf0\x80\x80\xaf", false, 1, kReplacement},
      {"\xed\xa0\x80", false, 1, kReplacement},      // surrogate U+D800
      {"\xed\xbf\xbf", false, 1, kReplacement},      // surrogate U+DFFF
      {"\xf4\x90\x80\x80", false, 1, kReplacement},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false, 1, kReplacement},
      {"\xff", false, 1, kReplacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Decoded d = DecodeAt(c.text, 0);
    EXPECT_EQ(d.valid, c.valid);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.code_point, c.code_point);
  }
}

TEST(Utf8Test, ValidityLengthAndReplacement) {
  struct Case {
    std::string_view text;
    bool valid;
    std::size_t length;
    std::string_view replaced;
  } cases[] = {
      {"", true, 0, ""},
      {"Stra\u00dfe", true, 6, "Stra\u00dfe"},
      {"\u65e5\u672c\u8a9e", true, 3, "\u65e5\u672c\u8a9e"},
      {"a\U0001F600b", true, 3, "a\U0001F600b"},
      {"a\x80"
       "b",
       false, 3,
       "a\ufffd"
       "b"},
      {"\xe2\x82"
       "a",
       false, 3,
       "\ufffd\ufffd"
       "a"},
      {"\xed\xa0\x80", false, 3, "\ufffd\ufffd\ufffd"},
      {"\xc0\xaf", false, 2, "\ufffd\ufffd"},
      {"x\xf0\x9f\x98", false, 4, "x\ufffd\ufffd\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(IsValid(c.text), c.valid);
    EXPECT_EQ(Length(c.text), c.length);
    EXPECT_EQ(ToValid(c.text), c.replaced);
  }
}

TEST(Utf8Test, ToLower) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {"News/Tech", "news/tech"},
      {"STRASSE Stra\u00dfe", "strasse stra\u00dfe"},
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c3"},  // ΣΑΣ: simple mapping
      {"\u0130", "i"},                               // İ
      {"I\u0131", "i\u0131"},                        // ı stays
      {"\u041f\u0420\u0418\u0412\u0415\u0422",
       "\u043f\u0440\u0438\u0432\u0435\u0442"},
      {"\u00c9COLE \u00c0 \u00d8", "\u00e9cole \u00e0 \u00f8"},
      {"\u1e9e", "\u00df"},  // capital sharp s
      {"\u65e5\u672c AB \U0001F600", "\u65e5\u672c ab \U0001F600"},
      {"A\xff"
       "B\xe2\x82",
       "a\xff"
       "b\xe2\x82"},  // invalid bytes kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToLower(c.text), c.want);
  }
}

TEST(Utf8Test, EqualFoldUsesSimpleFolding) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"AI", "ai", true},
      {"Tech News", "tECH nEWS", true},
      {"", "", true},
      {"ai", "ai ", false},
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2", true},  // ΣΑΣ, σας
      {"K", "\u212a", true},                               // Kelvin sign
      {"s", "\u017f", true},                               // long s
      {"\u00b5", "\u039c", true},                          // micro, Mu
      {"\u00df", "\u1e9e", true},                          // ß, ẞ
      {"\u00df", "ss", false},                             // no full folding
      {"\u0130", "i", false},
      {"\u0130", "I", false},
      {"\u0131", "I", false},
      {"\u0131", "i", false},
      {"\u0130", "\u0130", true},
      {"\u041d\u043e\u0432\u043e\u0441\u0442\u0438",
       "\u043d\u041e\u0412\u041e\u0421\u0422\u0418", true},
      {"\u65e5\u672c", "\u65e5\u672c", true},
      {"\u01c5", "\u01c4", true},  // Dž, DŽ
      {"\xff", "\xff", true},
      {"\xff", "\xfe", false},
      {"\xff", "\ufffd", false},  // an invalid byte is not U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs "s + std::string(c.b));
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
    EXPECT_EQ(Fold(c.a) == Fold(c.b), c.equal);
  }
}

TEST(Utf8Test, WhiteSpace) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085',
                     U'\u00a0', U'\u1680', U'\u2000', U'\u200a', U'\u2028',
                     U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(IsSpace(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'a', U'\0', U'\u200b', U'\ufeff', U'\u180e', U'_'}) {
    EXPECT_FALSE(IsSpace(c)) << static_cast<uint32_t>(c);
  }

  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\n\nBody text\n\n", "Body text"},
      {"\u3000\u00a0 \u65e5\u672c \u2029", "\u65e5\u672c"},
      {"a b", "a b"},
      {" \xff ", "\xff"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is no space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimSpace(c.text), c.want);
  }
}

TEST(Utf8Test, CutWithoutSplittingCharacters) {
  std::string_view text = "ab\u00e9\u65e5\U0001F600";  // 1+1+2+3+4 bytes
  struct Case {
    std::size_t max;
    std::string_view bytes;
    std::string_view chars;
  } cases[] = {
      {0, "", ""},
      {1, "a", "a"},
      {2, "ab", "ab"},
      {3, "ab", "ab\u00e9"},
      {4, "ab\u00e9", "ab\u00e9\u65e5"},
      {5, "ab\u00e9", text},
      {6, "ab\u00e9", text},
      {7, "ab\u00e9\u65e5", text},
      {10, "ab\u00e9\u65e5", text},
      {11, text, text},
      {100, text, text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    EXPECT_EQ(CutBytes(text, c.max), c.bytes);
    EXPECT_EQ(CutChars(text, c.max), c.chars);
  }
  // An invalid byte is a character of its own.
  EXPECT_EQ(CutBytes("a\xe2\x82"
                     "b",
                     2),
            "a\xe2");
  EXPECT_EQ(CutChars("a\xe2\x82"
                     "b",
                     3),
            "a\xe2\x82");
}

}  // namespace
}  // namespace base::utf8
