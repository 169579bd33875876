// The routines through which the programs print results and status lines
// and report errors.
//
// Each call formats its whole line first and hands it to the stream in one
// write, unbuffered, so lines of concurrent writers never interleave within
// a line. The format text is a {fmt} template; a message that may hold
// braces or percent signs (an error's) is passed as an argument:
//   output::ExitWithError("{}", err);
// The plain functions write to standard output (fd 1) and standard error
// (fd 2); a Printer writes to the descriptors or the streams it is given (a
// program's context hands its commands one over its streams).
#ifndef TIDEWELL_OUTPUT_OUTPUT_H_
#define TIDEWELL_OUTPUT_OUTPUT_H_

#include <fmt/format.h>

#include <iosfwd>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "output/json.h"

namespace output {

class Printer {
 public:
  Printer() = default;
  Printer(int out_fd, int err_fd) : out_fd_(out_fd), err_fd_(err_fd) {}
  // Each line is written to the stream whole and flushed; lines of
  // concurrent callers are serialised.
  Printer(std::ostream& out, std::ostream& err)
      : out_stream_(&out), err_stream_(&err) {}

  // The value as indented JSON and a line feed, on the output stream. Fails
  // only when the write fails: "write output: <reason>".
  template <typename T>
  base::Status JSON(const T& value) const {
    return writeJson(ToJson(value));
  }
  // The formatted text and a line feed, on the output stream (a text that
  // already ends in a line feed gets a second one). Write errors are ignored.
  template <typename... Args>
  void Text(fmt::format_string<Args...> format, Args&&... args) const {
    writeLine(kOut, "", format, fmt::make_format_args(args...));
  }
  // "✓ ", the formatted text and a line feed, on the output stream.
  template <typename... Args>
  void Success(fmt::format_string<Args...> format, Args&&... args) const {
    writeLine(kOut, "\u2713 ", format, fmt::make_format_args(args...));
  }
  // "Error: ", the formatted text and a line feed, on the error stream.
  template <typename... Args>
  void Error(fmt::format_string<Args...> format, Args&&... args) const {
    writeLine(kErr, "Error: ", format, fmt::make_format_args(args...));
  }
  // The line of Error, then the process ends with status 1.
  template <typename... Args>
  [[noreturn]] void ExitWithError(fmt::format_string<Args...> format,
                                  Args&&... args) const {
    writeLine(kErr, "Error: ", format, fmt::make_format_args(args...));
    exitFailure();
  }

 private:
  enum Channel { kOut, kErr };
  base::Status writeJson(const Json& value) const;
  void writeLine(Channel channel, std::string_view prefix,
                 fmt::string_view format, fmt::format_args args) const;
  // The whole text on one channel; an errno value, 0 on success.
  int write(Channel channel, std::string_view text) const;
  [[noreturn]] static void exitFailure();

  int out_fd_ = 1;
  int err_fd_ = 2;
  std::ostream* out_stream_ = nullptr;  // when set, instead of out_fd_
  std::ostream* err_stream_ = nullptr;  // when set, instead of err_fd_
};

template <typename T>
base::Status PrintJSON(const T& value) {
  return Printer().JSON(value);
}
template <typename... Args>
void PrintText(fmt::format_string<Args...> format, Args&&... args) {
  Printer().Text(format, std::forward<Args>(args)...);
}
template <typename... Args>
void PrintSuccess(fmt::format_string<Args...> format, Args&&... args) {
  Printer().Success(format, std::forward<Args>(args)...);
}
template <typename... Args>
void PrintError(fmt::format_string<Args...> format, Args&&... args) {
  Printer().Error(format, std::forward<Args>(args)...);
}
template <typename... Args>
[[noreturn]] void ExitWithError(fmt::format_string<Args...> format,
                                Args&&... args) {
  Printer().ExitWithError(format, std::forward<Args>(args)...);
}

}  // namespace output

#endif  // TIDEWELL_OUTPUT_OUTPUT_H_
