/*
 * Edits path strings, reads whole files within a size bound, and makes and parses the names of
 * temporary files. The path functions work on text alone and never ask the file system, so
 * "link/.." loses "link" even where it is a symbolic link leading elsewhere. TempEntryName and
 * TempFileWriter share one name format and must change together, or the stale-file sweep no longer
 * recognizes leftovers.
 */
#include "base/file.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "base/file_internal.h"
#include "base/process.h"

namespace base {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the last real component; with none left it is dropped at the root but kept
      // in a relative path: "/a/../../b" gives "/b", "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // No non-empty part gives "", where CleanPath alone would give ".".
  return joined.empty() ? "" : CleanPath(joined);
}

std::string DirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return CleanPath(path.substr(0, slash));
}

Result<std::string> ReadFile(const std::string& path) {
  Result<std::string> text = ReadRegularFile(path, kMaxReadBytes);
  // A folder is named as the system names it.
  if (!text) {
    // Looked up only after a failed read; if Stat fails too, the first error stands.
    if (Result<FileInfo> info = Stat(path); info && info->is_dir) {
      return std::unexpected(PathError("read", path, EISDIR));
    }
  }
  return text;
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  // "/" is returned whole, since the text after its slash is empty.
  if (slash == std::string_view::npos || path.size() == 1) {
    return std::string(path);
  }
  return std::string(path.substr(slash + 1));
}

namespace internal {

// Unique per process and call.
std::string TempEntryName(std::string_view name, int pid) {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".{}.tmp{}.{}", name, pid, counter.fetch_add(1));
}

std::string TempName(const std::string& path) {
  // Staying in the target's folder keeps the later rename within one file system.
  return DirName(path) + "/" + TempEntryName(BaseName(path), CurrentPid());
}

// The process id in a temporary file's name as tempName makes it
// (".<name>.tmp<pid>.<n>"); 0 for any other name.
int TempFileWriter(std::string_view name) {
  auto digits = [](std::string_view text) {
    // Nine digits at most, so std::stoi cannot overflow an int.
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const size_t dot = name.rfind('.');
  if (!name.starts_with('.') || dot == std::string_view::npos || dot == 0 ||
      !digits(name.substr(dot + 1))) {
    return 0;
  }
  const std::string_view head = name.substr(0, dot);
  // The last ".tmp" counts, as the name itself may hold one: ".a.tmp1.tmp42.7" gives 42.
  const size_t tmp = head.rfind(".tmp");
  if (tmp == std::string_view::npos || tmp == 0) return 0;
  const std::string_view pid = head.substr(tmp + 4);
  return digits(pid) ? std::stoi(std::string(pid)) : 0;
}

}  // namespace internal

}  // namespace base
