// The feeds a page announces in its <link rel="alternate"> elements.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "html/dom.h"
#include "html/html.h"
#include "http/client.h"
#include "xmllib/libxml2.h"

namespace html {
namespace {

using dom::attribute;
using dom::nameOf;

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether the space-separated `rel` holds "alternate", in any case.
bool isAlternate(std::string_view rel) {
  const std::string lower = lowerAscii(rel);
  std::string_view rest = lower;
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && isSpace(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !isSpace(rest[end])) ++end;
    if (rest.substr(start, end - start) == "alternate") return true;
    rest.remove_prefix(end);
  }
  return false;
}

// "application/rss+xml" from " Application/RSS+XML; charset=utf-8".
std::string mediaType(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && isSpace(type.front())) type.remove_prefix(1);
  while (!type.empty() && isSpace(type.back())) type.remove_suffix(1);
  return lowerAscii(type);
}

bool isFeedType(std::string_view type) {
  return type == "application/rss+xml" || type == "application/atom+xml" ||
         type == "application/feed+json" || type == "application/json";
}

}  // namespace

base::Result<std::vector<FeedLink>> FeedLinks(std::string_view page,
                                              std::string_view page_url,
                                              std::string_view encoding) {
  std::vector<FeedLink> links;
  if (page.empty()) return links;
  TW_TRY(const xmllib::Libxml2Api* xml, xmllib::Libxml2());
  const std::string charset(encoding);
  htmlDocPtr doc = xml->htmlReadMemory(
      page.data(),  // NOLINT(bugprone-suspicious-stringview-data-usage): sized
      static_cast<int>(std::min<std::size_t>(page.size(), INT_MAX)), nullptr,
      charset.empty() ? nullptr : charset.c_str(),
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
          HTML_PARSE_NONET);
  if (doc == nullptr) return links;

  // The first <base href> applies to every link, also those before it.
  std::string base_href;
  bool have_base = false;
  struct Found {
    std::string href;
    std::string title;
    std::string type;
  };
  std::vector<Found> found;
  // Depth first, without recursion: pages nest as deep as they like.
  const xmlNode* node = reinterpret_cast<const xmlNode*>(doc)->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      const std::string_view name = nameOf(node);
      if (name == "base" && !have_base) {
        base_href = attribute(node, "href");
        have_base = !base_href.empty();
      } else if (name == "link" && isAlternate(attribute(node, "rel"))) {
        std::string type = mediaType(attribute(node, "type"));
        std::string href = attribute(node, "href");
        if (isFeedType(type) &&
            href.find_first_not_of(" \t\n\r\f") != std::string::npos) {
          found.push_back({std::move(href),
                           dom::collapseSpace(attribute(node, "title")),
                           std::move(type)});
        }
      }
    }
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node != nullptr && node->type == XML_HTML_DOCUMENT_NODE) {
        node = nullptr;
      }
    }
    if (node != nullptr) node = node->next;
  }
  xml->xmlFreeDoc(doc);

  const std::string base = have_base
                               ? http::ResolveReference(page_url, base_href)
                               : std::string(page_url);
  // Pages may announce tens of thousands of links: each is checked once.
  std::unordered_set<std::string> seen;
  for (Found& f : found) {
    std::string url = http::ResolveReference(base, f.href);
    base::Result<http::Url> parsed = http::ParseUrl(url);
    // Only what a feed reader can fetch: no javascript:, data: or mailto:.
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
      continue;
    }
    // Schemes are case-insensitive; hand them out in their usual lower case.
    url.replace(0, parsed->scheme.size(), parsed->scheme);
    if (!seen.insert(url).second) continue;
    links.push_back({std::move(url), std::move(f.title), std::move(f.type)});
  }
  return links;
}

}  // namespace html
