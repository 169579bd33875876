// Text from feeds and files made safe to print on a terminal.
//
// A title, feed name or body may carry ESC, OSC or other control sequences
// that would move the cursor, set the window title, write the clipboard or
// fake further lines when printed raw. Every text output passes such text
// through these functions; JSON output escapes control characters itself and
// does not need them.
#ifndef TIDEWELL_OUTPUT_TERMINAL_H_
#define TIDEWELL_OUTPUT_TERMINAL_H_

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

}  // namespace output

#endif  // TIDEWELL_OUTPUT_TERMINAL_H_
