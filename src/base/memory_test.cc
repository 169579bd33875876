#include "base/memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrefaultForWriteTest, LeavesContentsAsTheyAre) {
  // Ranges that start and end inside pages, cover several, or none at all.
  std::string buffer(1 << 20, '\0');
  for (size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<char>('a' + i % 26);
  }
  const std::string before = buffer;
  struct Range {
    size_t offset, length;
  };
  for (const Range& r : {Range{0, 0}, Range{1, 10}, Range{100, 5000},
                         Range{4095, 3 * 4096 + 2}, Range{0, 1 << 20}}) {
    base::PrefaultForWrite(buffer.data() + r.offset, r.length);
  }
  EXPECT_TRUE(buffer == before);
}

}  // namespace
