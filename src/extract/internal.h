// The extractor's parts, shared by its files: reading the tree, the page's
// facts, choosing the article's elements and writing them out.
#ifndef TIDEWELL_EXTRACT_INTERNAL_H_
#define TIDEWELL_EXTRACT_INTERNAL_H_

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/dom.h"

namespace extract {

// The charset parameter of a Content-Type ("" when there is none).
std::string CharsetParameter(std::string_view content_type);

// Names, attribute values and white space as the HTML converter reads them.
using html::dom::attribute;
using html::dom::collapseSpace;
using html::dom::nameOf;

inline std::string_view ContentOf(const xmlNode* node) {
  return node->content == nullptr
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char*>(node->content));
}

inline bool IsElement(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE;
}
inline bool IsText(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

bool HasAttribute(const xmlNode* node, std::string_view name);

// The next node of a depth-first walk below `root`, entering the children
// of `node` when `descend` holds; null at the end.
inline xmlNode* NextNode(xmlNode* node, const xmlNode* root, bool descend) {
  if (descend && node->children != nullptr) return node->children;
  while (node != root && node->next == nullptr) node = node->parent;
  if (node == root || node == nullptr) return nullptr;
  return node->next;
}

// The text below `root` (scripts and styles left out), white space
// collapsed; read no further than about `max_bytes`.
std::string TextOf(const xmlNode* root, std::size_t max_bytes = SIZE_MAX);

// The facts a page states about its article.
struct Metadata {
  std::string title;
  std::string byline;
  std::string published;
  std::string site;
  std::string lang;
  std::string json_body;  // JSON-LD articleBody, when the page has one
};

// Reads <html lang>, <title>, <meta> elements, microdata and JSON-LD.
Metadata ReadMetadata(const xmlNode* root);

// The article's elements, chosen below the <html> element `root`.
struct Selection {
  std::vector<const xmlNode*> nodes;  // in document order
  std::vector<uint8_t> dropped;       // by element number: left out
  std::string byline;                 // a byline element's text, if seen
  std::size_t chars = 0;              // text characters of what is kept
  std::size_t link_chars = 0;         // of those, inside links
  std::size_t body_chars = 0;         // of the whole body, clutter aside
};

// How hard the clutter is pruned: a page whose article the strict pass
// misses is read again with less pruned.
enum class Pruning { kStrict, kKeepUnlikely, kLoose };

// Chooses the article's elements below `root` and marks the clutter
// inside them dropped. `title` helps recognise a heading that repeats it.
// Elements are numbered in their _private field by this call. `names`
// keeps what class and id names say between the calls on one page.
Selection SelectArticle(xmlNode* root, std::string_view title, Pruning pruning,
                        std::vector<uint8_t>& names);

// The selected nodes as HTML: only content elements and their useful
// attributes, URLs resolved against `base`. `chars` receives the number
// of text characters written.
std::string WriteHtml(const Selection& selection, std::string_view base,
                      std::size_t& chars);

// An element's number, 0 for one never numbered.
inline std::size_t NumberOf(const xmlNode* node) {
  return reinterpret_cast<std::uintptr_t>(node->_private);
}

}  // namespace extract

#endif  // TIDEWELL_EXTRACT_INTERNAL_H_
