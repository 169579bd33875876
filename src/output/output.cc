#include "output/output.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <ostream>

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

// One lock for every stream a Printer writes to: a line is one write.
std::mutex& streamLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

int Printer::write(Channel channel, std::string_view text) const {
  std::ostream* stream = channel == kOut ? out_stream_ : err_stream_;
  if (stream == nullptr)
    return writeAll(channel == kOut ? out_fd_ : err_fd_, text);
  std::lock_guard lock(streamLock());
  errno = 0;
  stream->write(text.data(), static_cast<std::streamsize>(text.size()));
  stream->flush();
  if (stream->good()) return 0;
  // The next line tries again, as it would on a descriptor.
  const int err = errno != 0 ? errno : EIO;
  stream->clear();
  return err;
}

base::Status Printer::writeJson(const Json& value) const {
  if (int err = write(kOut, value.Indented()); err != 0) {
    return base::WrapFail("write output", base::ErrnoError(err));
  }
  return {};
}

void Printer::writeLine(Channel channel, std::string_view prefix,
                        fmt::string_view format, fmt::format_args args) const {
  fmt::memory_buffer line;
  line.append(prefix);
  fmt::vformat_to(std::back_inserter(line), format, args);
  line.push_back('\n');
  // Status lines go on even when the stream is gone.
  (void)write(channel, std::string_view(line.data(), line.size()));
}

void Printer::exitFailure() { std::exit(1); }

}  // namespace output
