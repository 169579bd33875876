// Pieces of the file services shared by their POSIX and Windows
// implementations.
#ifndef TIDEWELL_BASE_FILE_INTERNAL_H_
#define TIDEWELL_BASE_FILE_INTERNAL_H_

#include <string>
#include <string_view>

namespace base::internal {

// A temporary file's name beside `path` (".<name>.tmp<pid>.<n>"), unique per
// process and call.
std::string TempName(const std::string& path);
// The same name for the entry `name` of a folder, written by process `pid`.
std::string TempEntryName(std::string_view name, int pid);

// The process id in a temporary file's name as TempName makes it; 0 for any
// other name.
int TempFileWriter(std::string_view name);

}  // namespace base::internal

#endif  // TIDEWELL_BASE_FILE_INTERNAL_H_
