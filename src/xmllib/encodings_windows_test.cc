// The code page conversions of the Windows build (encodings.cc), in the
// Windows unit test binary under Wine; the feed fixtures in windows-1252
// and GB2312 parse through them there.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <string>

#include "xmllib/encodings.h"

namespace xmllib {
namespace {

std::string Convert(unsigned code_page, const std::string& in, int room,
                    int* read) {
  std::string out(static_cast<size_t>(room), '\0');
  int outlen = room;
  int inlen = static_cast<int>(in.size());
  const int written = CodePageToUtf8(
      code_page, reinterpret_cast<unsigned char*>(out.data()), &outlen,
      reinterpret_cast<const unsigned char*>(in.data()), &inlen);
  EXPECT_EQ(written, outlen);
  *read = inlen;
  return out.substr(0, static_cast<size_t>(outlen));
}

TEST(CodePageTest, CharactersConvertWhileTheyFit) {
  const struct {
    unsigned code_page;
    std::string in;
    int room;
    std::string want;
    int read;
  } cases[] = {
      {1252, "\x93quoted\x94 5 \x80", 64, "\u201Cquoted\u201D 5 \u20AC", 12},
      {1252, "caf\xe9", 64, "caf\u00E9", 4},
      // "€" needs three bytes: it waits for a call with more room.
      {1252, "ab\x80z", 4, "ab", 2},
      {1252, "ab\x80z", 5, "ab\u20AC", 3},
      {936, "\xd6\xd0\xce\xc4 ok", 64, "\u4E2D\u6587 ok", 7},
      // A double-byte character cut off at the end is left for the next
      // call, and so is one that does not fit.
      {936, "a\xd6\xd0\xce", 64, "a\u4E2D", 3},
      {936, "a\xd6\xd0\xce\xc4", 4, "a\u4E2D", 3},
      {932, "\x93\xfa\x96\x7b", 64, "\u65E5\u672C", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + " " + c.in);
    int read = 0;
    EXPECT_EQ(Convert(c.code_page, c.in, c.room, &read), c.want);
    EXPECT_EQ(read, c.read);
  }
}

// Longer than one block, with the room ending inside the second.
TEST(CodePageTest, LongInputStopsWhereTheRoomEnds) {
  const std::string in(5000, '\xe9');  // "é": two bytes each
  int read = 0;
  const std::string out = Convert(1252, in, 9001, &read);
  EXPECT_EQ(read, 4500);
  EXPECT_EQ(out.size(), 9000u);
  EXPECT_EQ(out.substr(0, 4), "\u00E9\u00E9");
}

}  // namespace
}  // namespace xmllib

#endif  // defined(_WIN32)
