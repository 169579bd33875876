/*
 * Places the daemon's files in the data folder, reads and writes the recorded process id, and
 * tells the daemon from other processes. A caller gets the id from ReadPID and passes it to
 * IsDaemonRunning, because a number in the file does not prove that its process still lives.
 * WritePID stores the plain decimal form that ReadPID parses.
 */
#include "gazette/daemon.h"

#include <cstdint>
#include <limits>

#include "base/file.h"
#include "base/process.h"

namespace gazette {

const std::vector<std::string>& DaemonArgs() {
  static const std::vector<std::string> args = {"up"};
  return args;
}

std::string PidFilePath(const config::Folders& folders) {
  return base::JoinPath({folders.data, "gazette.pid"});
}

std::string LockFilePath(const config::Folders& folders) {
  return base::JoinPath({folders.data, "gazette.pid.lock"});
}

std::string LogFilePath(const config::Folders& folders) {
  return base::JoinPath({folders.data, "gazette.log"});
}

base::Result<int> ReadPID(const std::string& path) {
  TW_TRY(std::string text, base::ReadFile(path));
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits_start = i;
  int64_t value = 0;
  constexpr int64_t kLimit = std::numeric_limits<int>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow. One above the largest int may
    // pass here, because with a minus sign it is the smallest int; without the sign the range
    // check below refuses it.
    if (value > kLimit + 1) return base::Fail("PID out of range");
  }
  if (i == digits_start) return base::Fail("no PID in file");
  if (negative) value = -value;
  if (value > kLimit || value < std::numeric_limits<int>::min()) {
    return base::Fail("PID out of range");
  }
  return static_cast<int>(value);
}

base::Status WritePID(const std::string& path, int pid) {
  TW_TRY_STATUS(base::MakeDirs(base::DirName(path), 0755));
  return base::WriteFileAtomic(path, std::to_string(pid), 0644);
}

bool IsProcessRunning(int pid) { return base::ProcessAlive(pid); }

bool IsDaemonRunning(int pid) {
  return base::ProcessAlive(pid) && base::RunsSelfWith(pid, DaemonArgs());
}

}  // namespace gazette
