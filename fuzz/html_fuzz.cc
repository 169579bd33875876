// The HTML converter on arbitrary bodies: it must neither crash nor hand
// back invalid UTF-8, and a cut must keep to its limit. The feed links of
// the same input must be http or https addresses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "html/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string base = "https://blog.example/a/b.html";
  base::Result<std::string> text = html::ToText(input, base);
  base::Result<std::string> markdown = html::ToMarkdown(input, base);
  base::Result<std::vector<html::FeedLink>> links =
      html::FeedLinks(input, base);
  if (!text || !markdown || !links) __builtin_trap();  // libxml2 is there
  for (const html::FeedLink& link : *links) {
    if (!link.url.starts_with("http://") && !link.url.starts_with("https://")) {
      __builtin_trap();
    }
  }
  for (const std::string& out : {*text, *markdown, html::PlainTitle(input)}) {
    if (!base::utf8::IsValid(out)) __builtin_trap();
    const std::size_t limit = size % 97;
    const html::Cut cut = html::CutAtWord(out, limit);
    if (base::utf8::Length(cut.text) > limit) __builtin_trap();
    if (base::utf8::Length(cut.text) + cut.omitted != base::utf8::Length(out)) {
      __builtin_trap();
    }
  }
  return 0;
}
