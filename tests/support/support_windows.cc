// Test helpers on Windows (the unit test binary run under Wine). The
// end-to-end tests run the Windows programs from the Linux side, so running
// a program is not offered here.
#if defined(_WIN32)

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "support/support.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// _putenv_s changes the C runtime's copy and the process environment both,
// so getenv and GetEnvironmentVariableW agree.
void setVariable(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}
void unsetVariable(const std::string& name) { _putenv_s(name.c_str(), ""); }

const char* const kClearedVariables[] = {
    "HOME",        "GITHUB_TOKEN", "HTTP_PROXY", "http_proxy",
    "HTTPS_PROXY", "https_proxy",  "NO_PROXY",   "no_proxy",
    "ALL_PROXY",   "all_proxy",    "USERPROFILE"};

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = base / ("tidewell-test-" + std::to_string(random()) +
                                 std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(dir, error)) {
      path_ = dir.generic_string();
      return;
    }
  }
  std::abort();
}

TempHome::TempHome() {
  for (const char* name : kClearedVariables) {
    const char* value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    unsetVariable(name);
  }
  setVariable("USERPROFILE", path());
  setVariable("HOME", path());
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setVariable(name, *value);
    } else {
      unsetVariable(name);
    }
  }
}

ScopedTZ::ScopedTZ(const char* tz) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  setVariable("TZ", tz);
  _tzset();
}

ScopedTZ::~ScopedTZ() {
  if (saved_) {
    setVariable("TZ", *saved_);
  } else {
    unsetVariable("TZ");
  }
  _tzset();
}

RefusedPort::RefusedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  fd_ = static_cast<int>(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
  EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort() {
  if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
}

std::string FindInPath(const std::string&) { return ""; }

RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>&, const RunOptions&) {
  ADD_FAILURE() << "running " << program
                << " is left to the end-to-end tests on Linux";
  return {};
}

}  // namespace testsupport

#endif  // defined(_WIN32)
