// Files and folders on Windows: the wide-character functions throughout, so
// that any name the programs make (non-ASCII titles included) is stored as
// it is. File modes have no meaning here and are ignored.
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "base/file.h"
#include "base/file_internal.h"
#include "base/process.h"
#include "base/win32.h"

namespace base {

using internal::TempFileWriter;
using internal::TempName;
using win32::Handle;
using win32::LastPathError;
using win32::WidePath;

namespace {

std::optional<WIN32_FILE_ATTRIBUTE_DATA> attributes(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard,
                            &data)) {
    return std::nullopt;
  }
  return data;
}

bool isDir(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE openForRead(const std::string& path) {
  return CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Up to `limit` bytes from an open file, read straight into the text.
Result<std::string> readOpenFile(HANDLE file, const std::string& path,
                                 size_t limit) {
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    content.resize(std::min<uint64_t>(limit, size.QuadPart + 1));
  }
  size_t used = 0;
  while (used < limit) {
    if (used == content.size()) {
      content.resize(
          std::min(limit, std::max<size_t>(65536, content.size() * 2)));
    }
    const DWORD want =
        static_cast<DWORD>(std::min<size_t>(content.size() - used, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file, content.data() + used, want, &got, nullptr)) {
      return std::unexpected(LastPathError("read", path));
    }
    if (got == 0) break;
    used += got;
  }
  content.resize(used);
  return content;
}

Result<std::string> readUpTo(const std::string& path, size_t limit) {
  if (auto data = attributes(path); data && isDir(*data)) {
    return std::unexpected(PathError("read", path, EISDIR));
  }
  Handle file(openForRead(path));
  if (!file.valid()) return std::unexpected(LastPathError("open", path));
  return readOpenFile(file.get(), path, limit);
}

Status writeAll(HANDLE file, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const DWORD want =
        static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(file, data.data(), want, &wrote, nullptr)) {
      return std::unexpected(LastPathError("write", path));
    }
    data.remove_prefix(wrote);
  }
  return {};
}

// The full path of an open file, as the system finally resolves it, in the
// extended form ("\\\\?\\C:\\..."); empty when it cannot tell.
std::wstring finalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the size it needs, with its terminator
  }
  return {};
}

// The extended form of a path without its prefix.
std::wstring_view withoutPrefix(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
  return path;
}

// Where a write of `path` goes: the file a symbolic link finally names, so
// a settings file kept elsewhere and linked in stays a link; else nullopt.
// Asked of the open file rather than of its attributes: Wine shows the
// host's links as plain files. A dangling link is replaced by the rename.
std::optional<std::string> linkTarget(const std::string& path) {
  Handle file(openForRead(path));
  if (!file.valid()) return std::nullopt;
  const std::wstring final_path = finalPath(file.get());
  const std::wstring full = win32::FullPath(WidePath(path));
  if (final_path.empty() || full.empty()) return std::nullopt;
  const std::wstring_view resolved = withoutPrefix(final_path);
  const std::wstring_view given = withoutPrefix(full);
  if (CompareStringOrdinal(resolved.data(), static_cast<int>(resolved.size()),
                           given.data(), static_cast<int>(given.size()),
                           TRUE) == CSTR_EQUAL) {
    return std::nullopt;
  }
  if (resolved.starts_with(L"UNC\\")) {
    return "//" + win32::PortablePath(resolved.substr(4));
  }
  return win32::PortablePath(resolved);
}

// Writes `content` to a new temporary file beside `path`; flushed to disk
// first when `durable`. Returns the temporary name.
Result<std::string> writeTemp(const std::string& path, std::string_view content,
                              bool durable) {
  std::string temp;
  HANDLE raw = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  // A leftover of a killed process with a reused id may hold the name.
  for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE;
       ++attempt) {
    temp = TempName(path);
    raw = CreateFileW(WidePath(temp).c_str(), GENERIC_WRITE, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
      code = GetLastError();
      if (code != ERROR_FILE_EXISTS) break;
    }
  }
  if (raw == INVALID_HANDLE_VALUE) {
    return std::unexpected(LastPathError("open", path, code));
  }
  Status written;
  {
    Handle file(raw);
    written = writeAll(file.get(), content, path);
    if (written && durable && !FlushFileBuffers(file.get())) {
      written = std::unexpected(LastPathError("sync", path));
    }
  }
  if (!written) {
    DeleteFileW(WidePath(temp).c_str());
    return std::unexpected(written.error());
  }
  return temp;
}

// A virus scanner or an indexer may hold a file open for a moment without
// sharing it; moving a name onto it then fails with a sharing violation.
// Tries again for about a second before giving up.
bool moveWithRetry(const std::wstring& from, const std::wstring& to,
                   DWORD flags) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    const DWORD code = GetLastError();
    if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED &&
         code != ERROR_LOCK_VIOLATION) ||
        attempt >= 50) {
      SetLastError(code);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Result<FileInfo> Stat(const std::string& path) {
  auto data = attributes(path);
  if (!data) return std::unexpected(LastPathError("stat", path));
  FileInfo info;
  info.is_dir = isDir(*data);
  info.is_regular =
      !info.is_dir && (data->dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.size = static_cast<off_t>((uint64_t{data->nFileSizeHigh} << 32) |
                                 data->nFileSizeLow);
  // No modes here: what a POSIX system would give a new file or folder.
  info.mode = info.is_dir ? 0755 : 0644;
  return info;
}

bool Exists(const std::string& path) { return attributes(path).has_value(); }

Result<std::string> ReadFileHead(const std::string& path, size_t limit) {
  return readUpTo(path, limit);
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  auto data = attributes(path);
  if (!data) return std::unexpected(LastPathError("open", path));
  if (isDir(*data) || (data->dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return std::unexpected(Error("read " + path + ": not a regular file"));
  }
  Handle file(openForRead(path));
  if (!file.valid()) return std::unexpected(LastPathError("open", path));
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::unexpected(Error("read " + path + ": not a regular file"));
  }
  auto too_large = [&] {
    return std::unexpected(
        Error(fmt::format("read {}: larger than {} bytes", path, max_bytes)));
  };
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) &&
      static_cast<uint64_t>(size.QuadPart) > max_bytes) {
    return too_large();
  }
  // One byte past the bound tells a file that grew too large while read.
  TW_TRY(std::string content,
         readOpenFile(file.get(), path,
                      max_bytes < std::numeric_limits<size_t>::max()
                          ? max_bytes + 1
                          : max_bytes));
  if (content.size() > max_bytes) return too_large();
  return content;
}

Status WriteFileAtomic(const std::string& path, std::string_view content,
                       mode_t mode) {
  if (std::optional<std::string> target = linkTarget(path)) {
    return WriteFileAtomic(*target, content, mode);
  }
  if (auto data = attributes(path); data && isDir(*data)) {
    return std::unexpected(PathError("open", path, EISDIR));
  }
  TW_TRY(std::string temp, writeTemp(path, content, true));
  // Write-through: the move is on disk when it returns, as the folder sync
  // makes it elsewhere.
  if (!moveWithRetry(WidePath(temp), WidePath(path),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(WidePath(temp).c_str());
    return std::unexpected(LastPathError("rename", path, code));
  }
  return {};
}

// Flushed as it is written: Windows has no unprivileged flush of a whole
// volume, and a batch's files lie in many folders.
Result<std::string> WriteTempFile(const std::string& path,
                                  std::string_view content, mode_t) {
  return writeTemp(path, content, true);
}

Status LinkNewFile(const std::string& temp, const std::string& path) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name,
  // as a hard link would. Write-through: Windows has no folder sync.
  if (!moveWithRetry(WidePath(temp), WidePath(path), MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    Error error = LastPathError("link", path, code);
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
      return std::unexpected(Error(error.message(), ErrorKind::kAlreadyExists));
    }
    return std::unexpected(error);
  }
  return {};
}

Status SyncFile(const std::string& path) {
  Handle file(
      CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(LastPathError("open", path));
  if (!FlushFileBuffers(file.get())) {
    return std::unexpected(LastPathError("sync", path));
  }
  return {};
}

// Windows has no folder sync: a folder's entries are written with the
// metadata of the moves into it (MOVEFILE_WRITE_THROUGH).
Status SyncDir(const std::string&) { return {}; }

// Flushing a whole volume takes administrator rights on Windows; the files
// of a batch are flushed one by one instead, each by WriteTempFile.
Status SyncFileSystem(const std::string&) { return {}; }

void RemoveStaleTempFiles(const std::string& dir,
                          std::chrono::seconds min_age) {
  auto entries = ListDir(dir);
  if (!entries) return;
  const auto now = std::chrono::system_clock::now();
  for (const DirEntry& entry : *entries) {
    const int writer = TempFileWriter(entry.name);
    if (writer <= 0 || entry.is_dir || ProcessAlive(writer)) continue;
    const std::string path = JoinPath({dir, entry.name});
    auto data = attributes(path);
    if (!data) continue;
    // FILETIME: 100 ns ticks since 1601-01-01.
    constexpr uint64_t kTicksTo1970 = 116444736000000000;
    const uint64_t ticks =
        (uint64_t{data->ftLastWriteTime.dwHighDateTime} << 32) |
        data->ftLastWriteTime.dwLowDateTime;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::microseconds((ticks - kTicksTo1970) / 10)));
    if (now - modified < min_age) continue;
    DeleteFileW(WidePath(path).c_str());
  }
}

Status MakeDirs(const std::string& path, mode_t mode) {
  std::string clean = CleanPath(path);
  if (auto data = attributes(clean)) {
    if (isDir(*data)) return {};
    return std::unexpected(PathError("mkdir", clean, ENOTDIR));
  }
  std::string parent = DirName(clean);
  if (parent != clean) TW_TRY_STATUS(MakeDirs(parent, mode));
  if (!CreateDirectoryW(WidePath(clean).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(LastPathError("mkdir", clean));
  }
  return {};
}

Status RemoveFile(const std::string& path) {
  if (!DeleteFileW(WidePath(path).c_str())) {
    return std::unexpected(LastPathError("remove", path));
  }
  return {};
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (!moveWithRetry(WidePath(from), WidePath(to), MOVEFILE_REPLACE_EXISTING)) {
    return std::unexpected(Error(
        fmt::format("rename {} {}: {}", from, to,
                    ErrnoError(win32::ErrnoOf(GetLastError())).message())));
  }
  return {};
}

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  if (auto data = attributes(path); data && !isDir(*data)) {
    return std::unexpected(PathError("open", path, ENOTDIR));
  }
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileExW(WidePath(path + "/*").c_str(), FindExInfoBasic, &found,
                       FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return std::unexpected(LastPathError("open", path));
  }
  std::vector<DirEntry> entries;
  do {
    std::string name = win32::Narrow(found.cFileName);
    if (name == "." || name == "..") continue;
    entries.push_back({std::move(name), (found.dwFileAttributes &
                                         FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(
      entries.begin(), entries.end(),
      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

// FILETIME and FILE_BASIC_INFO times: 100 ns ticks since 1601-01-01.
int64_t nanosSince1970(uint64_t ticks) {
  constexpr uint64_t kTicksTo1970 = 116444736000000000;
  return (static_cast<int64_t>(ticks) - static_cast<int64_t>(kTicksTo1970)) *
         100;
}

uint64_t ticksOf(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Opens a file or a folder (FILE_FLAG_BACKUP_SEMANTICS), links followed,
// sharing everything so that no writer, renamer or remover is kept waiting.
HANDLE openEntry(const std::string& path, DWORD access) {
  return CreateFileW(WidePath(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// The file index stands for the inode and the last-write time for the
// modification time; the change time comes from FileBasicInfo where the file
// system keeps one, else it is the last-write time.
Result<EntryInfo> entryInfo(HANDLE file, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    return std::unexpected(LastPathError("stat", path));
  }
  EntryInfo entry;
  entry.is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.stamp.inode =
      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  entry.stamp.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) |
                                          info.nFileSizeLow);
  entry.stamp.modified_ns = nanosSince1970(ticksOf(info.ftLastWriteTime));
  entry.stamp.changed_ns = entry.stamp.modified_ns;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart != 0) {
    entry.stamp.changed_ns =
        nanosSince1970(static_cast<uint64_t>(basic.ChangeTime.QuadPart));
  }
  return entry;
}

}  // namespace

Result<OpenDir> OpenDir::Open(const std::string& path) {
  auto data = attributes(path);
  if (!data) return std::unexpected(LastPathError("open", path));
  if (!isDir(*data)) return std::unexpected(PathError("open", path, ENOTDIR));
  return OpenDir(-1, path);
}

OpenDir::OpenDir(OpenDir&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      writer_(other.writer_),
      checked_mode_(other.checked_mode_),
      mode_trimmed_(other.mode_trimmed_) {
  other.fd_ = -1;
}

OpenDir::~OpenDir() = default;

Result<FileStamp> OpenDir::Stamp() const {
  Handle dir(openEntry(path_, FILE_READ_ATTRIBUTES));
  if (!dir.valid()) return std::unexpected(LastPathError("stat", path_));
  TW_TRY(EntryInfo info, entryInfo(dir.get(), path_));
  return info.stamp;
}

Result<std::vector<DirEntry>> OpenDir::List() const { return ListDir(path_); }

Result<EntryInfo> OpenDir::StatEntry(const std::string& name) const {
  const std::string path = JoinPath({path_, name});
  Handle file(openEntry(path, FILE_READ_ATTRIBUTES));
  if (!file.valid()) return std::unexpected(LastPathError("stat", path));
  return entryInfo(file.get(), path);
}

Result<StampedText> OpenDir::ReadEntry(const std::string& name, size_t head,
                                       size_t max_bytes) const {
  const std::string path = JoinPath({path_, name});
  Handle file(openEntry(path, GENERIC_READ));
  if (!file.valid()) return std::unexpected(LastPathError("open", path));
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::unexpected(Error("read " + path + ": not a regular file"));
  }
  TW_TRY(EntryInfo info, entryInfo(file.get(), path));
  if (info.is_dir) {
    return std::unexpected(Error("read " + path + ": not a regular file"));
  }
  auto too_large = [&] {
    return std::unexpected(
        Error(fmt::format("read {}: larger than {} bytes", path, max_bytes)));
  };
  const auto size = static_cast<uint64_t>(info.stamp.size);
  if (size > max_bytes) return too_large();
  StampedText read;
  read.stamp = info.stamp;
  // Past the size the stamp gave, one byte more tells a file that grew.
  const size_t limit =
      std::min(head, std::min(static_cast<size_t>(size), max_bytes) + 1);
  TW_TRY(read.text, readOpenFile(file.get(), path, limit));
  read.whole = read.text.size() < limit;
  if (read.text.size() > max_bytes) return too_large();
  return read;
}

Status OpenDir::ReadEntryInto(const std::string& name, size_t head,
                              size_t max_bytes, StampedText& into) const {
  TW_TRY(into, ReadEntry(name, head, max_bytes));
  return {};
}

// No writes relative to an open folder here: the path-based calls, each
// with the entry's whole path.
bool OpenDir::Has(const std::string& name) const {
  return Exists(JoinPath({path_, name}));
}

Result<std::string> OpenDir::WriteTemp(const std::string& name,
                                       std::string_view content, mode_t mode) {
  TW_TRY(std::string temp,
         WriteTempFile(JoinPath({path_, name}), content, mode));
  return BaseName(temp);
}

Status OpenDir::LinkNew(const std::string& temp,
                        const std::string& name) const {
  return LinkNewFile(JoinPath({path_, temp}), JoinPath({path_, name}));
}

Status OpenDir::Remove(const std::string& name) const {
  return RemoveFile(JoinPath({path_, name}));
}

bool OpenDir::IsLink(const std::string& name) const {
  auto data = attributes(JoinPath({path_, name}));
  return data && (data->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// WriteTemp flushed the file as it wrote it.
Status OpenDir::SyncEntry(const std::string&) const { return {}; }

Status OpenDir::Sync() const { return SyncDir(path_); }

namespace {

// The lock covers one byte far beyond any content: Windows locks are
// mandatory, and a lock on the content would keep others from reading the
// holder's id in it.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

HANDLE openLockFile(const std::string& path, DWORD access, DWORD create) {
  return CreateFileW(WidePath(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, create, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool lock(HANDLE file, DWORD flags) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path) {
  HANDLE file = openLockFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(LastPathError("open", path));
  }
  if (!lock(file, LOCKFILE_EXCLUSIVE_LOCK)) {
    Error error = LastPathError("lock", path);
    CloseHandle(file);
    return std::unexpected(error);
  }
  return FileLock(static_cast<int>(reinterpret_cast<intptr_t>(file)), path);
}

Result<FileLock> FileLock::TryAcquire(const std::string& path) {
  HANDLE file = openLockFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(LastPathError("open", path));
  }
  if (!lock(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      return std::unexpected(
          Error(PathError("lock", path, EWOULDBLOCK).message(),
                ErrorKind::kAlreadyExists));
    }
    return std::unexpected(LastPathError("lock", path, code));
  }
  return FileLock(static_cast<int>(reinterpret_cast<intptr_t>(file)), path);
}

bool FileLock::IsHeld(const std::string& path) {
  Handle file(openLockFile(path, GENERIC_READ, OPEN_EXISTING));
  if (!file.valid()) return false;
  // Closing the handle drops the shared lock taken here.
  return !lock(file.get(), LOCKFILE_FAIL_IMMEDIATELY);
}

Status FileLock::Record(std::string_view text) const {
  // Kernel handles fit in 32 bits, so the handle is kept in the int that
  // holds a descriptor elsewhere.
  HANDLE file = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_));
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(file)) {
    return std::unexpected(LastPathError("truncate", path_));
  }
  return writeAll(file, text, path_);
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

FileLock::~FileLock() {
  // Closing releases the lock.
  if (fd_ != -1)
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_)));
}

std::string StorableName(std::string name) {
  // Trailing dots and blanks: Windows would drop them from the name.
  for (size_t i = name.size();
       i > 0 && (name[i - 1] == '.' || name[i - 1] == ' '); --i) {
    name[i - 1] = '-';
  }
  const std::string_view stem =
      std::string_view(name).substr(0, name.find('.'));
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::string key;
  for (char c : stem) key += lower(c);
  const bool device =
      key == "con" || key == "prn" || key == "aux" || key == "nul" ||
      (key.size() == 4 && (key.starts_with("com") || key.starts_with("lpt")) &&
       key[3] >= '1' && key[3] <= '9');
  if (device) name.insert(stem.size(), "-");
  return name;
}

std::optional<std::string> GetEnv(const char* name) {
  const std::wstring wide_name = win32::Widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(length);
  return win32::Narrow(value);
}

std::string HomeDir() {
  // As Windows reports it: the profile folder, then the home drive and path.
  if (auto profile = GetEnv("USERPROFILE"); profile && !profile->empty()) {
    return win32::PortablePath(win32::Widen(*profile));
  }
  auto drive = GetEnv("HOMEDRIVE");
  auto path = GetEnv("HOMEPATH");
  if (drive && path && !drive->empty() && !path->empty()) {
    return win32::PortablePath(win32::Widen(*drive + *path));
  }
  return "";
}

}  // namespace base

#endif  // defined(_WIN32)
