// A quick reader for plain, well-formed XML that calls libxml2's SAX2
// element and text handlers exactly as libxml2 would.
//
// libxml2 costs most of a feed's parse time, much of it in machinery that a
// well-formed UTF-8 feed never needs. This reader handles that case alone:
// elements, attributes, namespaces, text with the five XML entities and
// character references, CDATA sections, comments and processing
// instructions. At anything else (a document type, another encoding, a
// carriage return, a character XML forbids, any well-formedness error, a
// limit libxml2 enforces) it gives up, and the caller parses the document
// again with libxml2, which also recovers from errors.
#ifndef TIDEWELL_RSS_PLAIN_XML_H_
#define TIDEWELL_RSS_PLAIN_XML_H_

#include <libxml/parser.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace rss::internal {

// How a caller would rewrite the "&" at the start of `text` before a strict
// parser reads the document: 0 to keep it as written, else the number of
// bytes replaced, with `replacement` set to what replaces them.
using ReferenceRewrite = size_t (*)(std::string_view text,
                                    std::string* replacement);

// Calls sax.startElementNs, sax.endElementNs and sax.characters (or
// sax.cdataBlock for a CDATA section) with `user` for `text`, which starts
// at its first "<". Stops early, successfully, once `*stop` is true after a
// handler returns. False: it gave up; the handlers may have been called for
// part of the document. With `rewrite`, each "&" in text and attribute
// values is read as what `rewrite` puts in its place, so that the document
// needs no rewritten copy.
bool ReadPlainXml(std::string_view text, const xmlSAXHandler& sax, void* user,
                  const bool* stop, ReferenceRewrite rewrite = nullptr);

}  // namespace rss::internal

#endif  // TIDEWELL_RSS_PLAIN_XML_H_
