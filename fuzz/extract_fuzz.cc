// The extractor on arbitrary pages: it must neither crash nor hang, and
// what it returns must be valid UTF-8 whose links are resolved against the
// page (no script or inline-data address survives), with a length that
// fits the article.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "extract/extract.h"

namespace {

// Whether a tag of `html` (text escapes its "<", so every "<" starts one)
// holds `part`.
bool tagHolds(std::string_view html, std::string_view part) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos;
       at = html.find('<', at + 1)) {
    const std::string_view tag = html.substr(at, html.find('>', at) - at);
    if (tag.find(part) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  // The first byte picks the charset the server names, so the legacy
  // decoders are walked too.
  static const char* const kTypes[] = {"", "text/html; charset=windows-1252",
                                       "text/html; charset=Shift_JIS",
                                       "text/html; charset=UTF-16LE"};
  const char* type = size > 0 ? kTypes[data[0] % 4] : "";
  base::Result<extract::Article> article =
      extract::Extract(page, "https://news.example/a/b.html", type);
  if (!article) {
    const std::string& message = article.error().message();
    if (message != "no article found") __builtin_trap();
    return 0;
  }
  for (const std::string* field :
       {&article->html, &article->title, &article->byline, &article->published,
        &article->site, &article->lang}) {
    if (!base::utf8::IsValid(*field)) __builtin_trap();
  }
  if (tagHolds(article->html, "href=\"javascript:") ||
      tagHolds(article->html, "src=\"data:") ||
      tagHolds(article->html, "<script")) {
    __builtin_trap();
  }
  if (article->length == 0 ||
      article->length > base::utf8::Length(article->html)) {
    __builtin_trap();
  }
  return 0;
}
