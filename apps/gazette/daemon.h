// The sync daemon's files and process handling, shared by `up`, `down` and
// `status`.
#ifndef TIDEWELL_APPS_GAZETTE_DAEMON_H_
#define TIDEWELL_APPS_GAZETTE_DAEMON_H_

#include <string>

#include "app/context.h"
#include "base/error.h"
#include "config/config.h"

namespace gazette {

// <data>/gazette.pid: the daemon's process id in decimal, nothing else.
std::string pidFilePath(const config::Folders& folders);
// <data>/gazette.pid.lock: locked by the running daemon for its whole life
// (one daemon per data folder), holding its process id.
std::string lockFilePath(const config::Folders& folders);
// <data>/gazette.log: where a detached daemon's output is appended.
std::string logFilePath(const config::Folders& folders);

// The decimal integer at the start of the file (leading blanks and a sign
// allowed, anything after the digits ignored). A missing file, or one that
// does not begin with a number that fits a process id, is an error.
base::Result<int> readPID(const std::string& path);
// Creates the folder and writes the id as decimal text.
base::Status writePID(const std::string& path, int pid);

// Whether a process with this id is active.
bool isProcessRunning(int pid);
// Whether the process with this id is this program running as the daemon.
// A recorded id that the system has since given to another process is not.
bool isDaemonRunning(int pid);

// `up -d`: starts the daemon in the background and records its id; refuses
// while a daemon holds the lock. When the PID file cannot be written, the
// child is terminated and the start fails.
base::Status startDetached(const app::Context& app);
// `up`: the daemon loop in this process, holding the daemon lock; it returns
// only when another daemon holds the lock or on a failure at start, and
// otherwise runs until the process is stopped.
base::Status runForeground(const app::Context& app);
// `down`: terminates the recorded daemon.
base::Status stopDaemon(const app::Context& app);

}  // namespace gazette

#endif  // TIDEWELL_APPS_GAZETTE_DAEMON_H_
