// The Windows file services (file_windows.cc), in the Windows unit test
// binary under Wine.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "base/win32.h"
#include "support/support.h"

namespace base {
namespace {

TEST(WindowsFileTest, NamesThatWindowsCannotStoreBecomeStorable) {
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"con", "con-"},           {"CON", "CON-"},
      {"nul.md", "nul-.md"},     {"aux.tar.gz", "aux-.tar.gz"},
      {"prn", "prn-"},           {"com1", "com1-"},
      {"lpt9.txt", "lpt9-.txt"}, {"com0", "com0"},
      {"com10", "com10"},        {"console", "console"},
      {"feed.", "feed-"},        {"feed. .", "feed---"},
      {"news", "news"},          {"ünïcode", "ünïcode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StorableName(c.name), c.want);
    // Stable: the result is a fixed point.
    EXPECT_EQ(StorableName(StorableName(c.name)), c.want);
  }
}

TEST(WindowsFileTest, NonAsciiNamesRoundTrip) {
  testsupport::TempDir dir;
  const std::string folder = JoinPath({dir.path(), "Café", "日本語"});
  ASSERT_TRUE(MakeDirs(folder));
  const std::string path = JoinPath({folder, "2024-01-01-ünïcode-—.md"});
  ASSERT_TRUE(WriteFileAtomic(path, "one"));
  ASSERT_TRUE(WriteFileAtomic(path, "two\n"));  // replaces the first
  auto read = ReadFile(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "two\n");
  auto info = Stat(path);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_regular);
  EXPECT_EQ(info->size, 4);
  auto entries = ListDir(folder);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);  // no temporary file left
  EXPECT_EQ((*entries)[0].name, "2024-01-01-ünïcode-—.md");
  EXPECT_FALSE((*entries)[0].is_dir);

  auto missing = ReadFile(JoinPath({folder, "missing.md"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " +
                                           JoinPath({folder, "missing.md"}) +
                                           ": no such file or directory");
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound));
}

TEST(WindowsFileTest, LinkNewFileKeepsAnExistingName) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("article.md");
  auto first = WriteTempFile(path, "first");
  ASSERT_TRUE(first);
  ASSERT_TRUE(LinkNewFile(*first, path));
  auto second = WriteTempFile(path, "second");
  ASSERT_TRUE(second);
  Status taken = LinkNewFile(*second, path);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().Is(ErrorKind::kAlreadyExists));
  EXPECT_EQ(*ReadFile(path), "first");
}

// The batch writes of an open folder, through the path-based calls here.
TEST(WindowsFileTest, OpenDirWritesAndLinksEntries) {
  testsupport::TempDir dir;
  auto folder = OpenDir::Open(dir.path());
  ASSERT_TRUE(folder);
  auto first = folder->WriteTemp("a.md", "first");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->find('/'), std::string::npos) << *first;
  EXPECT_TRUE(folder->Has(*first));
  EXPECT_FALSE(folder->Has("a.md"));
  ASSERT_TRUE(folder->LinkNew(*first, "a.md"));
  EXPECT_TRUE(folder->Has("a.md"));
  EXPECT_FALSE(folder->Has(*first));
  auto second = folder->WriteTemp("a.md", "second");
  ASSERT_TRUE(second);
  Status taken = folder->LinkNew(*second, "a.md");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().Is(ErrorKind::kAlreadyExists));
  EXPECT_EQ(*ReadFile(dir.Join("a.md")), "first");
  EXPECT_EQ(*ReadFile(dir.Join(*second)), "second");
  ASSERT_TRUE(folder->Remove(*second));
  Status gone = folder->Remove(*second);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(ErrorKind::kNotFound));
  EXPECT_TRUE(folder->Sync());
  auto entries = ListDir(dir.path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);  // no temporary file left
}

TEST(WindowsFileTest, LockIsExclusiveAndItsRecordStaysReadable) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("daemon.lock");
  EXPECT_FALSE(FileLock::IsHeld(path));
  {
    auto lock = FileLock::TryAcquire(path);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->Record("1234"));
    EXPECT_TRUE(FileLock::IsHeld(path));
    auto second = FileLock::TryAcquire(path);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().Is(ErrorKind::kAlreadyExists));
    // Others read the holder's id while the lock is held.
    EXPECT_EQ(*ReadFile(path), "1234");
  }
  EXPECT_FALSE(FileLock::IsHeld(path));
  EXPECT_TRUE(FileLock::TryAcquire(path));
}

TEST(WindowsFileTest, HomeIsTheProfileFolderThenHomeDriveAndPath) {
  testsupport::TempHome home;  // USERPROFILE set to the temporary folder
  const std::string drive = GetEnv("HOMEDRIVE").value_or("");
  const std::string path = GetEnv("HOMEPATH").value_or("");
  EXPECT_EQ(HomeDir(), home.path());
  _putenv_s("USERPROFILE", "");
  _putenv_s("HOMEDRIVE", "D:");
  _wputenv_s(L"HOMEPATH", L"\\Users\\Zo\u00eb");
  EXPECT_EQ(HomeDir(), "D:/Users/Zoë");
  _putenv_s("HOMEPATH", "");
  EXPECT_EQ(HomeDir(), "");
  _putenv_s("HOMEDRIVE", drive.c_str());
  _putenv_s("HOMEPATH", path.c_str());
}

TEST(WindowsProcessTest, OwnProcessIsAliveAndRunsItself) {
  EXPECT_TRUE(ProcessAlive(CurrentPid()));
  EXPECT_TRUE(RunsSelfWith(CurrentPid(), {}));
  // The leading arguments decide, read from the process itself.
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(words, nullptr);
  for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(words[i]));
  LocalFree(words);
  EXPECT_TRUE(RunsSelfWith(CurrentPid(), args));
  args.push_back("up --not-an-argument");
  EXPECT_FALSE(RunsSelfWith(CurrentPid(), args));
  EXPECT_FALSE(ProcessAlive(0));
  EXPECT_FALSE(ProcessAlive(-1));
  EXPECT_FALSE(FindProcess(0));
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->ends_with("/unit_tests.exe")) << *exe;
}

}  // namespace
}  // namespace base

#endif  // defined(_WIN32)
