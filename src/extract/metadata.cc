// The facts a page states about its article: JSON-LD first (the most
// deliberate), then Open Graph and other <meta> elements, then the
// document's own <title>, <html lang> and microdata.
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "extract/internal.h"

namespace extract {
namespace {

using nlohmann::json;

// Changes only the bytes A to Z, whatever the locale, so the bytes of UTF-8 letters pass through
// untouched. The results are compared with lower-case literals.
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Accepts "@type" as one string or as a list, where one match is enough: ["Thing", "NewsArticle"]
// counts. The comparison is exact, case included, and values that are not strings simply fail to
// match.
bool isArticleType(const json& type) {
  static constexpr std::array<std::string_view, 12> kTypes = {
      "Article",
      "NewsArticle",
      "BlogPosting",
      "Report",
      "ScholarlyArticle",
      "TechArticle",
      "OpinionNewsArticle",
      "ReportageNewsArticle",
      "AnalysisNewsArticle",
      "LiveBlogPosting",
      "SocialMediaPosting",
      "Review"};
  auto one = [](const json& t) {
    if (!t.is_string()) return false;
    const auto& name = t.get_ref<const std::string&>();
    for (std::string_view k : kTypes) {
      if (name == k) return true;
    }
    return false;
  };
  if (type.is_array()) {
    for (const json& t : type) {
      if (one(t)) return true;
    }
    return false;
  }
  return one(type);
}

// Reduces the shapes a JSON-LD value can take to one text, by recursion: [{"name": "Ann Lee"}]
// goes from the list to its first item to that item's name and gives "Ann Lee". Numbers, null,
// empty lists and objects without a name give "".
std::string stringOf(const json& value) {
  if (value.is_string()) return collapseSpace(value.get<std::string>());
  if (value.is_object() && value.contains("name")) {
    return stringOf(value["name"]);
  }
  if (value.is_array() && !value.empty()) return stringOf(value.front());
  return {};
}

// Author names joined by ", ".
std::string authorsOf(const json& value) {
  if (!value.is_array()) return stringOf(value);
  std::string out;
  for (const json& a : value) {
    const std::string name = stringOf(a);
    // An empty name would leave a stray separator, and a repeated author is listed once: Ann, Bob,
    // Ann gives "Ann, Bob".
    if (name.empty() || out.find(name) != std::string::npos) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The article object of a JSON-LD document: the top value, one of a list
// or of an @graph.
const json* findArticle(const json& doc, int depth = 0) {
  // Bounds the recursion on deeply nested input. Each list, @graph or mainEntity costs a level: in
  // {"@graph": [article]} the article is reached at depth 2.
  if (depth > 4) return nullptr;
  if (doc.is_array()) {
    for (const json& item : doc) {
      // The first match in document order wins. The pointer refers into `doc`, so the parsed
      // document must outlive its use.
      if (const json* found = findArticle(item, depth + 1)) return found;
    }
    return nullptr;
  }
  if (!doc.is_object()) return nullptr;
  // The const operator[] must not be given a missing key, hence contains() before each lookup.
  if (doc.contains("@type") && isArticleType(doc["@type"])) return &doc;
  if (doc.contains("@graph")) return findArticle(doc["@graph"], depth + 1);
  if (doc.contains("mainEntity")) {
    return findArticle(doc["mainEntity"], depth + 1);
  }
  return nullptr;
}

// Runs during the walk of ReadMetadata, once per JSON-LD script. Fields that are already set stay,
// so an earlier block wins and a later one only fills gaps.
void readJsonLd(std::string_view text, Metadata& meta) {
  // With exceptions off, malformed JSON yields a discarded value, and a broken block is skipped
  // without ending the walk.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return;
  const json* article = findArticle(doc);
  if (article == nullptr) return;
  const json& a = *article;
  auto set = [](std::string& field, std::string value) {
    if (field.empty()) field = std::move(value);
  };
  // The order matters: `name` serves as the title only when `headline` gave nothing.
  if (a.contains("headline")) set(meta.title, stringOf(a["headline"]));
  if (a.contains("name")) set(meta.title, stringOf(a["name"]));
  if (a.contains("author")) set(meta.byline, authorsOf(a["author"]));
  if (a.contains("datePublished")) {
    set(meta.published, stringOf(a["datePublished"]));
  }
  if (a.contains("publisher")) set(meta.site, stringOf(a["publisher"]));
  if (a.contains("articleBody") && a["articleBody"].is_string()) {
    set(meta.json_body, a["articleBody"].get<std::string>());
  }
  if (a.contains("inLanguage")) set(meta.lang, stringOf(a["inLanguage"]));
}

// A title without the site name it carries ("Story | Site").
std::string cleanTitle(const std::string& title, std::string_view site) {
  static constexpr std::array<std::string_view, 7> kSeparators = {
      " | ", " - ", " \u2013 ", " \u2014 ", " \u00bb ", " :: ", " / "};
  // Separators are tried in the order of the array, not of the title, and the first one present
  // decides. "Tide turns at noon - Live | Harbour" is cut at " | " and keeps its " - ".
  for (std::string_view sep : kSeparators) {
    const std::size_t last = title.rfind(sep);
    if (last == std::string::npos) continue;
    std::string head = title.substr(0, last);
    std::string tail = title.substr(last + sep.size());
    auto words = [](std::string_view t) {
      std::size_t n = 1;
      for (char c : t) n += c == ' ' ? 1 : 0;
      return n;
    };
    // The site name may come first: with site "Harbour", "Harbour | Low tide" gives "Low tide".
    if (!site.empty() && head == site) return tail;
    if (words(head) >= 3) return head;
    const std::size_t first = title.find(sep);
    std::string after = title.substr(first + sep.size());
    if (words(after) >= 3 && first != last) return after;
    // A short head may be no title by itself, so "Tides | Harbour News" stays whole.
    return title;
  }
  return title;
}

}  // namespace

// The walk gathers candidates in locals and ranks them only afterwards, so precedence depends on
// the source and not on its place in the page. JSON-LD writes into `meta` during the walk and so
// comes before them.
Metadata ReadMetadata(const xmlNode* root) {
  Metadata meta;
  std::string og_title;
  std::string twitter_title;
  std::string doc_title;
  std::string first_h1;
  std::string meta_author;
  std::string meta_date;
  std::string og_site;
  std::string item_date;
  std::string time_date;
  std::string meta_lang;
  // Read before the walk, so the root's language also wins over JSON-LD's inLanguage.
  meta.lang = attribute(root, "lang");
  if (meta.lang.empty()) meta.lang = attribute(root, "xml:lang");
  for (const xmlNode* node = root; node != nullptr;) {
    bool descend = IsElement(node);
    if (descend) {
      const std::string_view name = nameOf(node);
      if (name == "script") {
        descend = false;
        if (lowerAscii(attribute(node, "type")) == "application/ld+json") {
          std::string text;
          // The script's text may be spread over several child nodes; it has to be joined before
          // it can parse.
          for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
            text += ContentOf(c);
          }
          readJsonLd(text, meta);
        }
      } else if (name == "style") {
        descend = false;
      } else if (name == "title" && doc_title.empty()) {
        doc_title = TextOf(node);
      } else if (name == "h1" && first_h1.empty()) {
        first_h1 = TextOf(node);
      } else if (name == "meta") {
        // The first non-empty attribute names the fact. Keys are lower-cased, so
        // itemprop="datePublished" on a <meta> is matched below as "datepublished".
        std::string key = attribute(node, "property");
        if (key.empty()) key = attribute(node, "name");
        if (key.empty()) key = attribute(node, "itemprop");
        if (key.empty()) key = attribute(node, "http-equiv");
        key = lowerAscii(std::move(key));
        const std::string content = collapseSpace(attribute(node, "content"));
        if (content.empty()) {
          // nothing to read
        } else if (key == "og:title" && og_title.empty()) {
          og_title = content;
        } else if (key == "twitter:title" && twitter_title.empty()) {
          twitter_title = content;
        } else if ((key == "author" || key == "dc.creator" ||
                    key == "article:author" || key == "parsely-author" ||
                    key == "sailthru.author") &&
                   meta_author.empty() && !content.starts_with("http")) {
          // Values starting with "http" are passed over as addresses, which leaves the slot open
          // for a later element with a name.
          meta_author = content;
        } else if ((key == "article:published_time" || key == "datepublished" ||
                    key == "date" || key == "pubdate" || key == "publishdate" ||
                    key == "dc.date" || key == "dc.date.issued" ||
                    key == "parsely-pub-date" || key == "sailthru.date" ||
                    key == "og:published_time") &&
                   meta_date.empty()) {
          meta_date = content;
        } else if (key == "og:site_name" && og_site.empty()) {
          og_site = content;
        } else if (key == "content-language" && meta_lang.empty()) {
          meta_lang = content;
        }
      } else if (item_date.empty() &&
                 attribute(node, "itemprop") == "datePublished") {
        // The machine-readable attributes come before the visible text.
        item_date = attribute(node, "datetime");
        if (item_date.empty()) item_date = attribute(node, "content");
        if (item_date.empty()) item_date = TextOf(node);
      } else if (name == "time" && time_date.empty()) {
        time_date = attribute(node, "datetime");
      }
    }
    node = NextNode(const_cast<xmlNode*>(node), root, descend);
  }
  auto fill = [](std::string& field, const std::string& value) {
    if (field.empty()) field = value;
  };
  // The site must be settled before the titles, because cleanTitle compares against it.
  fill(meta.site, og_site);
  fill(meta.title, og_title);
  fill(meta.title, twitter_title);
  fill(meta.title, cleanTitle(doc_title, meta.site));
  fill(meta.title, first_h1);
  fill(meta.byline, meta_author);
  fill(meta.published, meta_date);
  fill(meta.published, item_date);
  fill(meta.published, time_date);
  fill(meta.lang, meta_lang);
  // These three can hold raw attribute or element text. Byline and site were collapsed when they
  // were read.
  meta.title = collapseSpace(meta.title);
  meta.published = collapseSpace(meta.published);
  meta.lang = collapseSpace(meta.lang);
  return meta;
}

}  // namespace extract
