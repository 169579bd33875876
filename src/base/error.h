// Errors as values: every fallible operation returns Result<T>.
#ifndef TIDEWELL_BASE_ERROR_H_
#define TIDEWELL_BASE_ERROR_H_

#include <fmt/format.h>

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Only where a caller must tell cases apart; most errors are kOther.
enum class ErrorKind {
  kOther,
  kNotFound,       // a file, feed, article or route that does not exist
  kAlreadyExists,  // e.g. a feed URL that is already listed
  kInvalid,        // input that does not parse or fit
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kOther)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  bool Is(ErrorKind kind) const { return kind_ == kind; }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::kOther;
};

// std::expected is not [[nodiscard]] in libstdc++ 12; this is.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const std::expected<T, Error>& e) : std::expected<T, Error>(e) {}
  Result(std::expected<T, Error>&& e) : std::expected<T, Error>(std::move(e)) {}
};

using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message,
                                   ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}

template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> format,
                             Args&&... args) {
  return Fail(fmt::format(format, std::forward<Args>(args)...));
}

// "context: cause", keeping the cause's kind.
inline Error Wrap(std::string_view context, const Error& cause) {
  return Error(std::string(context) + ": " + cause.message(), cause.kind());
}

inline std::unexpected<Error> WrapFail(std::string_view context,
                                       const Error& cause) {
  return std::unexpected<Error>(Wrap(context, cause));
}

// The message of errno `err` in lower case ("no such file or directory"),
// kind kNotFound for ENOENT.
Error ErrnoError(int err);
// "<op> <path>: <errno message>", as file operations report.
Error PathError(std::string_view op, std::string_view path, int err);

// A JSON library exception's message without the tag it begins with
// ("[json.exception.parse_error.101] ").
std::string JsonErrorMessage(const std::exception& e);

}  // namespace base

// "{}" with an Error prints its message, as "%v" does.
template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const base::Error& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

// Propagates an error: TW_TRY(auto x, Foo()); or TW_TRY_STATUS(Bar());
#define TW_CONCAT_INNER(a, b) a##b
#define TW_CONCAT(a, b) TW_CONCAT_INNER(a, b)
#define TW_TRY_STATUS(expr)                                      \
  do {                                                           \
    auto tw_status_ = (expr);                                    \
    if (!tw_status_) return std::unexpected(tw_status_.error()); \
  } while (0)
#define TW_TRY_IMPL(tmp, decl, expr)             \
  auto tmp = (expr);                             \
  if (!tmp) return std::unexpected(tmp.error()); \
  decl = std::move(*tmp)
#define TW_TRY(decl, expr) TW_TRY_IMPL(TW_CONCAT(tw_try_, __LINE__), decl, expr)

#endif  // TIDEWELL_BASE_ERROR_H_
