#include "output/terminal.h"

#include "base/utf8.h"

namespace output {
namespace {

enum class Lines { kOne, kMany };

bool isControl(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F);
}

std::string sanitize(std::string_view text, Lines lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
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
  return out;
}

}  // namespace

std::string Sanitize(std::string_view text) {
  return sanitize(text, Lines::kOne);
}

std::string SanitizeBody(std::string_view text) {
  return sanitize(text, Lines::kMany);
}

}  // namespace output
