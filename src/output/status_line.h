// A one-line status on a terminal, such as a sync's progress: shown,
// replaced and erased in place with carriage returns and blanks (no escape
// sequences, so every terminal and console shows it alike), and never as
// wide as the terminal, so it cannot wrap onto a second line.
//
// Only for a terminal: the caller decides that the stream is one. Not safe
// for concurrent use; the caller serialises Show, Clear and its own lines.
//
// Example:
//   output::StatusLine status(std::cerr, 80);
//   status.Show("Syncing: 3 of 12 feeds done");
//   status.Clear();                 // before a line goes to the terminal
//   std::cout << "Syncing x... 2 new articles\n" << std::flush;
//   status.Show("Syncing: 4 of 12 feeds done");
#ifndef TIDEWELL_OUTPUT_STATUS_LINE_H_
#define TIDEWELL_OUTPUT_STATUS_LINE_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace output {

// `text` cut to at most `columns` - 1 terminal columns (a wide character
// takes two), ending in "…" when cut. The last column stays free: a
// terminal that wraps on writing it would break the in-place update.
std::string FitColumns(std::string_view text, int columns);

class StatusLine {
 public:
  // `terminal` must outlive the status line.
  StatusLine(std::ostream& terminal, int columns);
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Replaces what is shown with `text`, fitted to the width. `text` is one
  // line of safe text (output::Sanitize).
  void Show(std::string_view text);
  // Erases what is shown and puts the cursor back at the start of the line;
  // nothing is written when nothing is shown.
  void Clear();

 private:
  std::ostream& terminal_;
  const int columns_;
  std::string shown_;
  std::size_t shown_columns_ = 0;  // what the line holds, blanks included
};

}  // namespace output

#endif  // TIDEWELL_OUTPUT_STATUS_LINE_H_
