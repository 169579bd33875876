#include "support/support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern =
      (fs::temp_directory_path() / "tidewell-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::Join(const std::string& relative) const {
  return path_ + "/" + relative;
}

std::string TempDir::Write(const std::string& relative,
                           const std::string& content) const {
  std::string full = Join(relative);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream in(Join(relative), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool TempDir::Exists(const std::string& relative) const {
  return fs::exists(Join(relative));
}

namespace {
const char* const kClearedVariables[] = {
    "HOME",        "GITHUB_TOKEN", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
    "https_proxy", "NO_PROXY",     "no_proxy",   "ALL_PROXY",  "all_proxy"};
}

TempHome::TempHome() {
  for (const char* name : kClearedVariables) {
    const char* value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(name);
  }
  ::setenv("HOME", path().c_str(), 1);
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

std::string ProgramPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return std::string(TW_BIN_DIR) + "/" + program;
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

std::string SourcePath(const std::string& relative) {
  return std::string(TW_SOURCE_DIR) + "/" + relative;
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
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    for (const char* name : kClearedVariables) ::unsetenv(name);
    if (!options.home.empty()) ::setenv("HOME", options.home.c_str(), 1);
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
  while (open_count > 0) {
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count());
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(fds, 2, left) < 0) {
      if (errno == EINTR) continue;
      break;
    }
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
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  if (killed) result.err += "\n[test: killed after time-out]\n";
  return result;
}

struct LocalServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<Request> requests;
  std::vector<std::pair<std::string, Handler>> exact;
  std::vector<std::pair<std::string, Handler>> prefixes;
};

LocalServer::LocalServer() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->server.Get(
      ".*", [impl](const httplib::Request& req, httplib::Response& res) {
        Request request;
        request.method = req.method;
        request.path = req.path;
        request.target = req.target;
        for (const auto& [name, value] : req.headers) {
          std::string lower = name;
          for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          request.headers[lower] = value;
        }
        request.body = req.body;
        Handler handler;
        {
          std::lock_guard<std::mutex> lock(impl->mutex);
          impl->requests.push_back(request);
          for (const auto& [path, h] : impl->exact) {
            if (path == req.path) handler = h;
          }
          if (!handler) {
            for (const auto& [prefix, h] : impl->prefixes) {
              if (req.path.rfind(prefix, 0) == 0) handler = h;
            }
          }
        }
        Response response{404, "404 page not found\n", "text/plain", {}};
        if (handler) response = handler(request);
        res.status = response.status;
        for (const auto& [name, value] : response.headers)
          res.set_header(name, value);
        res.set_content(response.body, response.content_type);
      });
  port_ = impl->server.bind_to_any_port("127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LocalServer::~LocalServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LocalServer::Serve(const std::string& path, Response response) {
  Handle(path, [response](const Request&) { return response; });
}

void LocalServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->exact.emplace_back(path, std::move(handler));
}

void LocalServer::HandlePrefix(const std::string& prefix, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->prefixes.emplace_back(prefix, std::move(handler));
}

std::string LocalServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string LocalServer::url(const std::string& path) const {
  return url() + path;
}

std::vector<Request> LocalServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace testsupport

namespace testsupport {

base::Time FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

base::Clock::Steady FakeClock::SteadyNow() const {
  std::lock_guard lock(mu_);
  return steady_;
}

void FakeClock::SleepUntil(Steady deadline) const {
  std::lock_guard lock(mu_);
  if (deadline <= steady_) return;
  const auto step =
      std::chrono::duration_cast<base::Duration>(deadline - steady_);
  slept_ += step;
  now_ = now_.Add(step);
  steady_ = deadline;
}

void FakeClock::Advance(base::Duration d) {
  std::lock_guard lock(mu_);
  now_ = now_.Add(d);
  steady_ += std::chrono::duration_cast<Steady::duration>(d);
}

base::Duration FakeClock::Slept() const {
  std::lock_guard lock(mu_);
  return slept_;
}

}  // namespace testsupport
