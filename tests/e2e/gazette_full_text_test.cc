// Full text end to end: a feed of one-line summaries served from 127.0.0.1
// with the articles' pages. A full_text subscription stores the pages'
// articles at sync; read --full and extract print them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::LocalServer;
using testsupport::Response;

Response page(int status, std::string body, std::string type) {
  return Response{.status = status,
                  .body = std::move(body),
                  .content_type = std::move(type),
                  .headers = {}};
}

const char kStory[] =
    "<html><head><title>The quay reopens</title></head><body>"
    "<nav><a href=\"/\">Home</a> <a href=\"/news\">News</a></nav>"
    "<div class=\"article-body\"><h1>The quay reopens</h1>"
    "<p>The quay reopened on Monday after a month of repairs, and the "
    "cafe by the lifeboat station was the first to open its doors.</p>"
    "<p>Boats may moor again at the western berths, the harbour master "
    "said, although the steps stay closed until June.</p></div>"
    "<footer>(c) Harbour Notes</footer></body></html>";

const char kStoryText[] =
    "The quay reopened on Monday after a month of repairs, and the cafe by "
    "the lifeboat station was the first to open its doors.\n"
    "\n"
    "Boats may moor again at the western berths, the harbour master said, "
    "although the steps stay closed until June.";

class FullTextTest : public gazettetest::GazetteTest {
 protected:
  FullTextTest() {
    server_.Serve("/story", page(200, kStory, "text/html; charset=utf-8"));
    // A script-only shell: no article, so its summary is kept.
    server_.Serve("/app", page(200,
                               "<html><body><div id=\"root\"></div>"
                               "<script src=\"/app.js\"></script></body>"
                               "</html>",
                               "text/html"));
    server_.Serve(
        "/feed.xml",
        page(200,
             "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
             "<title>Harbour</title>"
             "<item><title>The quay reopens</title><link>" +
                 server_.url("/story") +
                 "</link><description>The quay is open.</description>"
                 "<pubDate>Tue, 05 Mar 2024 09:30:00 +0000</pubDate></item>"
                 "<item><title>Tide tables</title><link>" +
                 server_.url("/app") +
                 "</link><description>New tables are out.</description>"
                 "<pubDate>Wed, 06 Mar 2024 09:30:00 +0000</pubDate></item>"
                 "</channel></rss>",
             "application/rss+xml"));
  }

  testsupport::RunResult ok(const std::vector<std::string>& args) {
    testsupport::RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }

  LocalServer server_;
};

TEST_F(FullTextTest, SyncStoresThePagesArticlesAndReadFullPrintsThem) {
  ok({"add", "Harbour", server_.url("/feed.xml"), "--category", "sea",
      "--full-text"});
  ok({"add", "Plain", server_.url("/feed.xml?plain"), "--category", "sea"});
  EXPECT_THAT(ReadData("feeds.yaml"),
              HasSubstr("      category: sea\n      full_text: true\n"
                        "    - name: Plain\n"));
  EXPECT_THAT(ReadData("feeds.yaml"), Not(HasSubstr("full_text: false")));

  EXPECT_EQ(ok({"sync"}).out,
            "Syncing Harbour... 2 new articles (full text: 1 of 2)\n"
            "Syncing Plain... 2 new articles\n"
            "\n"
            "Total: 4 new articles\n");
  const std::string story =
      ReadData("content/sea/harbour/2024-03-05-the-quay-reopens.md");
  EXPECT_THAT(story, HasSubstr("<p>The quay reopened on Monday"));
  EXPECT_THAT(story, Not(HasSubstr("The quay is open.")));
  EXPECT_THAT(story, Not(HasSubstr("Home")));
  EXPECT_THAT(ReadData("content/sea/harbour/2024-03-06-tide-tables.md"),
              HasSubstr("New tables are out."));
  EXPECT_THAT(ReadData("content/sea/plain/2024-03-05-the-quay-reopens.md"),
              HasSubstr("The quay is open."));

  // read --full of the plain copy fetches the page and leaves the file.
  const std::string plain = "content/sea/plain/2024-03-05-the-quay-reopens.md";
  const std::string before = ReadData(plain);
  const testsupport::RunResult read =
      ok({"read", "3", "--full", "--format", "text", "--archive=false"});
  EXPECT_THAT(read.out, HasSubstr(std::string("\n\n") + kStoryText + "\n"));
  EXPECT_EQ(ReadData(plain), before);

  const testsupport::RunResult extracted =
      ok({"extract", server_.url("/story"), "--format", "text"});
  EXPECT_EQ(extracted.out, std::string(kStoryText) + "\n");

  // A page without an article: status 1, and nothing archived.
  const testsupport::RunResult failed = Run({"read", "4", "--full"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_THAT(failed.err, HasSubstr("Error: extract " + server_.url("/app") +
                                    ": no article found\n"));
  EXPECT_TRUE(DataExists("content/sea/plain/2024-03-06-tide-tables.md"));

  // On success read --full archives as read does.
  const testsupport::RunResult archived = ok({"read", "3", "--full"});
  EXPECT_THAT(archived.out, HasSubstr("\n[Archived]\n"));
  EXPECT_FALSE(DataExists(plain));
}

}  // namespace
