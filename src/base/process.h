// Process services: the few operations on processes that the feed manager's
// daemon needs, behind one interface so that each operating system supplies
// its own implementation (process_posix.cc; a Windows one would sit beside
// it) and no caller holds platform code.
//
// Process ids are plain ints. Every operation treats an id of 0 or below as
// naming no process, so a bad id read from a file can never address a
// process group or "every process".
#ifndef TIDEWELL_BASE_PROCESS_H_
#define TIDEWELL_BASE_PROCESS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// The id of the calling process.
int CurrentPid();

// The absolute path of the running program's executable.
Result<std::string> ExecutablePath();

// Whether a process with this id exists and has not ended. A process that
// has ended but was not yet collected by its parent counts as ended; when it
// is a child of the caller, it is collected here.
bool ProcessAlive(int pid);

// Whether the process `pid` runs the same executable file as the caller,
// started with `leading` as its first arguments, whatever follows them (so
// "gazette up --detach=false" is the daemon, "gazette status" and an
// unrelated process that got a reused id are not). False when this cannot be
// found out, e.g. for another user's process. On Windows, where a process's
// arguments may not be readable (no right to its memory, an old system),
// the executable alone decides.
bool RunsSelfWith(int pid, const std::vector<std::string>& leading);

// A file opened for appending (created with mode 0644 when missing), to take
// a detached child's output. Closed on destruction.
class AppendFile {
 public:
  // Fails with "open <path>: <reason>"; the folder is not created.
  static Result<AppendFile> Open(const std::string& path);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

 private:
  friend Result<int> StartDetached(const std::string&,
                                   const std::vector<std::string>&,
                                   const std::string&, const AppendFile&);
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Starts `program` with `args` as a process that outlives the caller and any
// console: a session of its own, no standard input, standard output and
// error appended to `output`, `work_dir` as its working folder, the caller's
// environment, and none of the caller's other open files. Returns its id once
// the program is running; a program that cannot be run is an error here.
Result<int> StartDetached(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::string& work_dir,
                          const AppendFile& output);

// A process looked up by its id, to be terminated.
class Process {
 public:
  int pid() const { return pid_; }
  // Ends the process without waiting for it to be gone. It gets the
  // operating system's ordinary termination request, which a program that
  // called OnStopRequest answers by its handler and ending at once.
  Status Terminate() const;

 private:
  friend Result<Process> FindProcess(int pid);
  explicit Process(int pid) : pid_(pid) {}
  int pid_ = 0;
};

// Fails for an id that names no process ("process <pid> not found").
Result<Process> FindProcess(int pid);

// The number of rows of the terminal that standard output writes to, or 0
// when standard output is no terminal.
int TerminalRows();
// The number of columns of that terminal, or 0 when standard output is no
// terminal.
int TerminalColumns();

// Whether an executable file `name` lies in a folder of PATH (on Windows
// also with ".exe").
bool ProgramInPath(const std::string& name);

// Runs `command` through the system's shell (a pager such as "less -R") with
// `text` on its standard input, and waits until it ends. The pager quitting
// before it has read everything is no error. Fails with "run pager <command>:
// <reason>" when it cannot be started or the shell cannot run it.
Status RunPager(const std::string& command, std::string_view text);

// Arranges that, when the process is asked to stop (terminated, interrupted
// from the console, or its console closed), `handler` runs on a thread of its
// own and the process then ends as the request meant it to, even while other
// threads are busy. Call once, before any other thread starts, so that every
// thread leaves the requests to this one.
void OnStopRequest(std::function<void()> handler);

}  // namespace base

#endif  // TIDEWELL_BASE_PROCESS_H_
