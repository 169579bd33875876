#include "output/status_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace output {
namespace {

TEST(FitColumnsTest, KeepsTheLastColumnFree) {
  struct Case {
    std::string text;
    int columns;
    std::string want;
  };
  const Case cases[] = {
      {"Syncing: 3 of 12", 80, "Syncing: 3 of 12"},
      {"Syncing: 3 of 12", 17, "Syncing: 3 of 12"},
      {"Syncing: 3 of 12", 16, "Syncing: 3 of \u2026"},
      {"Syncing", 2, "\u2026"},
      {"Syncing", 1, ""},
      {"Syncing", 0, ""},
      // Wide characters take two columns and are never split.
      {"\u6771\u4eac\u6771\u4eac", 9, "\u6771\u4eac\u6771\u4eac"},
      {"\u6771\u4eac\u6771\u4eac", 8, "\u6771\u4eac\u6771\u2026"},
      {"\u6771\u4eac\u6771\u4eac", 7, "\u6771\u4eac\u2026"},
      {"\u6771\u4eac\u6771\u4eac", 6, "\u6771\u4eac\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
    EXPECT_EQ(FitColumns(c.text, c.columns), c.want);
  }
}

TEST(StatusLineTest, ReplacesAndErasesInPlace) {
  std::ostringstream terminal;
  StatusLine status(terminal, 20);
  status.Clear();  // nothing shown: nothing written
  status.Show("3 of 12 done");
  status.Show("3 of 12 done");  // unchanged: nothing written
  status.Show("4 of 12");
  status.Clear();
  status.Clear();
  status.Show("a line longer than the terminal");
  status.Show("");
  EXPECT_EQ(terminal.str(),
            "\r3 of 12 done"
            "\r4 of 12     "
            "\r            \r"
            "\ra line longer than\u2026"
            "\r                   \r");
}

}  // namespace
}  // namespace output
