#include "output/status_line.h"

#include <algorithm>

#include "base/utf8.h"

namespace output {
namespace {

std::size_t columnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const base::utf8::Decoded d = base::utf8::DecodeAt(text, i);
    columns += static_cast<std::size_t>(base::utf8::Columns(d.code_point));
    i += d.length;
  }
  return columns;
}

}  // namespace

std::string FitColumns(std::string_view text, int columns) {
  if (columns < 2) return {};
  const std::size_t limit = static_cast<std::size_t>(columns) - 1;
  if (columnsOf(text) <= limit) return std::string(text);
  // Room for the ellipsis, which takes one column.
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    const base::utf8::Decoded d = base::utf8::DecodeAt(text, i);
    const auto width =
        static_cast<std::size_t>(base::utf8::Columns(d.code_point));
    if (used + width > limit - 1) break;
    out.append(text.substr(i, d.length));
    used += width;
    i += d.length;
  }
  out += "\u2026";
  return out;
}

StatusLine::StatusLine(std::ostream& terminal, int columns)
    : terminal_(terminal), columns_(columns) {}

void StatusLine::Show(std::string_view text) {
  std::string fitted = FitColumns(text, columns_);
  if (fitted.empty()) return Clear();
  if (fitted == shown_) return;
  const std::size_t width = columnsOf(fitted);
  std::string line = "\r" + fitted;
  // Blanks over the rest of a longer line shown before.
  if (shown_columns_ > width) line.append(shown_columns_ - width, ' ');
  terminal_ << line << std::flush;
  shown_columns_ = std::max(shown_columns_, width);
  shown_ = std::move(fitted);
}

void StatusLine::Clear() {
  if (shown_columns_ == 0) return;
  terminal_ << '\r' << std::string(shown_columns_, ' ') << '\r' << std::flush;
  shown_.clear();
  shown_columns_ = 0;
}

}  // namespace output
