#include "base/file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/support.h"

namespace base {
namespace {

TEST(PathTest, CleanAndJoin) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", "."},          {"a//b/", "a/b"},   {"/a/./b/../c", "/a/c"},
      {"../a", "../a"},   {"/..", "/"},       {"a/..", "."},
      {"./.config", ".config"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  EXPECT_EQ(JoinPath({"", ".config", "tidewell"}), ".config/tidewell");
  EXPECT_EQ(JoinPath({".", ".local", "share"}), ".local/share");
  EXPECT_EQ(JoinPath({"/home/u/", "/x", ""}), "/home/u/x");
  EXPECT_EQ(DirName("/a/b/c.md"), "/a/b");
  EXPECT_EQ(BaseName("/a/b/c.md"), "c.md");
}

TEST(FileTest, WriteReadListRemove) {
  testsupport::TempDir dir;
  std::string nested = dir.Join("x/y");
  ASSERT_THAT(MakeDirs(nested), IsOk());
  struct stat st;
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  std::string file = nested + "/b.txt";
  ASSERT_THAT(WriteFileAtomic(file, "hello"), IsOk());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::chmod(file.c_str(), 0600);
  ASSERT_THAT(WriteFileAtomic(file, "again"), IsOk());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its mode";
  EXPECT_EQ(*ReadFile(file), "again");

  ASSERT_THAT(WriteFileAtomic(nested + "/a.txt", ""), IsOk());
  auto entries = ListDir(nested);
  ASSERT_THAT(entries, IsOk());
  ASSERT_EQ(entries->size(), 2u) << "no temporary file is left behind";
  EXPECT_EQ((*entries)[0].name, "a.txt");
  EXPECT_EQ((*entries)[1].name, "b.txt");

  ASSERT_THAT(RemoveFile(file), IsOk());
  auto missing = ReadFile(file);
  EXPECT_THAT(missing, HasError("open " + file + ": no such file or directory"));
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound));
  EXPECT_THAT(ReadFile(nested), HasError("read " + nested + ": is a directory"));
  EXPECT_THAT(MakeDirs(nested + "/a.txt/z"),
              HasError("mkdir " + nested + "/a.txt: not a directory"));
}

TEST(ErrorTest, WrapKeepsKindAndReadsOutsideIn) {
  Error cause("no such thing", ErrorKind::kNotFound);
  Error wrapped = Wrap("parse feeds.yaml", Wrap("read config", cause));
  EXPECT_EQ(wrapped.message(), "parse feeds.yaml: read config: no such thing");
  EXPECT_TRUE(wrapped.Is(ErrorKind::kNotFound));
}

}  // namespace
}  // namespace base
