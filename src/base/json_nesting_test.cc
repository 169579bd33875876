#include "base/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace base {
namespace {

TEST(CheckJsonNesting, RefusesDeepNestingOutsideStrings) {
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string limit = std::string(64, '{') + std::string(64, '}');
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", true},
      {R"({"a": [1, {"b": []}]})", true},
      {limit, true},
      {deep, false},
      // A bomb that never closes is refused as soon as it passes the bound.
      {std::string(1000000, '['), false},
      // Brackets in strings, escaped quotes included, are text.
      {"[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]",
       true},
      // Closing more than was opened does not buy depth.
      {"]]]]" + deep, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.ok) {
      EXPECT_THAT(CheckJsonNesting(c.text), IsOk());
    } else {
      Status refused = CheckJsonNesting(c.text);
      EXPECT_THAT(refused,
                  HasError("invalid JSON: nested deeper than 64 levels"));
      EXPECT_TRUE(refused.error().Is(ErrorKind::kInvalid));
    }
  }
  EXPECT_THAT(CheckJsonNesting("[[[]]]", 2),
              HasError("invalid JSON: nested deeper than 2 levels"));
}

}  // namespace
}  // namespace base
