// Internals of the feed parser shared by its files and tests.
#ifndef TIDEWELL_RSS_INTERNAL_H_
#define TIDEWELL_RSS_INTERNAL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "rss/feed.h"

namespace rss::internal {

// Makes a feed's XML acceptable to a strict parser without losing text:
// drops a UTF-8 byte order mark and anything before the first "<", turns
// UTF-16 into UTF-8 (dropping the declaration that names UTF-16), replaces HTML
// named entities (&nbsp;) by character references and escapes a stray "&".
// CDATA sections, comments, processing instructions and the document type are
// left alone. The result views `body` or `storage`.
std::string_view PrepareXML(std::string_view body, std::string& storage);

// What PrepareXML does with the "&" at the start of `text` (outside those
// sections): 0 when it keeps the reference as written, else the number of
// bytes it replaces, with `replacement` set to what it writes instead.
size_t RewrittenReference(std::string_view text, std::string* replacement);

// Parses an RSS or Atom document; "Failed to detect feed type" when its
// root is none of rss, RDF or feed.
base::Result<Feed> ParseXML(std::string_view body);

// Which reader ParseXML uses: the plain reader (plain_xml.h), and libxml2
// when it gives up (kAny); or one of them alone, to compare them in tests.
// kPlain fails with "plain reader gave up".
enum class XmlReader { kAny, kPlain, kLibxml2 };
base::Result<Feed> ParseXMLWith(std::string_view body, XmlReader reader);

// Parses a JSON Feed document.
base::Result<Feed> ParseJSON(std::string_view body);

}  // namespace rss::internal

#endif  // TIDEWELL_RSS_INTERNAL_H_
