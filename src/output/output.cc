#include "output/output.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>

namespace output {
namespace {

// One write(2) for the whole text; the loop only continues after an
// interruption or a partial write.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

base::Status Printer::writeJson(const Json& value) const {
  if (int err = writeAll(out_fd_, value.Indented()); err != 0) {
    return base::WrapFail("write output", base::ErrnoError(err));
  }
  return {};
}

void Printer::writeLine(int fd, std::string_view prefix,
                        fmt::string_view format, fmt::format_args args) {
  fmt::memory_buffer line;
  line.append(prefix);
  fmt::vformat_to(std::back_inserter(line), format, args);
  line.push_back('\n');
  // Status lines go on even when the stream is gone.
  (void)writeAll(fd, std::string_view(line.data(), line.size()));
}

void Printer::exitFailure() { std::exit(1); }

}  // namespace output
