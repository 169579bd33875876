#include "support/support.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/file.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::Join(const std::string& relative) const {
  return path_ + "/" + relative;
}

namespace {

// The test's paths are UTF-8, which a plain std::string path is not taken
// for on Windows (the ANSI code page is).
fs::path utf8Path(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

std::string TempDir::Write(const std::string& relative,
                           const std::string& content) const {
  std::string full = Join(relative);
  fs::create_directories(utf8Path(full).parent_path());
  std::ofstream(utf8Path(full), std::ios::binary) << content;
  return full;
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream in(utf8Path(Join(relative)), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool TempDir::Exists(const std::string& relative) const {
  // Through the programs' own file layer, which reaches long paths on
  // Windows.
  return base::Exists(Join(relative));
}

std::optional<std::string> WindowsBinDir() {
  const char* dir = std::getenv("TW_E2E_WINDOWS_BIN");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::string(dir);
}

std::string ProgramPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  if (auto windows = WindowsBinDir()) return *windows + "/" + program + ".exe";
  return std::string(TW_BIN_DIR) + "/" + program;
}

std::string SourcePath(const std::string& relative) {
  return std::string(TW_SOURCE_DIR) + "/" + relative;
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
