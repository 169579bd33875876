// A small reader for the front matter in the layout formatArticle writes.
//
// Listings parse every article file, so the common case skips the general
// YAML reader. This reader accepts only lines whose meaning is beyond doubt
// (a known key at column 0, ": ", and a one-line value that is plain, single-
// quoted, or double-quoted without escapes) and leaves everything else,
// including every error, to the general reader, so both always agree.
#include <string>
#include <string_view>

#include "base/time.h"
#include "base/utf8.h"
#include "fsstore/internal.h"
#include "yaml/yaml.h"

namespace fsstore {

namespace {

// True when every character is one the YAML reader takes inside a one-line
// scalar as itself: printable, not a line break (NEL, LS, PS), not a byte
// order mark, valid UTF-8. Tabs are left to the general reader.
bool safeChars(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) return false;
      ++i;
      continue;
    }
    const base::utf8::Decoded d = base::utf8::DecodeAt(text, i);
    if (!d.valid) return false;
    const char32_t cp = d.code_point;
    if (cp <= 0x9f || cp == 0x2028 || cp == 0x2029 || cp == 0xfeff ||
        cp == 0xfffe || cp == 0xffff) {
      return false;
    }
    i += d.length;
  }
  return true;
}

// An RFC 3339 text: digits, letters and ":.+-", starting with a digit, is a
// plain scalar that stands for itself.
bool plainTime(std::string_view raw) {
  if (raw.empty() || raw.front() < '0' || raw.front() > '9') return false;
  for (char c : raw) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                    (c >= 'A' && c <= 'Z') || c == ':' || c == '.' ||
                    c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The value of a one-line scalar as the YAML reader would give it, or false
// when this reader does not decide it. `time`: a point in time, whose plain
// form is checked by its own character set.
bool scalarText(std::string_view raw, std::string& out, bool time) {
  if (raw.empty()) return false;  // null: leaves the field alone
  if (raw.front() == '\'') {
    if (raw.size() < 2 || raw.back() != '\'') return false;
    std::string_view inner = raw.substr(1, raw.size() - 2);
    out.clear();
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '\'') {
        // Inside, a quote only comes doubled.
        if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
        ++i;
      }
      out += inner[i];
    }
    return safeChars(out);
  }
  if (raw.front() == '"') {
    if (raw.size() < 2 || raw.back() != '"') return false;
    std::string_view inner = raw.substr(1, raw.size() - 2);
    if (inner.find_first_of("\"\\") != std::string_view::npos) return false;
    if (!safeChars(inner)) return false;
    out.assign(inner);
    return true;
  }
  if (time) {
    if (!plainTime(raw)) return false;
    out.assign(raw);
    return true;
  }
  // The writer puts a text plain exactly when plain reads back as that text.
  if (!safeChars(raw) || yaml::ChooseStyle(raw) != yaml::ScalarStyle::kPlain) {
    return false;
  }
  out.assign(raw);
  return true;
}

bool timeValue(std::string_view raw, base::Time& out) {
  // The plain form, as the writer puts it, is read in place.
  std::string quoted;
  std::string_view text = raw;
  if (!plainTime(raw)) {
    if (!scalarText(raw, quoted, /*time=*/true)) return false;
    text = quoted;
  }
  base::Result<base::Time> t = base::ParseRFC3339(text);
  if (!t) return false;  // the general reader words the error
  out = *t;
  return true;
}

}  // namespace

bool parseFrontMatterFast(std::string_view text, Article& out) {
  enum : unsigned {
    kCategory = 1,
    kFeed = 2,
    kPublished = 4,
    kRead = 8,
    kTitle = 16,
    kURL = 32,
  };
  unsigned seen = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 2);
    unsigned bit = 0;
    bool ok = false;
    if (key == "category") {
      bit = kCategory;
      ok = scalarText(value, out.category, false);
    } else if (key == "feed") {
      bit = kFeed;
      ok = scalarText(value, out.feed, false);
    } else if (key == "published_at") {
      bit = kPublished;
      ok = timeValue(value, out.published_at);
    } else if (key == "read_at") {
      bit = kRead;
      ok = timeValue(value, out.read_at);
    } else if (key == "title") {
      bit = kTitle;
      ok = scalarText(value, out.title, false);
    } else if (key == "url") {
      bit = kURL;
      ok = scalarText(value, out.url, false);
    }
    // Unknown and repeated keys go to the general reader.
    if (!ok || (seen & bit) != 0) return false;
    seen |= bit;
  }
  return true;
}

}  // namespace fsstore
