/*
 * Checks that points in time survive a round trip through YAML and that bad ones give the expected
 * errors. Both tests use one small record, whose Describe serves Encode and Decode alike.
 */
#include "yaml/time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace yamltimetest {

struct Stamped {
  std::string title;
  base::Time published_at;
  base::Time read_at;
};
// Stands in the same namespace as Stamped so that argument-dependent lookup finds it.
void Describe(yaml::Mapper& m, Stamped& s) {
  m.Field("title", s.title);
  m.Field("published_at", s.published_at);
  m.Field("read_at", s.read_at, yaml::kOmitEmpty);
}

namespace {

TEST(YamlTime, WrittenPlainAndReadBackWithOffset) {
  Stamped s{
      "x", base::Time::FromCivil({2024, 3, 4, 23, 30, 0, 500000000}, -5 * 3600),
      base::Time()};
  base::Result<std::string> text = yaml::Encode(s);
  ASSERT_THAT(text, IsOk());
  // The zero read_at is left out because of kOmitEmpty, and 500000000 nanoseconds shorten to ".5".
  EXPECT_EQ(*text, "title: x\npublished_at: 2024-03-04T23:30:00.5-05:00\n");

  // The Unix epoch is not the zero time, so the field now appears.
  s.read_at = base::Time::FromUnix(0);
  text = yaml::Encode(s);
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text,
            "title: x\npublished_at: 2024-03-04T23:30:00.5-05:00\n"
            "read_at: 1970-01-01T00:00:00Z\n");
  base::Result<Stamped> back = yaml::Decode<Stamped>(*text);
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->published_at, s.published_at);
  EXPECT_EQ(back->read_at, s.read_at);
  // Quoted text reaches Parse as well, and year 1 is the zero time.
  EXPECT_TRUE(yaml::Decode<Stamped>("published_at: \"0001-01-01T00:00:00Z\"\n")
                  ->published_at.IsZero());
}

TEST(YamlTime, Errors) {
  Stamped far{"x", base::Time::FromCivil({10000, 1, 1}), base::Time()};
  EXPECT_THAT(yaml::Encode(far),
              HasError("time year outside of range [0,9999]"));
  EXPECT_THAT(
      yaml::Decode<Stamped>("title: x\npublished_at: yesterday\n"),
      HasError("yaml: line 2: parse time \"yesterday\": not in the form "
               "YYYY-MM-DDTHH:MM:SS with a zone (Z or +hh:mm)"));
}

}  // namespace
}  // namespace yamltimetest
