// OPML, the subscription lists that feed readers exchange.
//
// Parse reads OPML 1.0 and 2.0 through libxml2 without resolving entities
// or loading any DTD: every `outline` with an `xmlUrl` is a subscription,
// named by its `title`, else its `text`, and filed under the `text` (else
// `title`) of the outline that holds it; one at the top of `body` has no
// category. Outlines that cannot become a subscription are listed as
// skipped, with the reason, rather than failing the whole file.
//
// Write gives OPML 2.0: one parent outline per category, in the order the
// categories first appear, and `type="rss"`, `text`, `title` and `xmlUrl`
// on each subscription.
//
// Example:
//   TW_TRY(opml::Document doc, opml::Parse(text));
//   for (const opml::Subscription& s : doc.subscriptions) ...
//   std::string text = opml::Write(subscriptions, "gazette subscriptions");
#ifndef TIDEWELL_OPML_OPML_H_
#define TIDEWELL_OPML_OPML_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace opml {

// The largest OPML text read or parsed. Subscription lists are small; this
// keeps a stray huge file from taking the memory of several copies.
inline constexpr std::size_t kMaxBytes = 64 << 20;

struct Subscription {
  std::string name;
  std::string url;
  std::string category;  // empty: not below a category outline
};

// An outline left out of the result, and why.
struct Skipped {
  std::string name;    // its title or text, perhaps empty
  std::string url;     // its xmlUrl, perhaps empty
  std::string reason;  // "no xmlUrl", "repeated in the file"
};

struct Document {
  std::vector<Subscription> subscriptions;  // in document order
  std::vector<Skipped> skipped;             // in document order
};

// Outlines nest at most this deep below `body`; deeper is an error.
inline constexpr int kMaxDepth = 32;

// Parses an OPML document. A subscription without a title or text is named
// by its URL; a second outline with a URL already seen is skipped. Errors
// (kind kInvalid): "not XML: <libxml2's message> (line N)", "not OPML: the
// root element is <x>", "not OPML: no body element", "outlines nest deeper
// than 32 levels (line N)", "entity references are not supported (line N)";
// "load libxml2: ..." when the library is missing.
base::Result<Document> Parse(std::string_view text);

// Parse of the file at `path`, which must be a regular file of at most
// 64 MiB: a device, a FIFO or a larger file is refused before anything is
// read. Errors: "read <path>: not a regular file", "read <path>: larger
// than 67108864 bytes", the file's read errors, those of Parse.
base::Result<Document> Load(const std::string& path);

// The OPML 2.0 text of the subscriptions, with `title` in its head.
std::string Write(const std::vector<Subscription>& subscriptions,
                  std::string_view title);

}  // namespace opml

#endif  // TIDEWELL_OPML_OPML_H_
