// Files and folders, with errors in the "op path: reason" form.
#ifndef TIDEWELL_BASE_FILE_H_
#define TIDEWELL_BASE_FILE_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

// Lexical clean-up: repeated and trailing separators, "." and resolvable
// ".." components removed; "" becomes ".".
std::string CleanPath(std::string_view path);
// Joins the non-empty parts with "/" and cleans the result.
std::string JoinPath(std::initializer_list<std::string_view> parts);
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  off_t size = 0;
  mode_t mode = 0;
};
// kNotFound when the path does not exist.
Result<FileInfo> Stat(const std::string& path);
bool Exists(const std::string& path);

// The most ReadFile reads.
inline constexpr size_t kMaxReadBytes = size_t{1} << 30;
// ReadRegularFile(path, kMaxReadBytes): a FIFO, a device or a folder is
// refused at once, never waited on or read without end.
Result<std::string> ReadFile(const std::string& path);
// Reads a regular file of at most `max_bytes` (a link to one counts). Any
// other kind (a FIFO, a device, a folder) fails at once, without blocking:
// "read <path>: not a regular file"; a longer one "read <path>: larger than
// <max> bytes".
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);
// Writes through a temporary file in the same folder and a rename, so readers
// never see a partial file. A new file gets `mode`; a replaced one keeps its
// own. A `path` that is a symbolic link is written through to its target, so
// the link stays. The temporary file is flushed to disk before the rename
// and the folder after it: after a crash or power loss `path` holds the old
// content or the new, whole.
Status WriteFileAtomic(const std::string& path, std::string_view content,
                       mode_t mode = 0644);
// How old a temporary file of an ended writer must be before
// RemoveStaleTempFiles takes it for abandoned: a writer that has ended
// writes no more, so at once.
inline constexpr std::chrono::seconds kStaleTempAge{0};
// Removes the temporary files that writes into `dir` left behind when their
// process was killed: those whose writing process has ended and that are at
// least `min_age` old. Best effort: nothing is reported.
void RemoveStaleTempFiles(const std::string& dir,
                          std::chrono::seconds min_age = kStaleTempAge);
// The first `limit` bytes of the file (all of it when shorter).
Result<std::string> ReadFileHead(const std::string& path, size_t limit);

// Batches of new files made durable together: WriteTempFile writes each
// under a hidden temporary name beside its `path` (not flushed), the caller
// flushes them all (SyncFile on each, or SyncFileSystem once), then
// LinkNewFile gives each its name and SyncDir makes the names durable.
// Returns the temporary file's path.
Result<std::string> WriteTempFile(const std::string& path,
                                  std::string_view content, mode_t mode = 0644);
// Gives the file `temp` the name `path` unless that name exists (then
// kAlreadyExists and `temp` stays), and removes the temporary name.
Status LinkNewFile(const std::string& temp, const std::string& path);
// fsync of one file; of a folder (its entries); syncfs of the file system
// that holds `path`.
Status SyncFile(const std::string& path);
Status SyncDir(const std::string& path);
Status SyncFileSystem(const std::string& path);
// Creates `path` and every missing parent with `mode`.
Status MakeDirs(const std::string& path, mode_t mode = 0755);
Status RemoveFile(const std::string& path);
Status RenameFile(const std::string& from, const std::string& to);

struct DirEntry {
  std::string name;
  bool is_dir = false;
};
// Entries of a folder sorted by name, without "." and "..".
Result<std::vector<DirEntry>> ListDir(const std::string& path);

// What tells one version of a file from another without reading it: a file
// replaced by another has a new inode; one written in place a new size or
// modification time; one touched back to an old time a new status-change
// time. Times are nanoseconds since 1970.
struct FileStamp {
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// An entry of an open folder as a stat that follows links sees it.
struct EntryInfo {
  FileStamp stamp;
  bool is_dir = false;
};

// A regular file's text with the stamp it had when it was opened.
struct StampedText {
  std::string text;
  FileStamp stamp;
  bool whole = false;  // the text is the whole file, not only its head
};

// A folder held open, to look at and write many of its entries by name
// without resolving the folder's path for each.
class OpenDir {
 public:
  // Errors as ListDir's: "open <path>: <reason>" (kNotFound when missing).
  static Result<OpenDir> Open(const std::string& path);
  OpenDir(OpenDir&& other) noexcept;
  OpenDir& operator=(OpenDir&&) = delete;
  OpenDir(const OpenDir&) = delete;
  ~OpenDir();

  // The path the folder was opened by.
  const std::string& Path() const { return path_; }
  // The folder's own stamp: a new modification time whenever an entry is
  // added, removed or renamed.
  Result<FileStamp> Stamp() const;
  // As ListDir.
  Result<std::vector<DirEntry>> List() const;
  // The entry `name`, links followed; kNotFound when it is gone.
  Result<EntryInfo> StatEntry(const std::string& name) const;
  // The first `head` bytes (all when shorter) of the entry `name`, which must
  // be a regular file of at most `max_bytes`, as ReadRegularFile.
  Result<StampedText> ReadEntry(const std::string& name, size_t head,
                                size_t max_bytes) const;
  // ReadEntry into `into`, whose text keeps its storage: a walk over many
  // files reads them all into one buffer. On failure `into` is unspecified.
  Status ReadEntryInto(const std::string& name, size_t head, size_t max_bytes,
                       StampedText& into) const;

  // The batch of new files of WriteTempFile and LinkNewFile, for entries of
  // this folder; errors name the entry's whole path, as theirs do.
  // Whether the folder has an entry `name`; a symbolic link counts, even
  // one that leads nowhere (the name is taken all the same).
  bool Has(const std::string& name) const;
  // WriteTempFile for the entry `name`; returns the temporary entry's name,
  // which RemoveStaleTempFiles knows as it knows WriteTempFile's.
  Result<std::string> WriteTemp(const std::string& name,
                                std::string_view content, mode_t mode = 0644);
  // LinkNewFile from the entry `temp` to the entry `name`: kAlreadyExists
  // (and `temp` stays) when `name` exists.
  Status LinkNew(const std::string& temp, const std::string& name) const;
  // RemoveFile of the entry `name`.
  Status Remove(const std::string& name) const;
  // Whether the entry `name` is a symbolic link (or, on Windows, another
  // reparse point), which writes must not go through.
  bool IsLink(const std::string& name) const;
  // Flushes the entry `name` (a file WriteTemp wrote) to disk; a symbolic
  // link is not followed.
  Status SyncEntry(const std::string& name) const;
  // SyncDir of the folder.
  Status Sync() const;

 private:
  OpenDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // POSIX: the folder's descriptor, which the lookups go through. Windows
  // has no lookups relative to an open folder: -1, and each lookup opens
  // path_ + "/" + name.
  int fd_ = -1;
  std::string path_;
  // What WriteTemp learnt from its first file: the id its temporary names
  // carry, and whether the file mode creation mask takes bits off `mode`
  // (then each file is given its mode afterwards).
  int writer_ = 0;
  mode_t checked_mode_ = 0;  // 0: no file written yet
  bool mode_trimmed_ = true;
};

// An advisory lock on a lock file, held until destruction (or the end of
// the process).
class FileLock {
 public:
  // Waits until the lock is free.
  static Result<FileLock> Acquire(const std::string& path);
  // Does not wait: kAlreadyExists while another holder has the lock.
  static Result<FileLock> TryAcquire(const std::string& path);
  // Whether some holder has the lock on `path` now; false when the file is
  // missing or cannot be opened.
  static bool IsHeld(const std::string& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

  // Replaces the lock file's content with `text` (such as the holder's
  // process id, for others to read).
  Status Record(std::string_view text) const;

 private:
  FileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// One file or folder name (no separators) as this system's file systems
// can store it. Unchanged on POSIX systems. On Windows, where the device
// names CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 (in any case, alone or
// before an extension) cannot be files and trailing dots and blanks are
// dropped: a "-" follows such a device name ("con.md" -> "con-.md") and
// each trailing dot or blank becomes "-". The same name always gives the
// same result.
std::string StorableName(std::string name);

std::optional<std::string> GetEnv(const char* name);
// The user's home folder, or "" when it cannot be determined.
std::string HomeDir();

}  // namespace base

#endif  // TIDEWELL_BASE_FILE_H_
