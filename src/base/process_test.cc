/*
 * Exercises the process services against real child processes, reading /proc and running small
 * system programs. Most tests open a log with AppendFile, start a child with StartDetached, hand
 * its id to Track, and then inspect its wait status, its output or what the services say about it.
 * An id must leave the tracked list once its child has been collected, because the fixture kills
 * whatever is still listed. The pager test needs no fixture, as RunPager waits for its own child.
 */
#include "base/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "support/support.h"

namespace base {
namespace {

// Children started here are killed and collected at the end of each test,
// whatever its outcome.
class ProcessTest : public ::testing::Test {
 protected:
  // SIGKILL cannot be caught or blocked, so the blocking wait that follows ends even for a child
  // that would sleep for minutes. This body runs before the members are destroyed, so the children
  // are gone before dir_ is.
  ~ProcessTest() override {
    for (int pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Call it as soon as the child's id is known, so that a later failed assertion still leaves the
  // child to the destructor.
  int Track(int pid) {
    children_.push_back(pid);
    return pid;
  }
  // Waits (bounded) for a child to end and returns its wait status.
  int Reap(int pid) {
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG a result of 0 means the child is still running. On a timeout the id stays
    // tracked and the destructor ends the child.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "child " << pid << " did not end";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A collected id may be given to a new process, which the destructor must not kill.
    std::erase(children_, pid);
    return status;
  }

  testsupport::TempDir dir_;
  // Children started but not yet collected.
  std::vector<int> children_;
};

TEST_F(ProcessTest, OwnIdAndExecutable) {
  EXPECT_EQ(CurrentPid(), static_cast<int>(::getpid()));
  auto exe = ExecutablePath();
  ASSERT_THAT(exe, IsOk());
  EXPECT_THAT(BaseName(*exe), ::testing::AnyOf("unit_tests", "test_base"));
  EXPECT_TRUE(ProcessAlive(CurrentPid()));
}

TEST_F(ProcessTest, IdsThatNameNoProcess) {
  // To kill(), 0 and negative ids address process groups or every process, so they have to be
  // refused before any system call. The empty argument list leaves the id as the only reason for
  // RunsSelfWith to say no.
  for (int pid : {0, -1, -2}) {
    EXPECT_FALSE(ProcessAlive(pid)) << pid;
    EXPECT_FALSE(RunsSelfWith(pid, {})) << pid;
    EXPECT_THAT(FindProcess(pid),
                HasError("process " + std::to_string(pid) + " not found"));
  }
}

TEST_F(ProcessTest, DetachedChildGetsItsOwnSessionNullInputAndTheFolder) {
  // The existing line shows that output is appended and the file is not truncated.
  const std::string log = dir_.Write("out.log", "earlier line\n");
  const std::string work = dir_.path();
  auto file = AppendFile::Open(log);
  ASSERT_THAT(file, IsOk());
  ::setenv("TW_PROCESS_TEST", "inherited", 1);
  // Prints: its folder, whether it leads its own session, what stdin holds,
  // the variable; then one line on stderr.
  auto pid = StartDetached(
      "/bin/sh",
      {"-c",
       "pwd; [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo leader; "
       "echo \"stdin:$(cat)\"; echo \"$TW_PROCESS_TEST\"; echo oops >&2"},
      work, *file);
  ::unsetenv("TW_PROCESS_TEST");
  ASSERT_THAT(pid, IsOk());
  Track(*pid);
  int status = Reap(*pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // "leader" appears only if the session id, field 6 of the stat file, equals the shell's own id.
  // Nothing follows "stdin:" because input is /dev/null, and "oops" comes last because both output
  // streams append to the same file.
  EXPECT_EQ(dir_.Read("out.log"), "earlier line\n" + CleanPath(work) +
                                      "\nleader\nstdin:\ninherited\noops\n");
}

TEST_F(ProcessTest, ChildSeesNoneOfTheCallersOtherFiles) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // deliberately without close-on-exec
  auto file = AppendFile::Open(dir_.Join("fds.log"));
  ASSERT_THAT(file, IsOk());
  // The caller's pipe ends are closed only after this start, so they are still open when the child
  // is created.
  auto pid =
      StartDetached("/bin/sh",
                    {"-c", "[ -e /proc/self/fd/" + std::to_string(pipe_fds[1]) +
                               " ] && echo open || echo closed"},
                    dir_.path(), *file);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ASSERT_THAT(pid, IsOk());
  Track(*pid);
  // Waiting for the child first makes sure its whole output is in the log.
  Reap(*pid);
  EXPECT_EQ(dir_.Read("fds.log"), "closed\n");
}

TEST_F(ProcessTest, StartFailures) {
  auto file = AppendFile::Open(dir_.Join("x.log"));
  ASSERT_THAT(file, IsOk());
  // The failed exec is reported to the caller as an error, so there is no child id to track.
  EXPECT_THAT(
      StartDetached(dir_.Join("missing"), {}, dir_.path(), *file),
      HasError("exec " + dir_.Join("missing") + ": no such file or directory"));
  EXPECT_THAT(AppendFile::Open(dir_.Join("no/such/dir/x.log")),
              HasError("open " + dir_.Join("no/such/dir/x.log") +
                       ": no such file or directory"));
}

TEST_F(ProcessTest, EndedChildIsCollectedAndNotAlive) {
  auto file = AppendFile::Open(dir_.Join("x.log"));
  ASSERT_THAT(file, IsOk());
  auto pid = StartDetached("/bin/true", {}, dir_.path(), *file);
  ASSERT_THAT(pid, IsOk());
  Track(*pid);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // ProcessAlive does the waiting itself: the call that returns false has also collected the
  // child.
  while (ProcessAlive(*pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // This second call finds no child to wait for and has to reach its answer through kill().
  EXPECT_FALSE(ProcessAlive(*pid));
  // Collected by ProcessAlive: nothing is left to wait for.
  EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
  // Already collected, so the destructor must not signal this id.
  std::erase(children_, *pid);
}

TEST_F(ProcessTest, TerminateEndsTheProcess) {
  auto file = AppendFile::Open(dir_.Join("x.log"));
  ASSERT_THAT(file, IsOk());
  auto pid = StartDetached("/bin/sleep", {"300"}, dir_.path(), *file);
  ASSERT_THAT(pid, IsOk());
  Track(*pid);
  EXPECT_TRUE(ProcessAlive(*pid));
  auto process = FindProcess(*pid);
  ASSERT_THAT(process, IsOk());
  EXPECT_EQ(process->pid(), *pid);
  ASSERT_THAT(process->Terminate(), IsOk());
  int status = Reap(*pid);
  // StartDetached resets signal handlers and the mask, so SIGTERM has its default effect on sleep
  // and shows up in the wait status.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The arguments this process was started with, from /proc.
std::vector<std::string> ownArgs() {
  // If the file cannot be read, the result is an empty list.
  auto cmdline = ReadFile("/proc/self/cmdline");
  std::vector<std::string> words;
  size_t start = 0;
  while (cmdline && start < cmdline->size()) {
    size_t end = cmdline->find('\0', start);
    words.emplace_back(*cmdline, start, end - start);
    start = end + 1;
  }
  // Drops the program name, which RunsSelfWith skips as well when it compares.
  if (!words.empty()) words.erase(words.begin());
  return words;
}

TEST_F(ProcessTest, RunsSelfWithTellsThisProgramFromOthers) {
  // A copy of this process: same executable, same arguments.
  pid_t copy = ::fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    ::pause();
    ::_exit(0);
  }
  // A forked child that never calls exec keeps its parent's executable and command line in /proc,
  // which makes it a match. It pauses until the destructor kills it.
  Track(copy);
  auto file = AppendFile::Open(dir_.Join("x.log"));
  ASSERT_THAT(file, IsOk());
  auto other = StartDetached("/bin/sleep", {"300"}, dir_.path(), *file);
  ASSERT_THAT(other, IsOk());
  Track(*other);

  std::vector<std::string> args = ownArgs();
  EXPECT_TRUE(RunsSelfWith(copy, args));
  std::vector<std::string> more = args;
  more.push_back("up");
  // One word more than the process has, so the length check rejects it.
  EXPECT_FALSE(RunsSelfWith(copy, more));
  // The leading arguments decide; whatever follows them (flags) does not.
  EXPECT_TRUE(RunsSelfWith(copy, {}));
  // Without arguments there is nothing to shorten or alter.
  if (!args.empty()) {
    std::vector<std::string> fewer(args.begin(), args.end() - 1);
    EXPECT_TRUE(RunsSelfWith(copy, fewer));
    std::vector<std::string> other = args;
    // The number of words stays the same, so here the comparison of the words decides.
    other.front() += "x";
    EXPECT_FALSE(RunsSelfWith(copy, other));
  }
  // Another program, even with the arguments it does have.
  EXPECT_FALSE(RunsSelfWith(*other, {"300"}));
}

// The second text is 1 MiB, more than a Linux pipe holds by default, so the write is still going
// on when the pager quits and meets a closed pipe.
TEST(PagerTest, HandsTheTextOverAndSurvivesAPagerThatQuitsEarly) {
  testsupport::TempDir dir;
  const std::string text = "line one\nline two\n";
  // RunPager returns only after the command has ended, so the file is complete when it is read.
  ASSERT_THAT(RunPager("cat > '" + dir.Join("paged") + "'", text), IsOk());
  EXPECT_EQ(dir.Read("paged"), text);
  // Quitting after one byte must not end this process with SIGPIPE.
  EXPECT_THAT(RunPager("head -c 1 >/dev/null", std::string(1 << 20, 'x')),
              IsOk());
  // The shell itself starts, so this failure is seen only from its exit status 127.
  EXPECT_THAT(RunPager("no-such-pager-xyz", text),
              HasError("run pager no-such-pager-xyz: command not found"));
}

}  // namespace
}  // namespace base
