#include "output/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace output {
namespace {

struct Route {
  int64_t id = 0;
  std::string path;
  base::Time created_at;

  Json ToJson() const {
    return Json::Object()
        .Set("id", id)
        .Set("path", path)
        .Set("created_at", created_at);
  }
};

struct Group {
  std::string name;
  std::vector<Route> routes;
  std::optional<std::vector<std::string>> tags;

  Json ToJson() const {
    return Json::Object()
        .Set("name", name)
        .Set("routes", output::ToJson(routes))
        .Set("tags", output::ToJson(tags));
  }
};

std::string escaped(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(JsonTest, Scalars) {
  EXPECT_EQ(Json().Indented(), "null\n");
  EXPECT_EQ(Json(true).Indented(), "true\n");
  EXPECT_EQ(Json(false).Indented(), "false\n");
  EXPECT_EQ(Json(0).Indented(), "0\n");
  EXPECT_EQ(Json(-42).Indented(), "-42\n");
  EXPECT_EQ(Json(INT64_MIN).Indented(), "-9223372036854775808\n");
  EXPECT_EQ(Json(UINT64_MAX).Indented(), "18446744073709551615\n");
  EXPECT_EQ(Json("").Indented(), "\"\"\n");
  EXPECT_EQ(Json(std::string_view("a&b")).Indented(), "\"a\\u0026b\"\n");
}

TEST(JsonTest, AbsentListIsNullAndEmptyListIsBrackets) {
  std::optional<std::vector<Route>> absent;
  std::optional<std::vector<Route>> empty = std::vector<Route>{};
  EXPECT_EQ(ToJson(absent).Indented(), "null\n");
  EXPECT_EQ(ToJson(empty).Indented(), "[]\n");
  EXPECT_EQ(ToJson(std::vector<int>{}).Indented(), "[]\n");
  EXPECT_EQ(Json::Object().Indented(), "{}\n");
}

TEST(JsonTest, RecordsInFieldOrderNestedIndentation) {
  Route first{1, "/github", *base::ParseRFC3339("2025-01-31T08:05:09Z")};
  Route second{2, "/a?x=1&y=<2>",
               *base::ParseRFC3339("2024-03-04T23:30:00.25-05:00")};
  Group group{"Dev Tools", {first, second}, std::nullopt};
  Group empty{"", {}, std::vector<std::string>{}};
  std::vector<Group> groups = {group, empty};

  EXPECT_EQ(ToJson(groups).Indented(),
            R"([
  {
    "name": "Dev Tools",
    "routes": [
      {
        "id": 1,
        "path": "/github",
        "created_at": "2025-01-31T08:05:09Z"
      },
      {
        "id": 2,
        "path": "/a?x=1\u0026y=\u003c2\u003e",
        "created_at": "2024-03-04T23:30:00.25-05:00"
      }
    ],
    "tags": null
  },
  {
    "name": "",
    "routes": [],
    "tags": []
  }
]
)");
}

TEST(JsonTest, MapKeysSortedInByteOrder) {
  std::map<std::string, int> ordered = {{"b", 2}, {"a", 1}, {"B", 3}};
  std::unordered_map<std::string, std::vector<std::string>> unordered = {
      {"\u00e9t\u00e9", {"x"}},
      {"zeta", {}},
      {"Zeta", {"y", "z"}},
      {"alpha", {}}};
  EXPECT_EQ(ToJson(ordered).Indented(),
            "{\n  \"B\": 3,\n  \"a\": 1,\n  \"b\": 2\n}\n");
  EXPECT_EQ(ToJson(unordered).Indented(),
            R"({
  "Zeta": [
    "y",
    "z"
  ],
  "alpha": [],
  "zeta": [],
  "été": [
    "x"
  ]
}
)");
}

TEST(JsonTest, DocumentBuiltByHand) {
  Json doc = Json::Object()
                 .Set("view_name", "Morning")
                 .Set("count", 2u)
                 .Set("articles", Json::Array().Push(7).Push(Json()))
                 .Set("nested", Json::Object().Set("ok", true));
  EXPECT_EQ(doc.Size(), 4u);
  EXPECT_EQ(doc.Indented(), R"({
  "view_name": "Morning",
  "count": 2,
  "articles": [
    7,
    null
  ],
  "nested": {
    "ok": true
  }
}
)");
}

TEST(JsonTest, StringEscapes) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"/", R"("/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"\x7f", "\"\x7f\""},  // DEL is no control character here
      {"<a href=\"x\">&amp;</a>",
       R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"\u00e9\u65e5\u672c\U0001F600 \u2713",
       "\"\u00e9\u65e5\u672c\U0001F600 \u2713\""},
      {"\u2027\u202a", "\"\u2027\u202a\""},
      {"\ufffd", "\"\ufffd\""},  // a real U+FFFD stays as it is
      // Every byte that is not part of valid UTF-8 becomes \ufffd.
      {"a\x80"
       "b",
       R"("a\ufffdb")"},                  // lone continuation
      {"\xe2\x9c", R"("\ufffd\ufffd")"},  // truncated
      {"\xe2\x9c"
       "x",
       R"("\ufffd\ufffdx")"},                                 // interrupted
      {"\xc0\xbc", R"("\ufffd\ufffd")"},                      // overlong '<'
      {"\xe0\x80\xbc", R"("\ufffd\ufffd\ufffd")"},            // overlong '<'
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // > U+10FFFF
      {"\xff\xfe", R"("\ufffd\ufffd")"},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98", "\"\U0001F600\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(escaped(c.text), c.want);
  }
}

TEST(JsonTest, KeysAreEscapedToo) {
  EXPECT_EQ(Json::Object().Set("a<b", 1).Indented(),
            "{\n  \"a\\u003cb\": 1\n}\n");
}

}  // namespace
}  // namespace output
