#include "output/terminal.h"

#include "base/utf8.h"

namespace output {
namespace {

enum class Lines { kOne, kMany };

bool isControl(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F);
}

bool isPlainASCII(char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; }

void sanitizeInto(std::string_view text, Lines lines, std::string& out) {
  if (out.empty()) out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // Printable ASCII stays as it is: copied a run at a time.
    std::size_t plain = pos;
    while (plain < text.size() && isPlainASCII(text[plain])) ++plain;
    if (plain > pos) {
      out.append(text.substr(pos, plain - pos));
      pos = plain;
      continue;
    }
    const base::utf8::Decoded d = base::utf8::DecodeAt(text, pos);
    const std::string_view piece = text.substr(pos, d.length);
    pos += d.length;
    if (d.valid && !isControl(d.code_point)) {
      out += piece;
      continue;
    }
    if (lines == Lines::kMany && d.valid) {
      if (d.code_point == '\n') {
        out += '\n';
        continue;
      }
      if (d.code_point == '\r' && pos < text.size() && text[pos] == '\n') {
        continue;
      }
    }
    out += kControlStandIn;
  }
}

}  // namespace

std::string Sanitize(std::string_view text) {
  std::string out;
  sanitizeInto(text, Lines::kOne, out);
  return out;
}

void AppendSanitized(std::string_view text, std::string& out) {
  sanitizeInto(text, Lines::kOne, out);
}

std::string SanitizeBody(std::string_view text) {
  std::string out;
  sanitizeInto(text, Lines::kMany, out);
  return out;
}

}  // namespace output
