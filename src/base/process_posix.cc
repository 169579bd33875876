// Process services on Linux and other POSIX systems; /proc is used where the
// kernel offers it and only Linux offers it.
#if !defined(_WIN32)

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "base/file.h"
#include "base/process.h"

extern char** environ;

namespace base {
namespace {

// The target of a symbolic link such as /proc/self/exe.
Result<std::string> readLink(const std::string& path) {
  std::string buffer(256, '\0');
  while (true) {
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(PathError("readlink", path, errno));
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Linux marks the executable of a running program whose file was replaced
// (an upgrade or a rebuild) with this suffix; the program is still ours.
std::string withoutDeletedMark(std::string path) {
  constexpr std::string_view kMark = " (deleted)";
  if (path.ends_with(kMark)) path.resize(path.size() - kMark.size());
  return path;
}

std::string procPath(int pid, std::string_view entry) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(entry);
}

bool validPid(int pid) { return pid > 0; }

// True for a process that has ended but waits to be collected (state Z or X
// in /proc/<pid>/stat). Where /proc is missing, nothing is known: false.
bool isZombie(int pid) {
  auto stat = ReadFile(procPath(pid, "stat"));
  if (!stat) return false;
  // "pid (comm) S ...": comm may hold blanks and parentheses, so the state
  // follows the last closing parenthesis.
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  char state = (*stat)[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

int CurrentPid() { return static_cast<int>(::getpid()); }

Result<std::string> ExecutablePath() { return readLink("/proc/self/exe"); }

bool ProcessAlive(int pid) {
  if (!validPid(pid)) return false;
  int status = 0;
  pid_t waited = ::waitpid(pid, &status, WNOHANG);
  if (waited == pid) return false;  // our child had ended; now collected
  if (waited == 0) return true;     // our child, still running
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  return !isZombie(pid);
}

bool RunsSelfWith(int pid, const std::vector<std::string>& leading) {
  if (!validPid(pid)) return false;
  auto own = readLink("/proc/self/exe");
  auto theirs = readLink(procPath(pid, "exe"));
  if (!own || !theirs) return false;
  struct stat own_stat {
  }, their_stat{};
  const bool same_file =
      ::stat("/proc/self/exe", &own_stat) == 0 &&
      ::stat(procPath(pid, "exe").c_str(), &their_stat) == 0 &&
      own_stat.st_dev == their_stat.st_dev &&
      own_stat.st_ino == their_stat.st_ino;
  if (!same_file && withoutDeletedMark(*own) != withoutDeletedMark(*theirs)) {
    return false;
  }
  auto cmdline = ReadFile(procPath(pid, "cmdline"));
  if (!cmdline || cmdline->empty()) return false;
  // NUL-separated words, the last one NUL-terminated.
  std::vector<std::string> words;
  size_t start = 0;
  while (start < cmdline->size()) {
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    words.emplace_back(*cmdline, start, end - start);
    start = end + 1;
  }
  if (words.size() < leading.size() + 1) return false;
  return std::equal(leading.begin(), leading.end(), words.begin() + 1);
}

Result<AppendFile> AppendFile::Open(const std::string& path) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  if (fd <= 2) {
    // With a standard stream closed the file may land on 0..2, where the
    // child's own redirections would overwrite it.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    if (moved < 0) return std::unexpected(PathError("open", path, err));
    fd = moved;
  }
  return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<int> StartDetached(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::string& work_dir,
                          const AppendFile& output) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int err = posix_spawn_file_actions_init(&actions); err != 0) {
    return std::unexpected(ErrnoError(err));
  }
  if (int err = posix_spawnattr_init(&attr); err != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(ErrnoError(err));
  }
  // A session of its own: no controlling terminal, so closing the console
  // or its hang-up does not reach the child. Signal mask and handlers start
  // clean whatever the caller had set.
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  int err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID |
                                                POSIX_SPAWN_SETSIGMASK |
                                                POSIX_SPAWN_SETSIGDEF);
  if (err == 0) err = posix_spawnattr_setsigmask(&attr, &empty);
  if (err == 0) err = posix_spawnattr_setsigdefault(&attr, &all);
  if (err == 0) {
    err =
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (err == 0) err = posix_spawn_file_actions_adddup2(&actions, output.fd_, 1);
  if (err == 0) err = posix_spawn_file_actions_adddup2(&actions, output.fd_, 2);
  if (err == 0) {
    err = posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  }
  // Descriptors the caller inherited without close-on-exec (a pipe of
  // whoever ran it) must not be held open for the child's whole life.
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (err == 0) {
    err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(),
                      environ);
    if (err != 0) {
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attr);
      return std::unexpected(PathError("exec", program, err));
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return std::unexpected(ErrnoError(err));
  return static_cast<int>(pid);
}

Status Process::Terminate() const {
  if (::kill(pid_, SIGTERM) != 0) return std::unexpected(ErrnoError(errno));
  return {};
}

Result<Process> FindProcess(int pid) {
  if (!validPid(pid) || (::kill(pid, 0) != 0 && errno == ESRCH)) {
    return Failf("process {} not found", pid);
  }
  return Process(pid);
}

void OnStopRequest(std::function<void()> handler) {
  sigset_t requests;
  sigemptyset(&requests);
  sigaddset(&requests, SIGTERM);
  sigaddset(&requests, SIGINT);
  sigaddset(&requests, SIGHUP);
  // Blocked here and so in every thread started later: only the waiting
  // thread below ever takes these signals.
  pthread_sigmask(SIG_BLOCK, &requests, nullptr);
  std::thread([requests, handler = std::move(handler)] {
    int sig = 0;
    while (sigwait(&requests, &sig) != 0) {
    }
    handler();
    // End the way the signal would have ended us, so a parent sees it.
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }).detach();
}

int TerminalRows() {
  if (isatty(STDOUT_FILENO) == 0) return 0;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
    return 24;
  }
  return size.ws_row;
}

int TerminalColumns() {
  if (isatty(STDOUT_FILENO) == 0) return 0;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return 80;
  }
  return size.ws_col;
}

bool ProgramInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    std::string candidate(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size()
                                                       : colon + 1);
    if (candidate.empty()) continue;
    candidate.append("/").append(name);
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

Status RunPager(const std::string& command, std::string_view text) {
  auto fail = [&command](int err) {
    return std::unexpected(
        Error("run pager " + command + ": " + ErrnoError(err).message()));
  };
  std::fflush(stdout);
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) return fail(errno);
  // A pager that quits early closes the pipe: that must end the write, not
  // the program.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  std::fwrite(text.data(), 1, text.size(), pipe);
  const int status = pclose(pipe);
  sigaction(SIGPIPE, &saved, nullptr);
  if (status == -1) return fail(errno);
  // 127: the shell could not find the command.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    return std::unexpected(
        Error("run pager " + command + ": command not found"));
  }
  return {};
}

}  // namespace base

#endif  // !defined(_WIN32)
