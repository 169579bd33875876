// Choosing the article: clutter is set aside, paragraphs are scored and
// their scores flow to their ancestors, the best container is taken with
// the siblings that read like it, and the clutter inside is pruned.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "extract/internal.h"

namespace extract {
namespace {

bool isOneOf(std::string_view name,
             std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

bool isHeading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Elements never part of an article's text.
bool isJunkElement(std::string_view name) {
  return isOneOf(
      name,
      {"script",   "style",    "noscript", "template", "iframe",   "frame",
       "frameset", "object",   "embed",    "applet",   "button",   "input",
       "select",   "textarea", "option",   "svg",      "canvas",   "nav",
       "dialog",   "link",     "meta",     "head",     "title",    "footer",
       "aside",    "menu",     "map",      "area",     "audio",    "video",
       "source",   "track",    "param",    "base",     "basefont", "math"});
}

// Elements that end a run of inline text.
bool isBlock(std::string_view name) {
  return isHeading(name) ||
         isOneOf(name,
                 {"p",          "div",     "section",  "article", "main",
                  "header",     "footer",  "aside",    "nav",     "blockquote",
                  "pre",        "ul",      "ol",       "li",      "dl",
                  "dt",         "dd",      "table",    "thead",   "tbody",
                  "tfoot",      "tr",      "td",       "th",      "figure",
                  "figcaption", "form",    "fieldset", "address", "hr",
                  "details",    "summary", "center",   "hgroup",  "caption",
                  "body",       "html",    "menu",     "dialog",  "noscript"});
}

// A set of lower-case substrings, found in one pass over a text: the
// patterns are filed under their first byte.
class PatternSet {
 public:
  PatternSet(std::initializer_list<std::string_view> patterns) {
    for (std::string_view p : patterns) {
      buckets_[static_cast<unsigned char>(p.front())].push_back(p);
    }
  }
  bool FoundIn(std::string_view text) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      for (std::string_view p : buckets_[static_cast<unsigned char>(text[i])]) {
        if (text.compare(i, p.size(), p) == 0) return true;
      }
    }
    return false;
  }

 private:
  std::array<std::vector<std::string_view>, 256> buckets_;
};

// Class and id names of clutter that is never an article.
const PatternSet& unlikelyNames() {
  static const PatternSet set = {
      "-ad-",       "ad-break",   "adsbygoogle", "advert",       "agegate",
      "ai2html",    "banner",     "breadcrumb",  "combx",        "comment",
      "community",  "consent",    "cookie",      "cover-wrap",   "disqus",
      "extra",      "footer",     "gdpr",        "header",       "legends",
      "menu",       "newsletter", "pager",       "pagination",   "popup",
      "promo",      "related",    "remark",      "replies",      "rss",
      "share",      "sharing",    "shoutbox",    "sidebar",      "skyscraper",
      "social",     "sponsor",    "subscribe",   "supplemental", "signup",
      "yom-remote", "taboola",    "outbrain",    "recommend",    "navbar",
      "topbar",     "masthead",   "modal",       "toolbar",      "gallery",
      "slideshow",  "carousel",   "tags"};
  return set;
}

// Names that may mark a container of the article despite the above.
const PatternSet& maybeNames() {
  static const PatternSet set = {"and",     "article", "body",   "column",
                                 "content", "main",    "shadow", "story",
                                 "entry",   "post"};
  return set;
}

const PatternSet& negativeNames() {
  static const PatternSet set = {
      "-ad-",    "hidden",     "banner",    "combx",   "comment",
      "com-",    "contact",    "footer",    "gdpr",    "masthead",
      "media",   "meta",       "outbrain",  "promo",   "related",
      "scroll",  "share",      "shoutbox",  "sidebar", "skyscraper",
      "sponsor", "shopping",   "tags",      "widget",  "byline",
      "author",  "newsletter", "subscribe", "cookie",  "social",
      "toolbar", "breadcrumb", "recommend", "more-"};
  return set;
}

const PatternSet& positiveNames() {
  static const PatternSet set = {
      "article", "body", "content", "entry", "hentry", "h-entry", "main",
      "page",    "post", "text",    "blog",  "story",  "prose"};
  return set;
}

const PatternSet& bylineNames() {
  static const PatternSet set = {"byline", "author", "dateline", "writtenby",
                                 "p-author"};
  return set;
}

// Headings of what follows an article: links to other pages, comments,
// sign-up boxes (lower case; a few languages).
const PatternSet& boilerplateHeadings() {
  static const PatternSet set = {
      "related",         "more stories",       "more great",
      "more from",       "read more",          "read next",
      "also read",       "you may also",       "you might",
      "you may like",    "recommended",        "most popular",
      "most read",       "trending",           "sign up",
      "newsletter",      "comments",           "leave a reply",
      "leave a comment", "share this",         "more on this",
      "top stories",     "latest news",        "pode gostar",
      "leia também",     "lesen sie auch",     "mehr zum thema",
      "lire aussi",      "te puede interesar", "popular"};
  return set;
}

// Roles of landmarks that are not the article.
bool isClutterRole(std::string_view role) {
  return isOneOf(role, {"navigation", "menu", "menubar", "complementary",
                        "alert", "alertdialog", "dialog", "banner",
                        "contentinfo", "search", "toolbar"});
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

enum NameFlag : uint8_t {
  kNamesRead = 1,
  kUnlikely = 2,
  kMaybe = 4,
  kNegative = 8,
  kPositive = 16,
  kBylineName = 32,
};

// The class and id of an element, lower case, as one text.
std::string namesOf(const xmlNode* node) {
  std::string names = attribute(node, "class");
  const std::string id = attribute(node, "id");
  if (!id.empty()) {
    names += ' ';
    names += id;
  }
  return lowerAscii(std::move(names));
}

// Counts of the text below an element.
struct Stats {
  uint32_t chars = 0;       // characters, white space runs as one
  uint32_t link_chars = 0;  // of those, inside links
  uint32_t commas = 0;
  uint32_t list_chars = 0;     // inside list items
  uint32_t heading_chars = 0;  // inside headings
  uint32_t paragraphs = 0;
  uint32_t images = 0;
  uint32_t items = 0;  // list items
  uint32_t inputs = 0;
  uint32_t embeds = 0;

  void Add(const Stats& o) {
    chars += o.chars;
    link_chars += o.link_chars;
    commas += o.commas;
    list_chars += o.list_chars;
    heading_chars += o.heading_chars;
    paragraphs += o.paragraphs;
    images += o.images;
    items += o.items;
    inputs += o.inputs;
    embeds += o.embeds;
  }
  void Subtract(const Stats& o) {
    auto less = [](uint32_t& a, uint32_t b) { a = a > b ? a - b : 0; };
    less(chars, o.chars);
    less(link_chars, o.link_chars);
    less(commas, o.commas);
    less(list_chars, o.list_chars);
    less(heading_chars, o.heading_chars);
    less(paragraphs, o.paragraphs);
    less(images, o.images);
    less(items, o.items);
    less(inputs, o.inputs);
    less(embeds, o.embeds);
  }
  double LinkDensity() const {
    return chars == 0 ? 0.0 : static_cast<double>(link_chars) / chars;
  }
};

// Characters and commas of a text node, white space runs counted once.
void countText(std::string_view text, Stats& s) {
  bool space = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      if (!space) ++s.chars;
      space = true;
      continue;
    }
    space = false;
    if ((c & 0xC0) == 0x80) continue;  // inside a character
    ++s.chars;
    if (c == ',') {
      ++s.commas;
    } else if (c >= 0xD8 && i + 2 < text.size()) {
      // U+060C ، U+3001 、 U+FF0C ，
      const std::string_view rest = text.substr(i, 3);
      if (rest.starts_with("\xD8\x8C") || rest == "\xE3\x80\x81" ||
          rest == "\xEF\xBC\x8C") {
        ++s.commas;
      }
    }
  }
}

struct Info {
  Stats stats;
  double score = 0;
  bool candidate = false;
  bool dropped = false;
  bool has_block_child = false;
  bool in_code = false;    // inside pre, code or table
  bool in_figure = false;  // inside a figure
  int8_t weight = 0;
  bool weighed = false;
};

class Chooser {
 public:
  Chooser(xmlNode* root, std::string_view title, Pruning pruning,
          std::vector<uint8_t>& names)
      : root_(root),
        title_(collapseSpace(title)),
        pruning_(pruning),
        names_(&names) {}

  Selection Run() {
    number();
    markClutter();
    count();
    Selection selection;
    selection.byline = byline_;
    xmlNode* body = findBody();
    if (body == nullptr) return selection;
    selection.body_chars = info(body).stats.chars;
    xmlNode* top = markedBody();
    std::vector<xmlNode*> chosen;
    if (top != nullptr) {
      chosen.push_back(top);
    } else {
      score(body);
      top = bestCandidate(body);
      // Inside the page's one <article>, the article is all of it: the
      // best container may hold only one of its parts.
      xmlNode* article = loneArticle();
      if (article != nullptr && article != top && contains(article, top) &&
          info(article).stats.LinkDensity() < 0.35 &&
          info(top).stats.chars * 10 < info(article).stats.chars * 6) {
        chosen.push_back(article);
      } else {
        chosen = withSiblings(top);
      }
    }
    for (xmlNode* node : chosen) prune(node);
    selection.dropped.resize(info_.size());
    for (std::size_t i = 0; i < info_.size(); ++i) {
      selection.dropped[i] = info_[i].dropped ? 1 : 0;
    }
    for (xmlNode* node : chosen) {
      if (!info(node).dropped) {
        selection.nodes.push_back(node);
        selection.chars += info(node).stats.chars;
        selection.link_chars += info(node).stats.link_chars;
      }
    }
    return selection;
  }

 private:
  Info& info(const xmlNode* node) { return info_[NumberOf(node)]; }

  void number() {
    std::size_t n = 0;
    for (xmlNode* node = root_; node != nullptr;
         node = NextNode(node, root_, IsElement(node))) {
      if (IsElement(node)) node->_private = reinterpret_cast<void*>(++n);
    }
    info_.assign(n + 1, Info{});
    pending_.assign(n + 1, Stats{});
    names_->resize(n + 1);
  }

  int weight(const xmlNode* node) {
    Info& i = info(node);
    if (!i.weighed) {
      const uint8_t flags = nameFlags(node);
      int w = 0;
      if ((flags & kNegative) != 0) w -= 25;
      if ((flags & kPositive) != 0) w += 25;
      i.weight = static_cast<int8_t>(w);
      i.weighed = true;
    }
    return i.weight;
  }

  static bool isHidden(const xmlNode* node) {
    if (HasAttribute(node, "hidden")) return true;
    if (attribute(node, "aria-hidden") == "true") return true;
    const std::string style = attribute(node, "style");
    if (style.empty()) return false;
    std::string compact;
    for (char c : lowerAscii(style)) {
      if (c != ' ') compact += c;
    }
    return compact.find("display:none") != std::string::npos ||
           compact.find("visibility:hidden") != std::string::npos;
  }

  // What the class and id of `node` say, read once per page.
  uint8_t nameFlags(const xmlNode* node) {
    uint8_t& flags = (*names_)[NumberOf(node)];
    if (flags == 0) {
      flags = kNamesRead;
      const std::string names = namesOf(node);
      if (!names.empty()) {
        if (unlikelyNames().FoundIn(names)) flags |= kUnlikely;
        if (maybeNames().FoundIn(names)) flags |= kMaybe;
        if (negativeNames().FoundIn(names)) flags |= kNegative;
        if (positiveNames().FoundIn(names)) flags |= kPositive;
        if (bylineNames().FoundIn(names)) flags |= kBylineName;
      }
    }
    return flags;
  }

  bool looksLikeByline(const xmlNode* node, uint8_t flags) {
    if ((flags & kBylineName) != 0) return true;
    if (attribute(node, "rel") == "author") return true;
    return attribute(node, "itemprop").find("author") != std::string::npos;
  }

  // Sets aside what is never article text; remembers a byline.
  void markClutter() {
    for (xmlNode* node = root_; node != nullptr;) {
      bool descend = false;
      if (IsElement(node)) {
        const std::string_view name = nameOf(node);
        bool drop = isJunkElement(name) || isHidden(node) ||
                    isClutterRole(lowerAscii(attribute(node, "role")));
        const xmlNode* parent = node->parent;
        const bool in_code =
            parent != nullptr && IsElement(parent) && NumberOf(parent) != 0 &&
            (info(parent).in_code ||
             isOneOf(nameOf(parent), {"pre", "code", "table"}));
        info(node).in_code = in_code;
        if (!drop && name != "html" && name != "body" && name != "a") {
          const uint8_t flags = nameFlags(node);
          if (byline_.empty() && looksLikeByline(node, flags)) {
            std::string text = TextOf(node, 200);
            if (!text.empty() && text.size() < 100) {
              byline_ = std::move(text);
              drop = true;
            }
          }
          if (!drop && pruning_ == Pruning::kStrict &&
              (flags & (kUnlikely | kMaybe)) == kUnlikely && !in_code) {
            drop = true;
          }
        }
        info(node).dropped = drop;
        descend = !drop;
      }
      node = NextNode(node, root_, descend);
    }
  }

  // The stats of every kept element, children before parents, without
  // recursion.
  void count() {
    for (xmlNode* node = root_; node != nullptr;) {
      const bool descend = IsElement(node) && !info(node).dropped;
      if (IsText(node) && node->parent != nullptr && IsElement(node->parent)) {
        countText(ContentOf(node), info(node->parent).stats);
      } else if (IsElement(node) && !descend && node != root_) {
        // Set aside, yet they tell what their container is: a form, a
        // player.
        const std::string_view name = nameOf(node);
        Stats& parent = info(node->parent).stats;
        if (isOneOf(name, {"input", "select", "textarea", "button"})) {
          ++parent.inputs;
        } else if (isOneOf(name, {"iframe", "embed", "object", "video"})) {
          ++parent.embeds;
        }
      }
      if (descend && node->children != nullptr) {
        node = node->children;
        continue;
      }
      if (descend) close(node);
      while (node != root_ && node->next == nullptr) {
        node = node->parent;
        close(node);
      }
      if (node == root_) break;
      node = node->next;
    }
  }

  // Completes the stats of `node`, whose children are counted, and adds
  // them to its parent's.
  void close(xmlNode* node) {
    Stats& s = info(node).stats;
    const std::string_view name = nameOf(node);
    if (name == "a" && HasAttribute(node, "href")) s.link_chars = s.chars;
    if (name == "p") ++s.paragraphs;
    if (name == "img") ++s.images;
    if (name == "li") {
      ++s.items;
      s.list_chars = s.chars;
    }
    if (isHeading(name)) s.heading_chars = s.chars;
    if (node != root_ && node->parent != nullptr && IsElement(node->parent)) {
      Info& parent = info(node->parent);
      parent.stats.Add(s);
      if (isBlock(name)) parent.has_block_child = true;
    }
  }

  xmlNode* findBody() {
    for (xmlNode* node = root_; node != nullptr;
         node = NextNode(node, root_, IsElement(node))) {
      if (IsElement(node) && nameOf(node) == "body") return node;
    }
    return root_;
  }

  // The element the page marks as the article body
  // (itemprop="articleBody"), when it holds enough text.
  xmlNode* markedBody() {
    for (xmlNode* node = root_; node != nullptr;) {
      const bool descend = IsElement(node) && !info(node).dropped;
      if (descend && info(node).stats.chars >= 100 &&
          attribute(node, "itemprop").find("articleBody") !=
              std::string::npos) {
        return node;
      }
      node = NextNode(node, root_, descend);
    }
    return nullptr;
  }

  // The page's one <article> with text (an article inside another is its
  // part); null when there are none or several.
  xmlNode* loneArticle() {
    xmlNode* found = nullptr;
    for (xmlNode* node = root_; node != nullptr;) {
      bool descend = IsElement(node) && !info(node).dropped;
      if (descend && nameOf(node) == "article" &&
          info(node).stats.chars >= 250) {
        if (found != nullptr) return nullptr;
        found = node;
        descend = false;
      }
      node = NextNode(node, root_, descend);
    }
    return found;
  }

  double initialScore(xmlNode* node) {
    const std::string_view name = nameOf(node);
    double s = 0;
    if (name == "div" || name == "article" || name == "main" ||
        name == "section") {
      s = 5;
    } else if (name == "pre" || name == "td" || name == "blockquote") {
      s = 3;
    } else if (isOneOf(name, {"address", "ol", "ul", "dl", "dd", "dt", "li",
                              "form"})) {
      s = -3;
    } else if (isHeading(name) || name == "th") {
      s = -5;
    }
    if (name == "article") s += 10;
    if (pruning_ != Pruning::kLoose) s += weight(node);
    return s;
  }

  void addScore(xmlNode* parent, const Stats& text) {
    if (text.chars < 25) return;
    // Up to three points for length, in whole hundreds of characters.
    const uint32_t hundreds = std::min<uint32_t>(text.chars / 100, 3);
    const double points = 1.0 + text.commas + hundreds;
    xmlNode* node = parent;
    for (int level = 0;
         level < 5 && node != nullptr && IsElement(node) && NumberOf(node) != 0;
         ++level, node = node->parent) {
      Info& i = info(node);
      if (!i.candidate) {
        i.candidate = true;
        i.score = initialScore(node);
        candidates_.push_back(node);
      }
      const double divider = level == 0 ? 1 : level == 1 ? 2 : level * 3;
      i.score += points / divider;
    }
  }

  static bool isParagraphLike(std::string_view name) {
    return name == "p" || name == "pre" || name == "td" || name == "blockquote";
  }
  static bool isContainer(std::string_view name) {
    return isOneOf(name, {"div", "section", "article", "main", "span", "center",
                          "font", "td", "body", "li", "dd"});
  }

  // Scores paragraphs onto their ancestors: <p>, <pre>, leaf cells and
  // divisions, and runs of inline text among blocks.
  void score(xmlNode* body) {
    for (xmlNode* node = body; node != nullptr;) {
      bool descend = IsElement(node) && !info(node).dropped;
      if (descend) {
        const std::string_view name = nameOf(node);
        Info& i = info(node);
        if (isParagraphLike(name) && (name != "td" || !i.has_block_child)) {
          if (node->parent != nullptr) addScore(node->parent, i.stats);
          descend = name == "td";
        } else if (isContainer(name) && !i.has_block_child && node != body) {
          if (node->parent != nullptr) addScore(node->parent, i.stats);
          descend = false;
        } else if (isContainer(name)) {
          scoreRuns(node);
        }
      }
      node = NextNode(node, body, descend);
    }
    for (xmlNode* node : candidates_) {
      Info& i = info(node);
      i.score *= 1.0 - i.stats.LinkDensity();
    }
  }

  // Runs of inline content among the block children of `node`.
  void scoreRuns(xmlNode* node) {
    Stats run;
    for (xmlNode* child = node->children; child != nullptr;
         child = child->next) {
      if (IsText(child)) {
        countText(ContentOf(child), run);
      } else if (IsElement(child) && !info(child).dropped) {
        const std::string_view name = nameOf(child);
        if (isBlock(name)) {
          addScore(node, run);
          run = Stats{};
        } else if (name == "br" && child->next != nullptr &&
                   IsElement(child->next) && nameOf(child->next) == "br") {
          addScore(node, run);
          run = Stats{};
        } else {
          run.Add(info(child).stats);
        }
      }
    }
    addScore(node, run);
  }

  xmlNode* bestCandidate(xmlNode* body) {
    std::vector<xmlNode*> top;
    for (xmlNode* node : candidates_) {
      if (node == body || nameOf(node) == "html") continue;
      top.push_back(node);
    }
    std::sort(top.begin(), top.end(), [this](xmlNode* a, xmlNode* b) {
      return info(a).score > info(b).score;
    });
    if (top.empty()) return body;
    xmlNode* best = top.front();
    const double best_score = info(best).score;
    // Several strong candidates under one ancestor: the article is split
    // into sections, and the ancestor holds it whole.
    std::vector<xmlNode*> alternatives;
    for (std::size_t k = 1; k < top.size() && k < 5; ++k) {
      if (info(top[k]).score / best_score >= 0.75) {
        alternatives.push_back(top[k]);
      }
    }
    if (alternatives.size() >= 3) {
      // Each ancestor counts the alternatives below it.
      std::vector<uint8_t> holds(info_.size(), 0);
      for (xmlNode* alt : alternatives) {
        for (xmlNode* p = alt->parent; p != nullptr && IsElement(p);
             p = p->parent) {
          ++holds[NumberOf(p)];
        }
      }
      for (xmlNode* parent = best->parent;
           parent != nullptr && parent != body && IsElement(parent);
           parent = parent->parent) {
        if (holds[NumberOf(parent)] >= 3) {
          best = parent;
          break;
        }
      }
    }
    // Up while the parent scores better: the best paragraph container is
    // often one part of the article's.
    double last = info(best).score;
    const double threshold = last / 3;
    for (xmlNode* parent = best->parent;
         parent != nullptr && parent != body && IsElement(parent);
         parent = parent->parent) {
      if (!info(parent).candidate) continue;
      const double s = info(parent).score;
      if (s < threshold) break;
      if (s > last) {
        best = parent;
        break;
      }
      last = s;
    }
    // A lone child stands for its parent.
    while (best->parent != nullptr && best->parent != body &&
           IsElement(best->parent) && elementChildren(best->parent) == 1) {
      best = best->parent;
    }
    return best;
  }

  static bool contains(const xmlNode* ancestor, const xmlNode* node) {
    for (; node != nullptr; node = node->parent) {
      if (node == ancestor) return true;
    }
    return false;
  }

  int elementChildren(xmlNode* node) {
    int n = 0;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
      if (IsElement(c) && !info(c).dropped) ++n;
    }
    return n;
  }

  static bool endsSentence(std::string_view text) {
    return text.find(". ") != std::string_view::npos || text.ends_with('.');
  }

  // The best candidate with those of its siblings that belong to it.
  std::vector<xmlNode*> withSiblings(xmlNode* best) {
    std::vector<xmlNode*> chosen;
    if (best->parent == nullptr || !IsElement(best->parent) ||
        nameOf(best) == "body") {
      chosen.push_back(best);
      return chosen;
    }
    const double best_score = info(best).score;
    const double threshold = std::max(10.0, best_score * 0.2);
    const std::string best_class = attribute(best, "class");
    for (xmlNode* sibling = best->parent->children; sibling != nullptr;
         sibling = sibling->next) {
      if (!IsElement(sibling) || info(sibling).dropped) continue;
      if (sibling == best) {
        chosen.push_back(sibling);
        continue;
      }
      const Info& i = info(sibling);
      double bonus = 0;
      if (!best_class.empty() && attribute(sibling, "class") == best_class) {
        bonus = best_score * 0.2;
      }
      if (i.candidate && i.score + bonus >= threshold) {
        chosen.push_back(sibling);
        continue;
      }
      if (nameOf(sibling) == "p") {
        const double density = i.stats.LinkDensity();
        if (i.stats.chars > 80 && density < 0.25) {
          chosen.push_back(sibling);
        } else if (i.stats.chars < 80 && i.stats.chars > 0 && density == 0 &&
                   endsSentence(TextOf(sibling))) {
          chosen.push_back(sibling);
        }
      }
    }
    return chosen;
  }

  // Marks `node` dropped. Its text is taken off its ancestors' stats
  // when prune reaches them (kLater), or at once up to `top` (kNow).
  enum class Update { kLater, kNow };
  void drop(xmlNode* node, Update update = Update::kLater,
            const xmlNode* top = nullptr) {
    Info& i = info(node);
    if (i.dropped) return;
    i.dropped = true;
    if (update == Update::kLater) {
      if (node->parent != nullptr && IsElement(node->parent)) {
        pending_[NumberOf(node->parent)].Add(i.stats);
      }
      return;
    }
    for (xmlNode* p = node->parent; p != nullptr && IsElement(p);
         p = p->parent) {
      info(p).stats.Subtract(i.stats);
      if (p == top) break;
    }
  }

  bool isDataTable(xmlNode* table) {
    if (attribute(table, "role") == "presentation") return false;
    if (HasAttribute(table, "summary")) return true;
    int rows = 0;
    int columns = 0;
    for (xmlNode* node = table; node != nullptr;
         node = NextNode(node, table, IsElement(node))) {
      if (!IsElement(node) || node == table) continue;
      const std::string_view name = nameOf(node);
      if (name == "table") return false;  // layout: tables in tables
      if (name == "caption" || name == "thead" || name == "th") return true;
      if (name == "tr") {
        ++rows;
        int cells = 0;
        for (xmlNode* c = node->children; c != nullptr; c = c->next) {
          if (IsElement(c) && nameOf(c) == "td") ++cells;
        }
        columns = std::max(columns, cells);
      }
    }
    return rows >= 10 || columns > 4 || (rows >= 2 && columns >= 2);
  }

  // Whether a container inside the article is clutter after all: judged
  // from its class, links, images, inputs and lists.
  bool isClutter(xmlNode* node, std::string_view name) {
    const int w = pruning_ == Pruning::kLoose ? 0 : weight(node);
    if (w < 0) return true;
    const Stats& s = info(node).stats;
    if (name == "table" && isDataTable(node)) return false;
    const double density = s.LinkDensity();
    bool list = name == "ul" || name == "ol";
    if (!list && s.chars > 0) {
      list = static_cast<double>(s.list_chars) / s.chars > 0.9;
    }
    if (list) {
      // Lists of links are navigation or "read more", not the article.
      return s.chars > 0 && density > 0.6 &&
             s.chars / std::max(1U, s.items) < 120;
    }
    if (s.commas >= 10) return false;
    const double paragraphs = s.paragraphs;
    const double images = s.images;
    const bool figure = name == "figure" || info(node).in_figure;
    if (images > 1 && paragraphs / images < 0.5 && !figure) return true;
    if (s.items > s.paragraphs + 100) return true;
    if (s.inputs > s.paragraphs / 3) return true;
    const double heading_density =
        s.chars == 0 ? 0 : static_cast<double>(s.heading_chars) / s.chars;
    if (heading_density < 0.9 && s.chars < 25 &&
        (s.images == 0 || s.images > 2) && !figure && density > 0) {
      return true;
    }
    if (w < 25 && density > 0.2 && s.chars < 600) return true;
    if (w >= 25 && density > 0.5) return true;
    // A player with a line of text.
    return (s.embeds == 1 && s.chars < 75) || s.embeds > 1;
  }

  // Whether the element after `node` is a list or a block of links.
  bool introducesLinks(xmlNode* node) {
    for (xmlNode* next = node->next; next != nullptr; next = next->next) {
      if (!IsElement(next) || info(next).dropped) continue;
      const std::string_view name = nameOf(next);
      return name == "ul" || name == "ol" ||
             info(next).stats.LinkDensity() > 0.3;
    }
    return false;
  }

  // Drops a heading that introduces links to elsewhere ("Related
  // stories", "Read more") with the lists and link blocks that follow it.
  void dropSection(xmlNode* heading) {
    xmlNode* next = heading->next;
    drop(heading);
    for (; next != nullptr; next = next->next) {
      if (!IsElement(next) || info(next).dropped) continue;
      const std::string_view name = nameOf(next);
      if (isHeading(name)) break;
      const Stats& s = info(next).stats;
      const bool list = name == "ul" || name == "ol";
      if (!list && s.LinkDensity() <= 0.3) break;
      drop(next);
    }
  }

  // Drops the clutter inside a chosen element, innermost first.
  void prune(xmlNode* top) {
    std::vector<xmlNode*> order;  // pre-order; walked backwards
    for (xmlNode* node = top; node != nullptr;) {
      const bool descend = IsElement(node) && !info(node).dropped;
      if (descend) {
        order.push_back(node);
        const xmlNode* parent = node->parent;
        info(node).in_figure =
            node != top && parent != nullptr &&
            (info(parent).in_figure || nameOf(parent) == "figure");
      }
      node = NextNode(node, top, descend);
    }
    bool title_seen = false;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      xmlNode* node = *it;
      // What was dropped below is taken off now that all of it is known.
      Stats& removed = pending_[NumberOf(node)];
      info(node).stats.Subtract(removed);
      if (node != top) pending_[NumberOf(node->parent)].Add(removed);
      removed = Stats{};
      if (info(node).dropped) continue;
      const std::string_view name = nameOf(node);
      if (isHeading(name)) {
        if ((pruning_ != Pruning::kLoose && weight(node) < 0) ||
            info(node).stats.LinkDensity() > 0.33) {
          drop(node);
        } else if (pruning_ == Pruning::kStrict && node != top &&
                   info(node).stats.chars < 60 &&
                   boilerplateHeadings().FoundIn(lowerAscii(TextOf(node)))) {
          dropSection(node);
        }
        continue;
      }
      if (pruning_ == Pruning::kStrict && node != top &&
          isOneOf(name, {"div", "p", "span", "strong", "b"}) &&
          !info(node).has_block_child && info(node).stats.chars > 0 &&
          info(node).stats.chars < 60 && introducesLinks(node) &&
          boilerplateHeadings().FoundIn(lowerAscii(TextOf(node)))) {
        dropSection(node);
        continue;
      }
      if (name == "p" && info(node).stats.chars == 0 &&
          info(node).stats.images == 0) {
        drop(node);
        continue;
      }
      if (node != top && pruning_ == Pruning::kStrict &&
          isOneOf(name, {"div", "section", "ul", "ol", "table", "fieldset",
                         "header", "figure", "dl", "span", "form"})) {
        if (name == "span" && info(node).stats.chars > 0 &&
            info(node).stats.LinkDensity() < 0.5) {
          continue;
        }
        if (isClutter(node, name)) drop(node);
      }
    }
    // The first heading that repeats the title is the title, shown apart.
    if (title_.empty()) return;
    for (xmlNode* node : order) {
      if (info(node).dropped) continue;
      const std::string_view name = nameOf(node);
      if (name == "h1" || name == "h2") {
        if (!title_seen && TextOf(node, title_.size() + 8) == title_) {
          drop(node, Update::kNow, top);
        }
        title_seen = true;
      } else if (name == "p" && info(node).stats.chars > 0) {
        break;
      }
    }
  }

  xmlNode* root_;
  std::string title_;
  Pruning pruning_;
  std::vector<uint8_t>* names_;  // NameFlags by element number
  std::vector<Info> info_;
  std::vector<xmlNode*> candidates_;
  std::vector<Stats> pending_;  // dropped below each element, not yet taken off
  std::string byline_;
};

}  // namespace

Selection SelectArticle(xmlNode* root, std::string_view title, Pruning pruning,
                        std::vector<uint8_t>& names) {
  return Chooser(root, title, pruning, names).Run();
}

}  // namespace extract
