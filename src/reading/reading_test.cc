#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "base/utf8.h"
#include "fsstore/internal.h"
#include "fsstore/store.h"
#include "reading/catalog.h"
#include "reading/id.h"
#include "reading/record.h"
#include "reading/search.h"
#include "support/support.h"

namespace reading {
namespace {

using testsupport::TempDir;

fsstore::Article make(std::string title, std::string feed, std::string category,
                      std::string published, std::string content) {
  fsstore::Article a;
  a.title = std::move(title);
  a.url = "https://example.com/" + a.title;
  a.published_at = *base::ParseRFC3339(published);
  a.feed = std::move(feed);
  a.category = std::move(category);
  a.content = std::move(content);
  return a;
}

// A store in a temporary folder: Tech (tech) with two unread articles, World
// (news) with one, and one archived article of Tech.
struct Fixture {
  TempDir dir;
  fsstore::Store store{dir.Join("data/content"), dir.Join("data")};

  Fixture() {
    fsstore::FeedsConfig list;
    list.feeds = {{"Tech", "https://t.example/rss", "tech", {}},
                  {"World", "https://w.example/rss", "news", {}}};
    EXPECT_THAT(store.SaveFeeds(list), IsOk());
    for (const fsstore::Article& a :
         {make("Kernel Ärger", "Tech", "tech", "2024-03-01T08:00:00Z",
               "<p>The <b>Straße</b> &amp; the <script>var hidden;</script>"
               "bridge</p>"),
          make("Second", "Tech", "tech", "2024-03-02T08:00:00+02:00",
               "<p>caf&eacute; &#x4E2D;&#25991; news</p><!-- secret -->"),
          make("Old", "Tech", "tech", "2024-02-01T08:00:00Z", "old kernel"),
          make("Far away", "World", "news", "2024-01-05T08:00:00Z",
               "<h1>Headline</h1><p>text</p>")}) {
      EXPECT_THAT(store.SaveArticle(a), IsOk());
    }
    auto old = store.ListArticles("tech");
    EXPECT_TRUE(old.has_value());
    EXPECT_THAT(store.ArchiveArticle(old->front()), IsOk());  // "Old"
  }
};

std::vector<std::string> titles(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& item : items) out.push_back(item.article.title);
  return out;
}

TEST(ArticleIDTest, FormIsFixedAndNumbersRejectIt) {
  // The derivation is part of the stored state's meaning: ids printed today
  // must name the same files after an upgrade.
  EXPECT_EQ(ArticleID("tech/example-blog", "2024-03-05-hello-world.md"),
            ArticleID("tech/example-blog", "2024-03-05-hello-world.md"));
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id =
        ArticleID("cat/feed", "2024-01-01-title-" + std::to_string(i) + ".md");
    EXPECT_TRUE(IsArticleID(id)) << id;
    EXPECT_TRUE(id[0] >= 'a' && id[0] <= 'z') << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  // The folder is part of the identity.
  EXPECT_NE(ArticleID("a/feed", "x.md"), ArticleID("b/feed", "x.md"));
}

TEST(ArticleIDTest, RecognisesOnlyTheIDForm) {
  struct Case {
    const char* text;
    bool id;
  } cases[] = {
      {"k3m9x2p7qa", true},   {"K3M9X2P7QA", true},  {"k3m9x2p7q", false},
      {"k3m9x2p7qab", false}, {"3k3m9x2p7q", false}, {"k3m9x2p7qi", false},
      {"k3m9x2p7qu", false},  {"", false},           {"k3m9x2-7qa", false},
      {"ik3m9x2p7q", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsArticleID(c.text), c.id) << c.text;
  }
  EXPECT_EQ(NormalizeID("K3M9X2P7QA"), "k3m9x2p7qa");
}

TEST(CatalogTest, IdsFollowTheFileIntoTheArchive) {
  Fixture f;
  auto unread = ListUnread(f.store, {});
  ASSERT_TRUE(unread.has_value());
  ASSERT_EQ(titles(*unread),
            (std::vector<std::string>{"Kernel Ärger", "Second", "Far away"}));
  const Item first = (*unread)[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.id, ArticleID("tech/tech", first.article.file_name));
  EXPECT_EQ(first.path,
            f.store.GetFeedDir("tech", "Tech") + "/" + first.article.file_name);
  // Relative listings keep global numbers.
  auto news = ListUnread(f.store, {"news", ""});
  ASSERT_TRUE(news.has_value());
  ASSERT_EQ(news->size(), 1u);
  EXPECT_EQ((*news)[0].number, 3);

  fsstore::Article copy = first.article;
  ASSERT_THAT(f.store.ArchiveArticle(copy), IsOk());
  auto found = Find(f.store, first.id);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->state, State::kArchived);
  EXPECT_EQ(found->number, 0);
  EXPECT_EQ(found->path, f.store.GetArchiveDir("tech", "Tech") + "/" +
                             first.article.file_name);
  auto all = ListAll(f.store, {});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(titles(*all), (std::vector<std::string>{"Second", "Far away", "Old",
                                                    "Kernel Ärger"}));
  EXPECT_EQ((*all)[3].id, first.id);
}

TEST(CatalogTest, FindNumbersUnreadAndReportsMisses) {
  Fixture f;
  auto unread = ListUnread(f.store, {});
  ASSERT_TRUE(unread.has_value());
  auto found = Find(f.store, (*unread)[2].id);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->article.title, "Far away");
  EXPECT_EQ(found->number, 3);
  EXPECT_EQ(found->state, State::kUnread);
  EXPECT_THAT(Find(f.store, "aaaaaaaaaa"),
              HasError("no article with id aaaaaaaaaa"));
}

// Two files with one id: an unread file of the same name as an archived one
// (a store written before archived entries stayed read can hold such pairs).
TEST(CatalogTest, TwoFilesWithOneIDAreAmbiguous) {
  Fixture f;
  auto all = ListAll(f.store, {});
  ASSERT_TRUE(all.has_value());
  const Item& old = all->back();
  ASSERT_EQ(old.article.title, "Old");
  auto text = base::ReadFile(old.path);
  ASSERT_TRUE(text.has_value());
  const std::string twin =
      f.store.GetFeedDir("tech", "Tech") + "/" + old.article.file_name;
  ASSERT_THAT(
      base::WriteFileAtomic(
          twin, "---\ntitle: Old\nread_at: 0001-01-01T00:00:00Z\n---\n", 0644),
      IsOk());
  EXPECT_THAT(Find(f.store, old.id),
              HasError("ambiguous id " + old.id + ": 2 articles (" + twin +
                       ", " + old.path + ")"));
}

// Many ids are looked up in one pass, each with Find's answer (numbers
// left out).
TEST(CatalogTest, FindManyAnswersEachIDAsFindDoes) {
  Fixture f;
  auto all = ListAll(f.store, {});
  ASSERT_TRUE(all.has_value());
  const std::vector<std::string> ids = {(*all)[3].id, "aaaaaaaaaa",
                                        (*all)[0].id, (*all)[3].id};
  std::vector<base::Result<Item>> found = FindMany(f.store, ids);
  ASSERT_EQ(found.size(), 4u);
  ASSERT_THAT(found[0], IsOk());
  EXPECT_EQ(found[0]->article.title, "Old");
  EXPECT_EQ(found[0]->state, State::kArchived);
  EXPECT_THAT(found[1], HasError("no article with id aaaaaaaaaa"));
  ASSERT_THAT(found[2], IsOk());
  EXPECT_EQ(found[2]->article.title, "Kernel Ärger");
  EXPECT_EQ(found[2]->state, State::kUnread);
  EXPECT_EQ(found[2]->number, 0);
  EXPECT_EQ(found[2]->path, (*all)[0].path);
  ASSERT_THAT(found[3], IsOk());
  EXPECT_EQ(found[3]->path, found[0]->path);
}

// An archive killed after its copy was named leaves the article in both
// folders: its id finds the archived copy alone, and the unread one goes.
TEST(CatalogTest, AnInterruptedArchiveIsSettledByItsID) {
  Fixture f;
  auto all = ListAll(f.store, {});
  ASSERT_TRUE(all.has_value());
  const Item& old = all->back();
  ASSERT_EQ(old.article.title, "Old");
  const std::string twin =
      f.store.GetFeedDir("tech", "Tech") + "/" + old.article.file_name;
  fsstore::Article unread = old.article;
  unread.read_at = base::Time();
  unread.content = "old kernel";
  auto text = fsstore::formatArticle(unread);
  ASSERT_TRUE(text.has_value());
  ASSERT_THAT(base::WriteFileAtomic(twin, *text, 0644), IsOk());

  auto found = Find(f.store, old.id);
  ASSERT_THAT(found, IsOk());
  EXPECT_EQ(found->state, State::kArchived);
  EXPECT_EQ(found->path, old.path);
  EXPECT_FALSE(base::Exists(twin));
  auto again = ListAll(f.store, {});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(titles(*again), titles(*all));
}

// Subscriptions that reach one folder (a list from before they were kept
// apart) show its articles once, under one set of numbers.
TEST(CatalogTest, AFolderOfTwoSubscriptionsIsListedOnce) {
  Fixture f;
  fsstore::FeedsConfig list;
  list.feeds = {{"Tech", "https://t.example/rss", "tech", {}},
                {"World", "https://w.example/rss", "news", {}},
                {"TECH", "https://t2.example/rss", "tech", {}}};
  ASSERT_THAT(f.store.SaveFeeds(list), IsOk());
  auto unread = ListUnread(f.store, {});
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(titles(*unread),
            (std::vector<std::string>{"Kernel Ärger", "Second", "Far away"}));
  EXPECT_EQ(unread->back().number, 3);
  auto all = ListAll(f.store, {});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(titles(*all), (std::vector<std::string>{"Kernel Ärger", "Second",
                                                    "Far away", "Old"}));
  auto third = NthUnread(f.store, {}, 3);
  ASSERT_THAT(third, IsOk());
  EXPECT_EQ(third->article.title, "Far away");
}

// A test sees every article whole; only those it accepts are listed, with
// their own bodies (none with Bodies::kDrop), whatever it rejected before
// them, and with the numbers of the full listing.
TEST(CatalogTest, ListMatchingKeepsTheBodiesOfAcceptedArticlesOnly) {
  Fixture f;
  std::vector<std::string> seen;
  const ArticleTest second = [&](const fsstore::Article& a) {
    seen.push_back(a.content);
    return a.title == "Second" || a.title == "Old";
  };
  auto kept = ListMatching(f.store, {}, Listing::kWithArchive, second);
  ASSERT_TRUE(kept.has_value());
  EXPECT_THAT(seen,
              testing::ElementsAre(
                  "<p>The <b>Straße</b> &amp; the <script>var hidden;"
                  "</script>bridge</p>",
                  "<p>caf&eacute; &#x4E2D;&#25991; news</p><!-- secret -->",
                  "<h1>Headline</h1><p>text</p>", "old kernel"));
  ASSERT_EQ(titles(*kept), (std::vector<std::string>{"Second", "Old"}));
  EXPECT_EQ((*kept)[0].article.content, seen[1]);
  EXPECT_EQ((*kept)[0].number, 2);
  EXPECT_EQ((*kept)[1].article.content, "old kernel");
  EXPECT_EQ((*kept)[1].state, State::kArchived);

  auto dropped =
      ListMatching(f.store, {}, Listing::kWithArchive, second, Bodies::kDrop);
  ASSERT_TRUE(dropped.has_value());
  ASSERT_EQ(titles(*dropped), (std::vector<std::string>{"Second", "Old"}));
  EXPECT_EQ((*dropped)[0].article.content, "");
  EXPECT_EQ((*dropped)[1].article.content, "");
  EXPECT_EQ((*dropped)[0].id, (*kept)[0].id);
}

TEST(RecordTest, ArticleAndReadRecords) {
  Fixture f;
  auto all = ListAll(f.store, {});
  ASSERT_TRUE(all.has_value());
  const Item& unread = (*all)[1];  // Second
  EXPECT_EQ(ArticleRecord(unread).Indented(),
            "{\n"
            "  \"id\": \"" +
                unread.id +
                "\",\n"
                "  \"number\": 2,\n"
                "  \"state\": \"unread\",\n"
                "  \"title\": \"Second\",\n"
                "  \"feed\": \"Tech\",\n"
                "  \"category\": \"tech\",\n"
                "  \"published_at\": \"2024-03-02T08:00:00+02:00\",\n"
                "  \"read_at\": null,\n"
                "  \"url\": \"https://example.com/Second\",\n"
                "  \"path\": \"" +
                unread.path +
                "\"\n"
                "}\n");
  const Item& archived = all->back();  // Old
  const std::string record = ReadRecord(archived, "html", "a<b").Indented();
  EXPECT_THAT(record, ::testing::HasSubstr("  \"number\": null,\n"
                                           "  \"state\": \"archived\",\n"));
  EXPECT_THAT(record, ::testing::HasSubstr("  \"format\": \"html\",\n"
                                           "  \"body\": \"a\\u003cb\"\n}\n"));
  EXPECT_THAT(record,
              ::testing::Not(::testing::HasSubstr("\"read_at\": null")));
  EXPECT_EQ(ArticleRecords({}).Indented(), "[]\n");
}

TEST(ArticleSearchTest, VisibleText) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>Hello <b>wor</b>ld</p>", "Hello world "},
      {"a<br>b", "a b"},
      {"x <script>if (a < b) { hidden(); }</script> y", "x y"},
      {"<style>p{}</style>z", "z"},
      {"<!-- gone -->kept", "kept"},
      {"&amp;&lt;&gt;&quot;&eacute;&#233;&#xE9;&nbsp;!", "&<>\"ééé !"},
      {"&unknown; & &#xZZ; &#1114112;", "&unknown; & &#xZZ; \uFFFD"},
      {"1 < 2 and <a href=\"x>y\">link</a>", "1 < 2 and link"},
      {"<div\n class='a>b'>in</div>", "in "},
      {"unterminated <p", "unterminated "},
      {"  lots \n\n of\t space ", "lots of space "},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendVisibleText(c.html, out);
    EXPECT_EQ(out, c.text) << c.html;
  }
}

TEST(ArticleSearchTest, FoldsCase) {
  std::string out;
  FoldInto("Straße ΣΑΣ KELVIN", out);
  EXPECT_EQ(out, "straße σασ kelvin");
}

TEST(ArticleSearchTest, MatchesEveryWordInTitleOrBody) {
  Fixture f;
  struct Case {
    std::vector<std::string> words;
    bool all;
    Filter filter;
    std::vector<std::string> titles;
  } cases[] = {
      {{"kernel"}, false, {}, {"Kernel Ärger"}},
      {{"kernel"}, true, {}, {"Kernel Ärger", "Old"}},
      {{"STRASSE"}, false, {}, {}},  // simple folding: ß is not ss
      {{"STRAẞE"}, false, {}, {"Kernel Ärger"}},
      {{"ärger", "bridge"}, false, {}, {"Kernel Ärger"}},
      {{"straße &amp; THE"}, false, {}, {"Kernel Ärger"}},
      {{"hidden"}, false, {}, {}},  // script content is not text
      {{"secret"}, false, {}, {}},  // nor is a comment
      {{"CAFÉ", "中文"}, false, {}, {"Second"}},
      {{"headline text"}, false, {}, {"Far away"}},
      {{"e"}, false, {"news", ""}, {"Far away"}},
      {{"e"}, false, {"", "Tech"}, {"Kernel Ärger", "Second"}},
      {{"kernel", "missing"}, true, {}, {}},
  };
  for (const Case& c : cases) {
    Query q;
    q.words = c.words;
    q.include_archive = c.all;
    q.filter = c.filter;
    auto matches = Search(f.store, q);
    ASSERT_TRUE(matches.has_value()) << c.words[0];
    EXPECT_EQ(titles(*matches), c.titles) << c.words[0];
  }
  Query blank;
  blank.words = {" ", ""};
  EXPECT_THAT(Search(f.store, blank), HasError("no words to search for"));
}

// A query typed as one text: quoted parts are phrases, the rest words.
TEST(ArticleSearchTest, SplitQueryKeepsQuotedPhrases) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"kernel  bridge", {"kernel", "bridge"}},
      {"\"straße & the\" kernel", {"straße & the", "kernel"}},
      {"\u201Cheadline text\u201D", {"headline text"}},
      {"kernel\"a b\"c", {"kernel", "a b", "c"}},
      {"\"unclosed phrase", {"unclosed phrase"}},
      {"\"\" \t\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitQuery(c.text), c.words) << c.text;
  }
  // A phrase finds its words side by side only.
  Fixture f;
  Query q;
  q.words = SplitQuery("\"headline text\"");
  auto matches = Search(f.store, q);
  ASSERT_TRUE(matches.has_value());
  EXPECT_EQ(titles(*matches), std::vector<std::string>{"Far away"});
  q.words = SplitQuery("\"text headline\"");
  matches = Search(f.store, q);
  ASSERT_TRUE(matches.has_value());
  EXPECT_EQ(titles(*matches), std::vector<std::string>{});
  q.words = SplitQuery("text headline");
  matches = Search(f.store, q);
  ASSERT_TRUE(matches.has_value());
  EXPECT_EQ(titles(*matches), std::vector<std::string>{"Far away"});
}

// Search reads the text of a query made of ASCII alone without folding any
// other character than these two.
TEST(ArticleSearchTest, OnlyTwoCharactersFoldIntoASCII) {
  std::vector<char32_t> into_ascii;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (base::utf8::FoldCodePoint(cp) < 0x80) into_ascii.push_back(cp);
  }
  EXPECT_THAT(into_ascii, testing::ElementsAre(0x17F, 0x212A));
}

TEST(ArticleSearchTest, AsciiWordsFindTheCharactersThatFoldIntoThem) {
  TempDir dir;
  fsstore::Store store{dir.Join("data/content"), dir.Join("data")};
  fsstore::FeedsConfig list;
  list.feeds = {{"Tech", "https://t.example/rss", "tech", {}}};
  ASSERT_THAT(store.SaveFeeds(list), IsOk());
  // U+212A KELVIN SIGN, U+017F LONG S, and an invalid byte before them.
  ASSERT_THAT(
      store.SaveArticle(make("One", "Tech", "tech", "2024-03-01T08:00:00Z",
                             "<p>\xE2\x84\xAA"
                             "ernel \xC3\x28"
                             "\xC5\xBFtuff caf&Eacute;</p>")),
      IsOk());
  struct Case {
    std::vector<std::string> words;
    size_t found;
  } cases[] = {
      {{"kernel", "STUFF"}, 1},      {{"kernel stuff"}, 0}, {{"ERNEL"}, 1},
      {{"\xE2\x84\xAA"}, 1},  // folds to "k"
      {{"\xC5\xBFtuff", "café"}, 1},
  };
  for (const Case& c : cases) {
    Query q;
    q.words = c.words;
    auto matches = Search(store, q);
    ASSERT_TRUE(matches.has_value());
    EXPECT_EQ(matches->size(), c.found) << testing::PrintToString(c.words);
  }
}

// Search answers many words from a body's bytes without reading it as
// text; it must find exactly what reading every body as text finds.
TEST(ArticleSearchTest, QuickAnswersAgreeWithReadingTheText) {
  TempDir dir;
  fsstore::Store store{dir.Join("data/content"), dir.Join("data")};
  fsstore::FeedsConfig list;
  list.feeds = {{"Mix", "https://m.example/rss", "mix", {}}};
  ASSERT_THAT(store.SaveFeeds(list), IsOk());
  // Pieces that join, split or hide letters: inline and block tags,
  // comments, scripts, references, blanks, a literal '<', and the two
  // characters that fold into ASCII.
  const std::vector<std::string> pieces = {
      "ke",       "rn",
      "el",       "K",
      "E",        "rnel",
      " ",        "\n",
      "<b>",      "</b>",
      "<p>",      "<br/>",
      "<!--x-->", "<script>kernel</script>",
      "&amp;",    "&#107;",
      "&#x45;",   "&nbsp;",
      "<",        "<a href=\"kernel\">",
      "</a>",     "\xE2\x84\xAA",
      "\xC5\xBF", "s",
      "\xC3\xA9", "ne",
      "l<i>",     "k<!---->e",
  };
  std::mt19937 random(15);
  std::vector<std::string> bodies;
  for (int a = 0; a < 300; ++a) {
    std::string body;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
    bodies.push_back(body);
    fsstore::Article article = make("t" + std::to_string(a), "Mix", "mix",
                                    "2024-03-01T08:00:00Z", "x " + body + " y");
    article.title = "t" + std::to_string(a);
    ASSERT_THAT(store.SaveArticle(article), IsOk());
  }
  // Every article with its body (ListUnread holds the front matter alone).
  auto all = ListMatching(store, {}, Listing::kUnread,
                          [](const fsstore::Article&) { return true; });
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 300u);
  const std::vector<std::vector<std::string>> queries = {
      {"kernel"}, {"KERNEL"}, {"kern"},   {"rnel"},        {"kerne"},
      {"ke rn"},  {"el ke"},  {"e"},      {"<"},           {"kernel", "s"},
      {"ss"},     {"es"},     {"k&amp;"}, {"caf\xC3\xA9"}, {"\xC3\xA9s"},
      {"kne"},    {"lk"},     {"x k"},    {"el y"},        {"nel<i"},
  };
  std::string visible;
  std::string folded;
  for (const auto& words : queries) {
    SCOPED_TRACE(testing::PrintToString(words));
    std::set<std::string> want;
    for (const Item& item : *all) {
      bool every = true;
      for (const std::string& word : words) {
        std::string query;
        visible.clear();
        AppendVisibleText(word, visible);
        FoldInto(visible, query);
        visible.clear();
        AppendVisibleText(item.article.content, visible);
        FoldInto(visible, folded);
        every = every && folded.find(query) != std::string::npos;
      }
      if (every) want.insert(item.article.title);
    }
    Query q;
    q.words = words;
    auto found = Search(store, q);
    ASSERT_TRUE(found.has_value());
    std::set<std::string> got;
    for (const Item& item : *found) got.insert(item.article.title);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace reading
