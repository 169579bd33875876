/*
 * Converts between OPML text and a list of feed subscriptions. Parse has libxml2 build a tree,
 * then walk finds the body and a Walker descends through its outlines, collecting subscriptions
 * and the entries it had to skip; Load does the same for a file. Write goes the other way,
 * grouping feeds by category and escaping their text. While parsing, a callback stores the first
 * fatal error in a struct reached through the parser context.
 */
#include "opml/opml.h"

#include <fmt/format.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/file.h"
#include "base/utf8.h"
#include "xmllib/libxml2.h"

namespace opml {

namespace {

// Just the four white space characters of XML. std::isspace depends on the locale and is undefined
// for negative char values, which UTF-8 bytes can be.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Names and categories: runs of white space, line breaks among them, become
// one blank.
std::string collapse(std::string_view text) {
  // A blank is noted when white space is seen but written when the next other character arrives,
  // so none is left at either end: "  a \n b " becomes "a b".
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (isSpace(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The type is tested first because other nodes, such as CDATA sections, may have no name for
// strcmp to read. The comparison is case-sensitive.
bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Marks a fault in the file's content, as opposed to a failure such as running out of memory,
// which Parse reports through base::Fail.
base::Error invalid(std::string message) {
  return base::Error(std::move(message), base::ErrorKind::kInvalid);
}

// Outlines goes through siblings and outline handles one of them, each calling the other to
// descend. Both add to the same document_ and seen_, so a repeated URL is noticed across
// categories. Take moves the result out and belongs after the walk.
class Walker {
 public:
  base::Status Outlines(const xmlNode* parent, const std::string& category,
                        int depth) {
    for (const xmlNode* node = parent->children; node != nullptr;
         node = node->next) {
      if (!named(node, "outline")) continue;
      // Outlines directly under the body have depth 0, so kMaxDepth levels are accepted. The check
      // also bounds the recursion, which would otherwise go as deep as the file nests.
      if (depth >= kMaxDepth) {
        return std::unexpected(
            invalid(fmt::format("outlines nest deeper than {} levels (line {})",
                                kMaxDepth, node->line)));
      }
      TW_TRY_STATUS(outline(node, category, depth));
    }
    return {};
  }

  Document Take() { return std::move(document_); }

 private:
  base::Status outline(const xmlNode* node, const std::string& category,
                       int depth) {
    TW_TRY(std::string text, attribute(node, "text"));
    TW_TRY(std::string title, attribute(node, "title"));
    TW_TRY(std::string url, attribute(node, "xmlUrl"));
    text = collapse(text);
    title = collapse(title);
    url = trim(url);
    // A feed prefers its title to its text; for a category, the call at the end of this method
    // prefers the text.
    const std::string name = !title.empty() ? title : text;
    bool has_children = false;
    for (const xmlNode* child = node->children; child != nullptr;
         child = child->next) {
      has_children = has_children || named(child, "outline");
    }
    if (!url.empty()) {
      // The first occurrence wins and keeps its category. URLs are compared exactly after
      // trimming, so two spellings of one address count as different.
      if (!seen_.insert(url).second) {
        document_.skipped.push_back({name, url, "repeated in the file"});
      } else {
        document_.subscriptions.push_back(
            {name.empty() ? collapse(url) : name, url, category});
      }
    } else if (!has_children) {
      // An outline without a URL is reported as skipped when it holds no outlines either;
      // otherwise it is a category and not a loss.
      document_.skipped.push_back({name, "", "no xmlUrl"});
    }
    if (!has_children) return {};
    // Children get the innermost category alone, not a path: a feed in "B" inside "A" is filed
    // under "B". A group with neither text nor title gives its feeds the empty category. An
    // outline with both a URL and children is a subscription and a category at once.
    return Outlines(node, !text.empty() ? text : title, depth + 1);
  }

  // The attribute's value, or empty. Entity references are refused rather
  // than expanded: expanding them is how a small file becomes a huge one.
  static base::Result<std::string> attribute(const xmlNode* node,
                                             const char* name) {
    for (const xmlAttr* attr = node->properties; attr != nullptr;
         attr = attr->next) {
      if (std::strcmp(reinterpret_cast<const char*>(attr->name), name) != 0)
        continue;
      std::string value;
      for (const xmlNode* part = attr->children; part != nullptr;
           part = part->next) {
        // libxml2 stores an attribute value as a list of nodes. Character references and
        // predefined entities such as &amp; arrive as text, while a reference to an entity
        // declared in the file stays a node of another type.
        if (part->type != XML_TEXT_NODE) {
          return std::unexpected(invalid(fmt::format(
              "entity references are not supported (line {})", node->line)));
        }
        if (part->content != nullptr)
          value += reinterpret_cast<const char*>(part->content);
      }
      return value;
    }
    return std::string();
  }

  Document document_;
  std::unordered_set<std::string> seen_;
};

base::Result<Document> walk(const xmlDoc* doc) {
  const xmlNode* root = nullptr;
  for (const xmlNode* node = doc->children; node != nullptr;
       node = node->next) {
    // Comments, processing instructions and a DTD may stand beside the root, so the first child is
    // not necessarily the element wanted.
    if (node->type == XML_ELEMENT_NODE) root = node;
  }
  if (root == nullptr || !named(root, "opml")) {
    return std::unexpected(invalid(fmt::format(
        "not OPML: the root element is <{}>",
        root == nullptr ? "" : reinterpret_cast<const char*>(root->name))));
  }
  const xmlNode* body = nullptr;
  for (const xmlNode* node = root->children; node != nullptr && !body;
       node = node->next) {
    if (named(node, "body")) body = node;
  }
  if (body == nullptr)
    return std::unexpected(invalid("not OPML: no body element"));
  Walker walker;
  TW_TRY_STATUS(walker.Outlines(body, "", 0));
  return walker.Take();
}

// The first fatal error of a parse: it names the cause, where the last one
// (all that libxml2 keeps) often only says the document ended early.
struct FirstError {
  bool set = false;
  std::string message;
  int line = 0;
};

// libxml2 passes the parser context as data, and its _private field leads to the FirstError that
// Parse put there. Warnings and recoverable errors are passed over. The message is copied, because
// libxml2 owns the original and replaces it with later errors.
void recordFirst(void* data, xmlErrorPtr error) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(data);
  auto* first = static_cast<FirstError*>(ctxt->_private);
  if (first == nullptr || first->set || error == nullptr ||
      error->level != XML_ERR_FATAL) {
    return;
  }
  first->set = true;
  first->message = error->message != nullptr ? error->message : "";
  first->line = error->line;
}

// Text for an XML attribute value: the five markup characters as entities,
// tab and line breaks as character references so they survive attribute
// normalisation, the other C0 control characters (which XML 1.0 cannot
// carry at all) dropped.
std::string escape(std::string_view raw) {
  const std::string text = base::utf8::ToValid(raw);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // Without the cast, the bytes of non-ASCII characters would be negative where char is
        // signed, and would be dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

}  // namespace

base::Result<Document> Parse(std::string_view text) {
  if (text.size() > kMaxBytes) {
    return std::unexpected(
        invalid(fmt::format("not OPML: larger than {} MiB", kMaxBytes >> 20)));
  }
  TW_TRY(const xmllib::Libxml2Api* xml, xmllib::Libxml2());
  xmlParserCtxtPtr ctxt = xml->xmlNewParserCtxt();
  if (ctxt == nullptr) return base::Fail("parse opml: out of memory");
  FirstError first;
  // Both assignments must precede the read, as errors are reported during it. The context points
  // at a local variable, which stays alive until the context is freed.
  ctxt->_private = &first;
  ctxt->sax->serror = recordFirst;
  // No XML_PARSE_NOENT or XML_PARSE_DTDLOAD: entities stay unexpanded and no
  // DTD is fetched; NONET keeps libxml2 off the network whatever the file
  // names.
  xmlDocPtr doc = xml->xmlCtxtReadMemory(
      ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
          XML_PARSE_COMPACT);
  if (doc == nullptr || !ctxt->wellFormed) {
    if (!first.set) {
      const xmlError& last = ctxt->lastError;
      first = {true, last.message != nullptr ? last.message : "unreadable",
               last.line};
    }
    // libxml2 ends its messages with a line feed, which would otherwise land in front of the line
    // number.
    const std::string message = trim(first.message);
    const int line = first.line;
    if (doc != nullptr) xml->xmlFreeDoc(doc);
    xml->xmlFreeParserCtxt(ctxt);
    return std::unexpected(
        invalid(fmt::format("not XML: {} (line {})", message, line)));
  }
  xml->xmlFreeParserCtxt(ctxt);
  // The result is held in a variable so that the tree is freed on failure as well. The walk copies
  // the strings it keeps, so nothing in the document points into the tree.
  base::Result<Document> document = walk(doc);
  xml->xmlFreeDoc(doc);
  return document;
}

base::Result<Document> Load(const std::string& path) {
  TW_TRY(std::string text, base::ReadRegularFile(path, kMaxBytes));
  return Parse(text);
}

std::string Write(const std::vector<Subscription>& subscriptions,
                  std::string_view title) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<opml version=\"2.0\">\n"
      "  <head>\n";
  out += fmt::format("    <title>{}</title>\n", escape(title));
  out += "  </head>\n  <body>\n";
  auto line = [&](const Subscription& s, std::string_view indent) {
    const std::string name = escape(s.name);
    out += fmt::format(
        "{}<outline type=\"rss\" text=\"{}\" title=\"{}\" xmlUrl=\"{}\"/>\n",
        indent, name, name, escape(s.url));
  };
  // Categories in the order they first appear; feeds keep their order
  // within one. Grouped in one pass: a list of thousands of categories
  // is not scanned once per category.
  std::vector<std::string_view> categories;
  // The keys view the category strings of the caller's subscriptions, which outlive this call. The
  // map has no useful order, hence the separate list of categories.
  std::unordered_map<std::string_view, std::vector<const Subscription*>>
      members;
  for (const Subscription& s : subscriptions) {
    // For feeds filed under B, none, B, the first and third share one vector and B is listed once,
    // so both are written in the B group before the uncategorised feed.
    auto [at, added] = members.try_emplace(s.category);
    if (added) categories.push_back(s.category);
    at->second.push_back(&s);
  }
  for (const std::string_view category : categories) {
    const std::vector<const Subscription*>& feeds = members[category];
    // Feeds without a category go straight under the body, where Parse reads them back with an
    // empty category.
    if (category.empty()) {
      for (const Subscription* s : feeds) line(*s, "    ");
      continue;
    }
    const std::string name = escape(category);
    out += fmt::format("    <outline text=\"{}\" title=\"{}\">\n", name, name);
    for (const Subscription* s : feeds) line(*s, "      ");
    out += "    </outline>\n";
  }
  out += "  </body>\n</opml>\n";
  return out;
}

}  // namespace opml
