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

// Collects what is written up to the end of a line or a flush, then passes
// it on sanitised.
class SanitizedStream::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::ostream& target) : target_(target) {}
  ~Buffer() override { (void)forward(pending_.size()); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    pending_ += traits_type::to_char_type(c);
    if (c == '\n' && !forward(pending_.size())) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    pending_.append(text, static_cast<std::size_t>(n));
    const std::size_t line_end = pending_.rfind('\n');
    if (line_end != std::string::npos && !forward(line_end + 1)) return 0;
    return n;
  }
  int sync() override {
    if (!forward(pending_.size())) return -1;
    target_.flush();
    return target_.good() ? 0 : -1;
  }

 private:
  // Passes on the first `bytes` pending; false when the target failed.
  bool forward(std::size_t bytes) {
    if (bytes == 0) return target_.good();
    const std::string safe =
        SanitizeBody(std::string_view(pending_).substr(0, bytes));
    pending_.erase(0, bytes);
    // A failed write is not remembered: the next line tries again.
    target_.clear();
    target_.write(safe.data(), static_cast<std::streamsize>(safe.size()));
    return target_.good();
  }

  std::ostream& target_;
  std::string pending_;
};

SanitizedStream::SanitizedStream(std::ostream& target)
    : std::ostream(nullptr), buffer_(std::make_unique<Buffer>(target)) {
  rdbuf(buffer_.get());
}

SanitizedStream::~SanitizedStream() {
  flush();
  rdbuf(nullptr);
}

}  // namespace output
