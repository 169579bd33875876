// Text from feeds and files made safe to print on a terminal.
//
// A title, feed name or body may carry ESC, OSC or other control sequences
// that would move the cursor, set the window title, write the clipboard or
// fake further lines when printed raw. Every text output passes such text
// through these functions; JSON output escapes control characters itself and
// does not need them.
#ifndef TIDEWELL_OUTPUT_TERMINAL_H_
#define TIDEWELL_OUTPUT_TERMINAL_H_

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace output {

// The stand-in printed in place of a control character or an invalid byte.
inline constexpr std::string_view kControlStandIn = "\uFFFD";

// One line of text: every C0 control character but tab (line feed and
// carriage return included), DEL, every C1 control character (U+0080..U+009F)
// and every byte that is not valid UTF-8 becomes kControlStandIn. Text
// without any of them comes back unchanged.
std::string Sanitize(std::string_view text);
// Sanitize(text) appended to `out`.
void AppendSanitized(std::string_view text, std::string& out);

// The same for a body of several lines: line feeds are kept, and so is a
// carriage return right before a line feed (dropped, so "\r\n" ends a line
// as "\n" does).
std::string SanitizeBody(std::string_view text);

// An output stream that hands everything written to it to `target`
// through SanitizeBody, a line at a time (and what is pending at each
// flush): the one point that every text a program prints passes, so no
// command can print a feed's control characters raw. Text that is already
// safe passes unchanged, JSON included. Not safe for concurrent writers (as
// std::cout is not); the Printer serialises its lines.
class SanitizedStream : public std::ostream {
 public:
  explicit SanitizedStream(std::ostream& target);
  ~SanitizedStream() override;
  SanitizedStream(const SanitizedStream&) = delete;
  SanitizedStream& operator=(const SanitizedStream&) = delete;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace output

#endif  // TIDEWELL_OUTPUT_TERMINAL_H_
