// Files and folders on Linux and other POSIX systems.
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/file.h"
#include "base/file_internal.h"
#include "base/process.h"

namespace base {

using internal::TempEntryName;
using internal::TempFileWriter;
using internal::TempName;

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(PathError("stat", path, errno));
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.size = st.st_size;
  info.mode = st.st_mode & 07777;
  return info;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

namespace {

// Up to `limit` bytes from an open file, read straight into `content`: the
// size fstat gave (`size_hint`), then whatever the file grew by. Closes `fd`.
// Returns 0, or the errno of a failed read. `regular`: the file is a regular
// file, whose read returns all it has up to the size asked for, so a read
// that stops at size_hint when asked for more has reached the end, and no
// further read is needed to see it.
int readOpenFileInto(int fd, size_t size_hint, size_t limit,
                     std::string& content, bool regular = false) {
  content.clear();
  std::size_t size = 0;
  if (size_hint > 0) content.resize(std::min(limit, size_hint + 1));
  while (size < limit) {
    if (size == content.size())
      content.resize(
          std::min(limit, std::max<std::size_t>(65536, content.size() * 2)));
    ssize_t n = ::read(fd, content.data() + size, content.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
    if (regular && size == size_hint && size < content.size()) break;
  }
  ::close(fd);
  content.resize(size);
  return 0;
}

// readOpenFileInto, naming `path` in the error.
Result<std::string> readOpenFile(int fd, const std::string& path,
                                 size_t size_hint, size_t limit) {
  std::string content;
  const int err = readOpenFileInto(fd, size_hint, limit, content);
  if (err != 0) return std::unexpected(PathError("read", path, err));
  return content;
}

// Up to `limit` bytes of the file.
Result<std::string> readUpTo(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  struct stat st;
  size_t size_hint = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    size_hint = static_cast<size_t>(st.st_size);
  }
  return readOpenFile(fd, path, size_hint, limit);
}

}  // namespace

Result<std::string> ReadFileHead(const std::string& path, size_t limit) {
  return readUpTo(path, limit);
}

namespace {

// 0, or the errno of the write that failed.
int writeAllOf(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
  if (const int err = writeAllOf(fd, data); err != 0) {
    return std::unexpected(PathError("write", path, err));
  }
  return {};
}

// Whether a process with this id may still be writing: it exists (a
// zombie, or another user's process, counts as existing).
bool writerExists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Where a write of `path` goes: the final target when `path` is a symbolic
// link (so a settings file kept elsewhere and linked in stays a link), else
// nullopt. A chain of links is followed; a dangling one names the file to
// create.
std::optional<std::string> linkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return hops == 0 ? std::nullopt : std::optional<std::string>(current);
    }
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    current = target.front() == '/' ? CleanPath(target)
                                    : JoinPath({DirName(current), target});
  }
  return std::nullopt;  // a loop: the rename then replaces the link
}

}  // namespace

namespace {

// Writes `content` to a new temporary file beside `path` with `mode`;
// flushed to disk first when `durable`. Returns the temporary name.
Result<std::string> writeTemp(const std::string& path, std::string_view content,
                              mode_t mode, bool durable) {
  std::string temp;
  int fd = -1;
  // A leftover of a killed process with a reused id may hold the name.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempName(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  Status written = writeAll(fd, content, path);
  if (written && ::fchmod(fd, mode) != 0) {
    written = std::unexpected(PathError("chmod", path, errno));
  }
  if (written && durable && ::fsync(fd) != 0) {
    written = std::unexpected(PathError("sync", path, errno));
  }
  if (::close(fd) != 0 && written) {
    written = std::unexpected(PathError("close", path, errno));
  }
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(written.error());
  }
  return temp;
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view content,
                       mode_t mode) {
  if (std::optional<std::string> target = linkTarget(path)) {
    return WriteFileAtomic(*target, content, mode);
  }
  struct stat st;
  mode_t final_mode = mode;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return std::unexpected(PathError("open", path, EISDIR));
    }
    final_mode = st.st_mode & 07777;
  }
  // On disk before the rename, so the name never points at a file whose
  // data a power loss could still take; the folder after it, so the rename
  // itself survives.
  TW_TRY(std::string temp, writeTemp(path, content, final_mode, true));
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(PathError("rename", path, err));
  }
  return SyncDir(DirName(path));
}

Result<std::string> WriteTempFile(const std::string& path,
                                  std::string_view content, mode_t mode) {
  return writeTemp(path, content, mode, false);
}

namespace {

// Gives `temp` (relative to the folder `dir`) the name `name` unless that
// name exists; 0 or the errno. A rename that refuses to replace does it in
// one step; a file system without it gets a hard link and the removal of
// the temporary name.
int linkNew(int dir, const char* temp, const char* name) {
  int rc = -1;
  int err = EINVAL;
#ifdef RENAME_NOREPLACE
  rc = ::renameat2(dir, temp, dir, name, RENAME_NOREPLACE);
  err = errno;
#endif
  if (rc != 0 && (err == EINVAL || err == ENOSYS || err == ENOTSUP)) {
    rc = ::linkat(dir, temp, dir, name, 0);
    err = errno;
    if (rc == 0) ::unlinkat(dir, temp, 0);
  }
  return rc == 0 ? 0 : err;
}

Status linkError(const std::string& path, int err) {
  if (err == EEXIST) {
    return std::unexpected(Error(PathError("link", path, err).message(),
                                 ErrorKind::kAlreadyExists));
  }
  return std::unexpected(PathError("link", path, err));
}

}  // namespace

Status LinkNewFile(const std::string& temp, const std::string& path) {
  const int err = linkNew(AT_FDCWD, temp.c_str(), path.c_str());
  return err == 0 ? Status() : linkError(path, err);
}

namespace {

// Opens `path` with `flags` and runs `sync` on the descriptor; an errno that
// `ignored` accepts counts as success.
Status syncPath(const std::string& path, int flags, int (*sync)(int),
                bool (*ignored)(int) = nullptr) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  const int rc = sync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && !(ignored && ignored(err))) {
    return std::unexpected(PathError("sync", path, err));
  }
  return {};
}

}  // namespace

Status SyncFile(const std::string& path) {
  return syncPath(path, O_RDONLY, ::fsync);
}

Status SyncDir(const std::string& path) {
  // Some file systems cannot sync a folder; the data is as safe as they
  // make it.
  return syncPath(path, O_RDONLY | O_DIRECTORY, ::fsync,
                  [](int err) { return err == EINVAL || err == ENOTSUP; });
}

Status SyncFileSystem(const std::string& path) {
  return syncPath(path, O_RDONLY, ::syncfs);
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(PathError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error("read " + path + ": not a regular file"));
  }
  auto too_large = [&] {
    return std::unexpected(
        Error(fmt::format("read {}: larger than {} bytes", path, max_bytes)));
  };
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return too_large();
  }
  // One byte past the bound tells a file that grew too large while read.
  TW_TRY(std::string content,
         readOpenFile(fd, path, static_cast<size_t>(st.st_size),
                      max_bytes < std::numeric_limits<size_t>::max()
                          ? max_bytes + 1
                          : max_bytes));
  if (content.size() > max_bytes) return too_large();
  return content;
}

void RemoveStaleTempFiles(const std::string& dir,
                          std::chrono::seconds min_age) {
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (dirent* entry = ::readdir(folder)) {
    const int writer = TempFileWriter(entry->d_name);
    if (writer <= 0 || writerExists(writer)) continue;
    const std::string path = JoinPath({dir, entry->d_name});
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
    if (now - modified < min_age) continue;
    ::unlink(path.c_str());
  }
  ::closedir(folder);
}

Status MakeDirs(const std::string& path, mode_t mode) {
  std::string clean = CleanPath(path);
  struct stat st;
  if (::stat(clean.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(PathError("mkdir", clean, ENOTDIR));
  }
  std::string parent = DirName(clean);
  if (parent != clean) TW_TRY_STATUS(MakeDirs(parent, mode));
  if (::mkdir(clean.c_str(), mode) != 0 && errno != EEXIST) {
    return std::unexpected(PathError("mkdir", clean, errno));
  }
  return {};
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    return std::unexpected(PathError("remove", path, errno));
  }
  return {};
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(Error(fmt::format("rename {} {}: {}", from, to,
                                             ErrnoError(errno).message())));
  }
  return {};
}

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  TW_TRY(OpenDir dir, OpenDir::Open(path));
  return dir.List();
}

namespace {

FileStamp stampOf(const struct stat& st) {
  constexpr int64_t kBillion = 1000000000;
  FileStamp stamp;
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modified_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * kBillion + st.st_mtim.tv_nsec;
  stamp.changed_ns =
      static_cast<int64_t>(st.st_ctim.tv_sec) * kBillion + st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

Result<OpenDir> OpenDir::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  return OpenDir(fd, path);
}

OpenDir::OpenDir(OpenDir&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      writer_(other.writer_),
      checked_mode_(other.checked_mode_),
      mode_trimmed_(other.mode_trimmed_) {
  other.fd_ = -1;
}

OpenDir::~OpenDir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FileStamp> OpenDir::Stamp() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    return std::unexpected(PathError("stat", path_, errno));
  }
  return stampOf(st);
}

Result<std::vector<DirEntry>> OpenDir::List() const {
  // fdopendir takes the descriptor over; a copy keeps ours open.
  const int copy = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return std::unexpected(PathError("open", path_, errno));
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int err = errno;
    ::close(copy);
    return std::unexpected(PathError("open", path_, err));
  }
  std::vector<DirEntry> entries;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      is_dir =
          ::fstatat(fd_, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::string(name), is_dir});
  }
  ::closedir(dir);
  std::sort(
      entries.begin(), entries.end(),
      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<EntryInfo> OpenDir::StatEntry(const std::string& name) const {
  struct stat st;
  if (::fstatat(fd_, name.c_str(), &st, 0) != 0) {
    return std::unexpected(PathError("stat", JoinPath({path_, name}), errno));
  }
  return EntryInfo{stampOf(st), S_ISDIR(st.st_mode)};
}

Result<StampedText> OpenDir::ReadEntry(const std::string& name, size_t head,
                                       size_t max_bytes) const {
  StampedText read;
  TW_TRY_STATUS(ReadEntryInto(name, head, max_bytes, read));
  return read;
}

Status OpenDir::ReadEntryInto(const std::string& name, size_t head,
                              size_t max_bytes, StampedText& into) const {
  // The whole path only names a failure: walks over thousands of files
  // would otherwise build it for each.
  const auto path = [&] { return JoinPath({path_, name}); };
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(PathError("open", path(), errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(PathError("stat", path(), err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error("read " + path() + ": not a regular file"));
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(
        Error(fmt::format("read {}: larger than {} bytes", path(), max_bytes)));
  }
  into.stamp = stampOf(st);
  const size_t size = static_cast<size_t>(st.st_size);
  // Past the size fstat gave, one byte more tells a file that grew.
  const size_t limit = std::min(head, std::min(size, max_bytes) + 1);
  const int err = readOpenFileInto(fd, std::min(size, limit), limit, into.text,
                                   /*regular=*/true);
  if (err != 0) return std::unexpected(PathError("read", path(), err));
  into.whole = into.text.size() < limit;
  if (into.text.size() > max_bytes) {
    return std::unexpected(
        Error(fmt::format("read {}: larger than {} bytes", path(), max_bytes)));
  }
  return {};
}

bool OpenDir::Has(const std::string& name) const {
  struct stat st;
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<std::string> OpenDir::WriteTemp(const std::string& name,
                                       std::string_view content, mode_t mode) {
  const auto path = [&] { return JoinPath({path_, name}); };
  if (writer_ == 0) writer_ = CurrentPid();
  std::string temp;
  int fd = -1;
  // A leftover of a killed process with a reused id may hold the name.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempEntryName(name, writer_);
    fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(PathError("open", path(), errno));
  Status written;
  if (const int err = writeAllOf(fd, content); err != 0) {
    written = std::unexpected(PathError("write", path(), err));
  }
  // The creation mask is the process's: what it did to the first file it
  // does to every later one of the same mode.
  if (written && checked_mode_ != mode) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      written = std::unexpected(PathError("stat", path(), errno));
    } else {
      checked_mode_ = mode;
      mode_trimmed_ = (st.st_mode & 07777) != mode;
    }
  }
  if (written && mode_trimmed_ && ::fchmod(fd, mode) != 0) {
    written = std::unexpected(PathError("chmod", path(), errno));
  }
  if (::close(fd) != 0 && written) {
    written = std::unexpected(PathError("close", path(), errno));
  }
  if (!written) {
    ::unlinkat(fd_, temp.c_str(), 0);
    return std::unexpected(written.error());
  }
  return temp;
}

Status OpenDir::LinkNew(const std::string& temp,
                        const std::string& name) const {
  const int err = linkNew(fd_, temp.c_str(), name.c_str());
  return err == 0 ? Status() : linkError(JoinPath({path_, name}), err);
}

Status OpenDir::Remove(const std::string& name) const {
  if (::unlinkat(fd_, name.c_str(), 0) != 0) {
    return std::unexpected(PathError("remove", JoinPath({path_, name}), errno));
  }
  return {};
}

bool OpenDir::IsLink(const std::string& name) const {
  struct stat st;
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
}

Status OpenDir::SyncEntry(const std::string& name) const {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(PathError("open", JoinPath({path_, name}), errno));
  }
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    return std::unexpected(PathError("sync", JoinPath({path_, name}), err));
  }
  return {};
}

Status OpenDir::Sync() const {
  // As SyncDir: a file system that cannot sync a folder keeps it as safe as
  // it makes it.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return std::unexpected(PathError("sync", path_, errno));
  }
  return {};
}

Result<FileLock> FileLock::Acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return std::unexpected(PathError("lock", path, err));
  }
  return FileLock(fd, path);
}

Result<FileLock> FileLock::TryAcquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return std::unexpected(Error(PathError("lock", path, err).message(),
                                   ErrorKind::kAlreadyExists));
    }
    return std::unexpected(PathError("lock", path, err));
  }
  return FileLock(fd, path);
}

bool FileLock::IsHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // also drops the shared lock just taken
  return held;
}

Status FileLock::Record(std::string_view text) const {
  if (::ftruncate(fd_, 0) != 0) {
    return std::unexpected(PathError("truncate", path_, errno));
  }
  off_t at = 0;
  while (!text.empty()) {
    ssize_t n = ::pwrite(fd_, text.data(), text.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("write", path_, errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return {};
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::string StorableName(std::string name) { return name; }

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string HomeDir() {
  // $HOME alone, as the platform reports it; unset or empty means unknown.
  if (auto home = GetEnv("HOME"); home && !home->empty()) return *home;
  return "";
}

}  // namespace base

#endif  // !defined(_WIN32)
