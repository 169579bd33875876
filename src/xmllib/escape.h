// Text as XML and HTML character data: what the feed reader and the article
// extractor write back out of libxml2's trees.
#ifndef TIDEWELL_XMLLIB_ESCAPE_H_
#define TIDEWELL_XMLLIB_ESCAPE_H_

#include <string>
#include <string_view>

namespace xmllib {

// Appends `text` with "&", "<" and ">" as entities, and '"' too when it goes
// into a double-quoted attribute value.
void AppendEscaped(std::string& out, std::string_view text, bool attribute);

}  // namespace xmllib

#endif  // TIDEWELL_XMLLIB_ESCAPE_H_
