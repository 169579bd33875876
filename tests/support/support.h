// Shared test helpers: a temporary HOME, running the built programs, a local
// HTTP server on 127.0.0.1, and matchers for Result values.
#ifndef TIDEWELL_TESTS_SUPPORT_SUPPORT_H_
#define TIDEWELL_TESTS_SUPPORT_SUPPORT_H_

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"

namespace testsupport {

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Path of `relative` inside the folder.
  std::string Join(const std::string& relative) const;
  // Writes a file (creating parents) and returns its path.
  std::string Write(const std::string& relative,
                    const std::string& content) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

// Sets HOME to a fresh temporary folder for the life of the object and puts
// the old value back after. Also clears GITHUB_TOKEN and proxy variables.
class TempHome : public TempDir {
 public:
  TempHome();
  ~TempHome();
  std::string ConfigDir() const { return Join(".config/tidewell"); }
  std::string DataDir() const { return Join(".local/share/tidewell"); }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A clock that moves only when told, or when a caller sleeps: SleepUntil
// jumps to the deadline at once. Safe to use from several threads.
class FakeClock final : public base::Clock {
 public:
  explicit FakeClock(base::Time start) : now_(start) {}
  base::Time Now() const override;
  Steady SteadyNow() const override;
  void SleepUntil(Steady deadline) const override;
  void Advance(base::Duration d);
  // Total time spent in SleepUntil.
  base::Duration Slept() const;

 private:
  mutable std::mutex mu_;
  mutable base::Time now_;
  mutable Steady steady_{};
  mutable base::Duration slept_{};
};

// Sets TZ for its scope and restores it afterwards. POSIX zone texts
// ("EST5EDT,M3.2.0,M11.1.0") need no zone database.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz);
  ~ScopedTZ();
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, and
// held for the object's life so no other server can take it.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct RunResult {
  int status = -1;  // exit status, or 128+signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string home;                        // HOME for the child
  std::map<std::string, std::string> env;  // extra variables
  std::vector<std::string> unset;          // variables to remove
  std::string stdin_data;
  std::string cwd;
  int timeout_seconds = 60;
  // The largest file the child may write (RLIMIT_FSIZE), SIGXFSZ ignored: a
  // longer write fails with EFBIG, as on a full disk.
  std::optional<long> max_file_bytes;
};

// The folder of the Windows programs (TW_E2E_WINDOWS_BIN), when the tests
// run those under Wine (`make windows-test`; TW_E2E_WINE names the loader,
// else wine64 from PATH) in place of build/bin.
std::optional<std::string> WindowsBinDir();

// Runs build/bin/<program> with `args` and collects its output; the
// <program>.exe of WindowsBinDir() under Wine when that is set.
RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args,
                     const RunOptions& options = {});
// Full path of a built program; a path with a slash is taken as it is, so
// RunProgram also runs other programs (peers in interoperability tests).
std::string ProgramPath(const std::string& program);
// The path of an executable `name` found in PATH, or "" when there is none.
std::string FindInPath(const std::string& name);
// Path inside the source tree (for fixtures).
std::string SourcePath(const std::string& relative);

struct Request {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path with the raw query, as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain";
  std::map<std::string, std::string> headers;
};

// A local HTTP/1.1 server on 127.0.0.1 with a free port, running on its own
// thread until destruction. Unknown paths answer 404.
class LocalServer {
 public:
  using Handler = std::function<Response(const Request&)>;
  LocalServer();
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Serves GET `path` with a fixed response or a handler.
  void Serve(const std::string& path, Response response);
  void Handle(const std::string& path, Handler handler);
  // Serves every GET whose path has `prefix`.
  void HandlePrefix(const std::string& prefix, Handler handler);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;
  std::string url(const std::string& path) const;
  // Every request received so far, in order.
  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace testsupport

// Matchers for base::Result / base::Status.
MATCHER(IsOk, "") {
  if (arg) return true;
  *result_listener << "error: " << arg.error().message();
  return false;
}
MATCHER_P(HasError, message, "") {
  if (arg) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "error: " << arg.error().message();
  return arg.error().message() == std::string(message);
}

#endif  // TIDEWELL_TESTS_SUPPORT_SUPPORT_H_
