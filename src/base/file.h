// Files and folders, with errors in the "op path: reason" form.
#ifndef TIDEWELL_BASE_FILE_H_
#define TIDEWELL_BASE_FILE_H_

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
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

Result<std::string> ReadFile(const std::string& path);
// Writes through a temporary file in the same folder and a rename, so readers
// never see a partial file. A new file gets `mode`; a replaced one keeps its own.
Status WriteFileAtomic(const std::string& path, std::string_view content,
                       mode_t mode = 0644);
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

// An advisory lock on a lock file, held until destruction.
class FileLock {
 public:
  static Result<FileLock> Acquire(const std::string& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

std::optional<std::string> GetEnv(const char* name);
// The user's home folder, or "" when it cannot be determined.
std::string HomeDir();

}  // namespace base

#endif  // TIDEWELL_BASE_FILE_H_
