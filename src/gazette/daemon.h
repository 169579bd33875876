// The sync daemon's files and how it is told from other processes, shared
// by `up`, `down` and `status` (the status use case reads them too).
#ifndef TIDEWELL_GAZETTE_DAEMON_H_
#define TIDEWELL_GAZETTE_DAEMON_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace gazette {

// The arguments with which the daemon runs: the detached child is started
// with exactly these, and a process of this program is taken for the daemon
// when its arguments begin with them (`up --detach=false` is a daemon too).
const std::vector<std::string>& DaemonArgs();

// <data>/gazette.pid: the daemon's process id in decimal, nothing else.
std::string PidFilePath(const config::Folders& folders);
// <data>/gazette.pid.lock: locked by the running daemon for its whole life
// (one daemon per data folder), holding its process id.
std::string LockFilePath(const config::Folders& folders);
// <data>/gazette.log: where a detached daemon's output is appended.
std::string LogFilePath(const config::Folders& folders);

// The decimal integer at the start of the file (leading blanks and a sign
// allowed, anything after the digits ignored). A missing file, or one that
// does not begin with a number that fits a process id, is an error.
base::Result<int> ReadPID(const std::string& path);
// Creates the folder and writes the id as decimal text.
base::Status WritePID(const std::string& path, int pid);

// Whether a process with this id is active.
bool IsProcessRunning(int pid);
// Whether the process with this id is this program running as the daemon
// (DaemonArgs). A recorded id that the system has since given to another
// process is not.
bool IsDaemonRunning(int pid);

}  // namespace gazette

#endif  // TIDEWELL_GAZETTE_DAEMON_H_
