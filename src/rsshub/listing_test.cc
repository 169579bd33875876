#include "rsshub/listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace rsshub {
namespace {

// The quick pass must read exactly what the general decoder reads, and give
// up on everything it cannot be sure of, errors first of all.
TEST(PlainListingTest, AgreesWithTheDecoderOrGivesUp) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  struct Case {
    std::string body;
    bool plain;  // whether the quick pass reads it
  };
  const Case cases[] = {
      // Read by the quick pass.
      {"[]", true},
      {" \r\n\t[ ]\n", true},
      {R"([{"name": "a", "path": "lib/routes/a", "sha": "0f", "size": 0,
           "download_url": null, "type": "dir", "ok": true, "no": false,
           "n": -12, "_links": {"name": "x", "type": "file", "l": [1, {}, []]}},
          {"name": "b", "type": "file"}, {}])",
       true},
      {R"([{"name": "a", "name": null}, {"type": "x", "type": "dir"}])", true},
      {"[{\"a\": " + deep + "}]", false},  // nested deeper than it follows
      // Left to the decoder, which reads them.
      {R"([{"name": "caf\u00e9", "path": "a\/b"}])", false},
      {"[{\"name\": \"caf\xc3\xa9\"}]", false},
      {"\xef\xbb\xbf[]", false},
      {R"([{"size": 1.5}, {"size": 2e3}, {"size": 12345678901234567890}])",
       false},
      // Errors, which only the decoder reports.
      {"", false},
      {"{}", false},
      {"[1]", false},
      {R"([{"name": 1}])", false},
      {R"([{"name": ["a"]}])", false},
      {R"([{"a": 01}])", false},
      {R"([{"a": -}])", false},
      {R"([{"a": 1e999}])", false},
      {R"([{"a": tru}])", false},
      {R"([{"a": 1x}])", false},
      {R"([{"a": [1,]}])", false},
      {R"([{"a": 1},])", false},
      {R"([{"a": 1}] x)", false},
      {std::string("[]\0", 3), false},
      {"[{\"name\": \"a\nb\"}]", false},
      {R"([{"name": "a)", false},
      {"[{\"name\" \"a\"}]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto plain = readPlainListing(c.body);
    auto decoded = decodeListing(c.body);
    EXPECT_EQ(plain.has_value(), c.plain);
    if (plain) {
      ASSERT_THAT(decoded, IsOk());
      EXPECT_EQ(*plain, *decoded);
    }
    // What a sync sees is always the decoder's answer.
    auto parsed = parseRouteList(c.body);
    ASSERT_EQ(parsed.has_value(), decoded.has_value());
    if (parsed) {
      EXPECT_EQ(*parsed, *decoded);
    } else {
      EXPECT_EQ(parsed.error().message(), decoded.error().message());
    }
  }
}

}  // namespace
}  // namespace rsshub
