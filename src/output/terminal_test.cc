#include "output/terminal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace output {
namespace {

TEST(TerminalTest, ControlCharactersBecomeTheStandIn) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string in;
    std::string line;
    std::string body;
  };
  const Case cases[] = {
      {"plain text", "plain text", "plain text"},
      {"tab\tkept", "tab\tkept", "tab\tkept"},
      {"caf\u00e9 \u2713 \U0001F600", "caf\u00e9 \u2713 \U0001F600",
       "caf\u00e9 \u2713 \U0001F600"},
      // CSI clear screen, OSC window title ended by BEL, OSC 52 clipboard
      // ended by ST.
      {"\x1b[2Jx", r + "[2Jx", r + "[2Jx"},
      {"\x1b]0;pwned\x07", r + "]0;pwned" + r, r + "]0;pwned" + r},
      {"\x1b]52;c;ZXZpbA==\x1b\\", r + "]52;c;ZXZpbA==" + r + "\\",
       r + "]52;c;ZXZpbA==" + r + "\\"},
      // A line feed would fake a listing line; in a body it is kept.
      {"a\n[2] fake", "a" + r + "[2] fake", "a\n[2] fake"},
      {"a\r\nb\rc", "a" + r + r + "b" + r + "c", "a\nb" + r + "c"},
      {std::string("nul\0del\x7f", 8), "nul" + r + "del" + r,
       "nul" + r + "del" + r},
      // C1 controls: CSI as U+009B, and the raw byte 0x9B that an 8-bit
      // terminal reads as CSI.
      {"\u009b2J", r + "2J", r + "2J"},
      {"\x9b"
       "2J",
       r + "2J", r + "2J"},
      {"\xff\xfe", r + r, r + r},
      {"\u00a0nbsp", "\u00a0nbsp", "\u00a0nbsp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Sanitize(c.in), c.line);
    EXPECT_EQ(SanitizeBody(c.in), c.body);
  }
}

// Whatever a command writes reaches the terminal sanitised, line by line,
// and JSON or text that is safe already passes byte for byte.
TEST(SanitizedStreamTest, EveryLineIsSanitisedOnItsWay) {
  std::ostringstream target;
  {
    SanitizedStream out(target);
    out << "Syncing \x1b[2Jfeed\xc2\x9b"
           "1m... ";
    EXPECT_EQ(target.str(), "");  // held until the line ends
    out << "ok\r\n" << std::flush;
    out << "{\"title\": \"\\u001b\"}\n";
    out << "tab\tkept\ncut \xe2\x9c" << std::flush;
    out << "tail \x07";
  }
  EXPECT_EQ(target.str(),
            "Syncing \uFFFD[2Jfeed\uFFFD1m... ok\n"
            "{\"title\": \"\\u001b\"}\n"
            "tab\tkept\ncut \uFFFD\uFFFD"
            "tail \uFFFD");
}

}  // namespace
}  // namespace output
