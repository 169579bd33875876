/*
 * Exercises the path, file, folder, temporary-file and error helpers on a POSIX system, using real
 * files, links, a FIFO and a device instead of mocks. The tests that touch the disk each work in a
 * temporary folder of their own, so they share no files and need no order among themselves. Within
 * a test the steps do build on each other: a write sets up the state that the next read, listing
 * or removal checks. ASSERT leaves the test at once where later lines rely on the result, while
 * EXPECT records a failure and goes on. Error texts are compared whole, so the verb, the path and
 * the reason are all part of what is pinned down here.
 */
#include "base/file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/support.h"

namespace base {
namespace {

TEST(PathTest, CleanAndJoin) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", "."},
      {"a//b/", "a/b"},
      {"/a/./b/../c", "/a/c"},
      {"../a", "../a"},
      {"/..", "/"},
      {"a/..", "."},
      {"./.config", ".config"},
  };
  // In "/a/./b/../c" the "." goes and ".." cancels "b", giving "/a/c". A leading ".." has nothing
  // to cancel and stays in a relative path, but at the root it is dropped.
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  EXPECT_EQ(JoinPath({"", ".config", "tidewell"}), ".config/tidewell");
  EXPECT_EQ(JoinPath({".", ".local", "share"}), ".local/share");
  // A later part that starts with a slash does not restart the path: "/home/u/" and "/x" meet in a
  // single slash, and the empty last part adds none.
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
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  std::string file = nested + "/b.txt";
  ASSERT_THAT(WriteFileAtomic(file, "hello"), IsOk());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::chmod(file.c_str(), 0600);
  // The mode was just changed to 0600, which differs from the 0644 given to new files, so a
  // replacement that fell back to the default would show.
  ASSERT_THAT(WriteFileAtomic(file, "again"), IsOk());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its mode";
  EXPECT_EQ(*ReadFile(file), "again");

  // Empty content must still create the file. It is written after b.txt yet expected first below,
  // so the listing has to be sorted by name.
  ASSERT_THAT(WriteFileAtomic(nested + "/a.txt", ""), IsOk());
  auto entries = ListDir(nested);
  ASSERT_THAT(entries, IsOk());
  ASSERT_EQ(entries->size(), 2u) << "no temporary file is left behind";
  EXPECT_EQ((*entries)[0].name, "a.txt");
  EXPECT_EQ((*entries)[1].name, "b.txt");

  ASSERT_THAT(RemoveFile(file), IsOk());
  auto missing = ReadFile(file);
  EXPECT_THAT(missing,
              HasError("open " + file + ": no such file or directory"));
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound));
  // A folder is reported under "read" and a missing file under "open".
  EXPECT_THAT(ReadFile(nested),
              HasError("read " + nested + ": is a directory"));
  // The error names a.txt, the component that blocks the way, and not the longer path asked for.
  EXPECT_THAT(MakeDirs(nested + "/a.txt/z"),
              HasError("mkdir " + nested + "/a.txt: not a directory"));
}

// Listings must neither hang on a FIFO nor read a device without end.
TEST(FileTest, ReadRegularFileOnly) {
  testsupport::TempDir dir;
  const std::string fifo = dir.Join("fifo.md");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string zero = dir.Join("zero.md");
  // The type of the link's target decides, not the harmless-looking name.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  const std::string text = dir.Write("text.md", std::string(100, 'x'));
  const std::string linked = dir.Join("linked.md");
  ASSERT_EQ(::symlink("text.md", linked.c_str()), 0);

  EXPECT_THAT(ReadRegularFile(fifo, 1000),
              HasError("read " + fifo + ": not a regular file"));
  EXPECT_THAT(ReadRegularFile(zero, 1000),
              HasError("read " + zero + ": not a regular file"));
  EXPECT_THAT(ReadRegularFile(dir.path(), 1000),
              HasError("read " + dir.path() + ": not a regular file"));
  // The bound is inclusive: 100 bytes are refused at 99 and accepted at 100.
  EXPECT_THAT(ReadRegularFile(text, 99),
              HasError("read " + text + ": larger than 99 bytes"));
  EXPECT_EQ(ReadRegularFile(text, 100).value_or(""), std::string(100, 'x'));
  EXPECT_EQ(ReadRegularFile(linked, 100).value_or(""), std::string(100, 'x'));
  // Every other reader too: settings, lists, caches, imported files.
  EXPECT_THAT(ReadFile(fifo),
              HasError("read " + fifo + ": not a regular file"));
  EXPECT_THAT(ReadFile("/dev/zero"),
              HasError("read /dev/zero: not a regular file"));
  // A sparse file far beyond the bound is refused before anything is read.
  const std::string sparse = dir.Join("sparse.opml");
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Extends the file to one byte past the bound without writing any data, the smallest size that
  // must be refused.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxReadBytes) + 1), 0);
  ::close(fd);
  EXPECT_THAT(ReadFile(sparse),
              HasError(fmt::format("read {}: larger than {} bytes", sparse,
                                   kMaxReadBytes)));
  EXPECT_EQ(ReadFile(linked).value_or(""), std::string(100, 'x'));
}

// A settings file kept elsewhere and linked in stays a link: the write goes
// to the target, through a chain of links, and creates a missing target.
TEST(FileTest, WriteThroughSymbolicLinks) {
  testsupport::TempDir dir;
  const std::string target = dir.Write("dotfiles/feeds.yaml", "old");
  ASSERT_THAT(MakeDirs(dir.Join("data")), IsOk());
  const std::string link = dir.Join("data/feeds.yaml");
  // A relative target is resolved from the folder of the link, here data, so ".." leads to its
  // sibling dotfiles.
  ASSERT_EQ(::symlink("../dotfiles/feeds.yaml", link.c_str()), 0);
  const std::string chain = dir.Join("data/chain.yaml");
  ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0);
  const std::string dangling = dir.Join("data/config.yaml");
  ASSERT_EQ(::symlink("../dotfiles/config.yaml", dangling.c_str()), 0);

  ASSERT_THAT(WriteFileAtomic(link, "new"), IsOk());
  // The chain runs from chain.yaml over the link feeds.yaml to dotfiles/feeds.yaml, the file the
  // previous write reached, so "newer" is what remains there.
  ASSERT_THAT(WriteFileAtomic(chain, "newer"), IsOk());
  ASSERT_THAT(WriteFileAtomic(dangling, "made"), IsOk());
  struct stat st;
  for (const std::string& path : {link, chain, dangling}) {
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << path;
  }
  EXPECT_EQ(dir.Read("dotfiles/feeds.yaml"), "newer");
  EXPECT_EQ(dir.Read("dotfiles/config.yaml"), "made");
  auto entries = ListDir(dir.Join("dotfiles"));
  ASSERT_THAT(entries, IsOk());
  EXPECT_EQ(entries->size(), 2u) << "no temporary file is left behind";
}

// New files written and named relative to an open folder: each ends with
// its mode whatever the creation mask, an existing name is never replaced,
// and errors name the whole path.
TEST(OpenDirTest, WritesAndLinksNewFiles) {
  testsupport::TempDir dir;
  ASSERT_THAT(MakeDirs(dir.Join("f")), IsOk());
  const std::string folder = dir.Join("f");
  auto open = OpenDir::Open(folder);
  ASSERT_THAT(open, IsOk());
  // Under this mask a plain create with 0644 would end as 0600, so the 0644 expected below needs
  // the mode set explicitly. The mask belongs to the whole process and is restored before the
  // first ASSERT that could leave the test.
  const mode_t saved_mask = ::umask(077);
  auto private_temp = open->WriteTemp("private.md", "p", 0600);
  auto temp = open->WriteTemp("a.md", "one");
  auto second = open->WriteTemp("a.md", "two");
  ::umask(saved_mask);
  ASSERT_THAT(private_temp, IsOk());
  ASSERT_THAT(temp, IsOk());
  ASSERT_THAT(second, IsOk());
  // The process id in the name is what lets RemoveStaleTempFiles tell whether the writer still
  // runs.
  EXPECT_TRUE(temp->starts_with(".a.md.tmp" + std::to_string(::getpid()) + "."))
      << *temp;
  EXPECT_NE(*temp, *second);
  EXPECT_FALSE(open->Has("a.md"));
  EXPECT_TRUE(open->Has(*temp));
  ASSERT_EQ(::symlink("missing", dir.Join("f/dangling.md").c_str()), 0);
  EXPECT_TRUE(open->Has("dangling.md")) << "a link takes its name";
  ASSERT_THAT(open->Remove("dangling.md"), IsOk());

  // LinkNew moves the name: afterwards a.md exists and the temporary name is gone.
  ASSERT_THAT(open->LinkNew(*temp, "a.md"), IsOk());
  ASSERT_THAT(open->LinkNew(*private_temp, "private.md"), IsOk());
  EXPECT_TRUE(open->Has("a.md"));
  EXPECT_FALSE(open->Has(*temp));
  EXPECT_EQ(dir.Read("f/a.md"), "one");
  struct stat st;
  ASSERT_EQ(::stat(dir.Join("f/a.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(dir.Join("f/private.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Status taken = open->LinkNew(*second, "a.md");
  EXPECT_THAT(taken, HasError("link " + folder + "/a.md: file exists"));
  EXPECT_TRUE(taken.error().Is(ErrorKind::kAlreadyExists));
  EXPECT_EQ(dir.Read("f/a.md"), "one");
  EXPECT_EQ(dir.Read("f/" + *second), "two") << "the temporary file stays";
  ASSERT_THAT(open->Remove(*second), IsOk());
  EXPECT_THAT(open->Remove(*second),
              HasError("remove " + folder + "/" + *second +
                       ": no such file or directory"));
  // The source is what is missing, but the error names the destination.
  EXPECT_THAT(open->LinkNew(*second, "b.md"),
              HasError("link " + folder + "/b.md: no such file or directory"));
  EXPECT_THAT(open->Sync(), IsOk());
  auto entries = ListDir(folder);
  ASSERT_THAT(entries, IsOk());
  EXPECT_EQ(entries->size(), 2u) << "no temporary file is left behind";

  // A folder removed while open takes no new files.
  ASSERT_THAT(RemoveFile(dir.Join("f/a.md")), IsOk());
  // rmdir only takes an empty folder, so both files have to go first.
  ASSERT_THAT(RemoveFile(dir.Join("f/private.md")), IsOk());
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  EXPECT_THAT(open->WriteTemp("c.md", "three"),
              HasError("open " + folder + "/c.md: no such file or directory"));
}

// Only temporary files of writers that have ended, and old enough, go.
TEST(FileTest, RemoveStaleTempFiles) {
  testsupport::TempDir dir;
  pid_t ended = ::fork();
  // _exit skips the exit handlers and stream buffers the child inherited from the test program.
  // The parent then reaps it, since an unreaped child would still hold its process id.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> stale = {
      ".feeds.yaml.tmp" + dead + ".0", ".2024-03-05-a.md.tmp" + dead + ".17"};
  // The last three carry the ended writer's id but lack, in turn, the final number, the target
  // name and the leading dot.
  const std::vector<std::string> kept = {
      ".feeds.yaml.tmp" + alive + ".0",  // its writer still runs
      "feeds.yaml",
      ".feeds.yaml.tmp" + dead,  // not a name of ours
      ".tmp" + dead + ".1",
      "notes.tmp" + dead + ".2",
  };
  for (const std::string& name : stale) dir.Write(name, "x");
  for (const std::string& name : kept) dir.Write(name, "x");
  dir.Write(".fresh.tmp" + dead + ".3", "x");
  // Two hours old, all but the fresh one.
  const timeval old[2] = {{::time(nullptr) - 7200, 0},
                          {::time(nullptr) - 7200, 0}};
  auto entries = ListDir(dir.path());
  ASSERT_THAT(entries, IsOk());
  // The kept files are aged too, so their survival cannot be put down to being new.
  for (const DirEntry& e : *entries) {
    if (e.name.starts_with(".fresh")) continue;
    ASSERT_EQ(::utimes(dir.Join(e.name).c_str(), old), 0);
  }

  // At 7200 seconds the old files are past the limit of 3600; the fresh one stays for its age
  // alone, as its writer has ended.
  RemoveStaleTempFiles(dir.path(), std::chrono::hours(1));
  for (const std::string& name : stale) EXPECT_FALSE(dir.Exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(dir.Exists(name)) << name;
  EXPECT_TRUE(dir.Exists(".fresh.tmp" + dead + ".3"));
  // By default the writer's end is enough, however new the file.
  RemoveStaleTempFiles(dir.path());
  EXPECT_FALSE(dir.Exists(".fresh.tmp" + dead + ".3"));
  for (const std::string& name : kept) EXPECT_TRUE(dir.Exists(name)) << name;
  RemoveStaleTempFiles(dir.Join("missing"));  // nothing to do, no failure
}

// Each Wrap puts its context in front, so the outermost step reads first, and the kind of the
// innermost cause survives both layers for callers to test.
TEST(ErrorTest, WrapKeepsKindAndReadsOutsideIn) {
  Error cause("no such thing", ErrorKind::kNotFound);
  Error wrapped = Wrap("parse feeds.yaml", Wrap("read config", cause));
  EXPECT_EQ(wrapped.message(), "parse feeds.yaml: read config: no such thing");
  EXPECT_TRUE(wrapped.Is(ErrorKind::kNotFound));
}

}  // namespace
}  // namespace base
