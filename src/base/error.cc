#include "base/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace base {

Error ErrnoError(int err) {
  std::string message = std::strerror(err);
  if (!message.empty()) {
    message[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  return Error(std::move(message),
               err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kOther);
}

Error PathError(std::string_view op, std::string_view path, int err) {
  Error cause = ErrnoError(err);
  return Error(fmt::format("{} {}: {}", op, path, cause.message()),
               cause.kind());
}

std::string JsonErrorMessage(const std::exception& e) {
  std::string_view message = e.what();
  if (message.starts_with("[json.exception.")) {
    size_t close = message.find("] ");
    if (close != std::string_view::npos) message.remove_prefix(close + 2);
  }
  // The parser quotes the text it last read, which can be a whole huge
  // token (an id of a megabyte): a message names the place, not the input.
  constexpr std::size_t kMaxMessage = 200;
  if (message.size() > kMaxMessage) {
    return std::string(utf8::CutBytes(message, kMaxMessage)) + "...";
  }
  return std::string(message);
}

}  // namespace base
