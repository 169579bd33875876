// Test helpers that need POSIX: temporary folders and variables, ports,
// and running the programs.
#if !defined(_WIN32)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

#include "support/support.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern =
      (fs::temp_directory_path() / "tidewell-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  path_ = made;
}

namespace {
const char* const kClearedVariables[] = {
    "HOME",        "GITHUB_TOKEN", "HTTP_PROXY", "http_proxy",
    "HTTPS_PROXY", "https_proxy",  "NO_PROXY",   "no_proxy",
    "ALL_PROXY",   "all_proxy",    "USERPROFILE"};
}

TempHome::TempHome() {
  for (const char* name : kClearedVariables) {
    const char* value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(name);
  }
  ::setenv("HOME", path().c_str(), 1);
  // The home folder of the Windows programs (WindowsBinDir).
  ::setenv("USERPROFILE", path().c_str(), 1);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

ScopedTZ::ScopedTZ(const char* tz) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  ::setenv("TZ", tz, 1);
  ::tzset();
}

ScopedTZ::~ScopedTZ() {
  if (saved_) {
    ::setenv("TZ", saved_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

RefusedPort::RefusedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
  EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size()
                                                       : colon + 1);
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args,
                     const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    std::abort();
  }
  std::string path = ProgramPath(program);
  std::vector<std::string> argv_storage = {path};
  // A Windows program of the build runs under Wine.
  const bool windows =
      WindowsBinDir() && program.find('/') == std::string::npos;
  if (windows) {
    const char* wine = std::getenv("TW_E2E_WINE");
    argv_storage.insert(argv_storage.begin(),
                        wine != nullptr ? wine : FindInPath("wine64"));
    path = argv_storage.front();
  }
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    for (const char* name : kClearedVariables) ::unsetenv(name);
    if (!options.home.empty()) {
      ::setenv("HOME", options.home.c_str(), 1);
      // Where a Windows program finds its home folder.
      if (windows) ::setenv("USERPROFILE", options.home.c_str(), 1);
    }
    for (const auto& name : options.unset) ::unsetenv(name.c_str());
    for (const auto& [name, value] : options.env) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.max_file_bytes) {
      const rlimit limit{static_cast<rlim_t>(*options.max_file_bytes),
                         static_cast<rlim_t>(*options.max_file_bytes)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!options.stdin_data.empty()) {
    signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] ssize_t n = ::write(in_pipe[1], options.stdin_data.data(),
                                         options.stdin_data.size());
  }
  ::close(in_pipe[1]);

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::seconds(options.timeout_seconds);
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  bool killed = false;
  std::optional<int> reaped;
  while (open_count > 0) {
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count());
    if (left <= 0) {
      if (!reaped) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
      break;
    }
    // A process that Wine starts keeps Wine's standard error for its own
    // messages, so a daemon started under Wine holds the pipes open: there
    // the program's end, not the pipes', ends the output.
    // Once reaped, a second waitpid would fail (and the id may be another
    // process's by then): the program stays ended.
    bool ended = reaped.has_value();
    if (windows && !ended) {
      int exit_status = 0;
      ended = ::waitpid(pid, &exit_status, WNOHANG) == pid;
      if (ended) reaped = exit_status;
      left = std::min(left, 50);
    }
    if (::poll(fds, 2, ended ? 0 : left) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ended && (fds[0].revents | fds[1].revents) == 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[8192];
      ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 0 ? result.out : result.err)
            .append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  if (reaped) {
    status = *reaped;
  } else {
    ::waitpid(pid, &status, 0);
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  if (killed) result.err += "\n[test: killed after time-out]\n";
  return result;
}

}  // namespace testsupport

#endif  // !defined(_WIN32)
