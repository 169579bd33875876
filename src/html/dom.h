// Reading libxml2's HTML tree: element names and attribute values, read
// from the nodes themselves (no libxml2 call, so no allocation to free).
#ifndef TIDEWELL_HTML_DOM_H_
#define TIDEWELL_HTML_DOM_H_

#include <libxml/tree.h>

#include <string>
#include <string_view>

namespace html::dom {

// The element's name, lower case as the HTML parser gives it.
inline std::string_view nameOf(const xmlNode* node) {
  return node->name == nullptr
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char*>(node->name));
}

// An attribute's value, entities decoded; empty when it is missing.
inline std::string attribute(const xmlNode* node, std::string_view name) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (a->name == nullptr || name != reinterpret_cast<const char*>(a->name)) {
      continue;
    }
    std::string value;
    for (const xmlNode* part = a->children; part != nullptr;
         part = part->next) {
      if (part->content != nullptr) {
        value += reinterpret_cast<const char*>(part->content);
      }
    }
    return value;
  }
  return {};
}

// Runs of white space (and no-break spaces) as one blank, trimmed.
std::string collapseSpace(std::string_view text);

}  // namespace html::dom

#endif  // TIDEWELL_HTML_DOM_H_
