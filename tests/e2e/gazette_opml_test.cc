// gazette import and export end to end: the lines printed, the bytes of
// feeds.yaml, bad files that change nothing, and OPML exchanged with real
// peers (newsboat and sfeed, installed by scripts/setup.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gazette_fixture.h"
#include "support/support.h"

namespace {

using gazettetest::Failure;
using testsupport::RunResult;

const char kImportUsage[] =
    "Usage:\n"
    "  gazette import <file> [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for import\n";

const char kSyncHeader[] =
    "sync:\n"
    "    enabled: false\n"
    "    interval: \"\"\n"
    "    jitter: 0\n"
    "    on_startup: false\n"
    "    concurrency: 0\n";

class OpmlTest : public gazettetest::GazetteTest {
 protected:
  // Runs another program with the same temporary HOME.
  RunResult RunPeer(const std::string& path,
                    const std::vector<std::string>& args,
                    const std::string& stdin_data = "") {
    testsupport::RunOptions options;
    options.home = home_.path();
    options.stdin_data = stdin_data;
    options.env = {{"TERM", "dumb"}};
    return testsupport::RunProgram(path, args, options);
  }
};

TEST_F(OpmlTest, ImportAddsNewFeedsAndSaysWhatItSkipped) {
  WriteData("feeds.yaml", std::string(kSyncHeader) +
                              "feeds:\n"
                              "    - name: Mine\n"
                              "      url: https://a.example/known\n"
                              "      category: own\n");
  const std::string file = home_.Write("in.opml", R"(<?xml version="1.0"?>
<opml version="2.0">
  <head><title>elsewhere</title></head>
  <body>
    <outline text="tech" title="Technology">
      <outline type="rss" text="Alpha" title="Alpha Blog" xmlUrl="https://a.example/alpha"/>
      <outline type="rss" text="Known elsewhere" xmlUrl="https://a.example/known"/>
      <outline type="rss" title="Fish &amp; Chips: &quot;daily&quot;" xmlUrl="https://a.example/f?a=1&amp;b=2"/>
    </outline>
    <outline type="rss" text="Loose" xmlUrl="https://a.example/loose"/>
    <outline type="link" text="A web page" url="https://a.example/page"/>
    <outline type="rss" text="Alpha again" xmlUrl="https://a.example/alpha"/>
  </body>
</opml>
)");
  RunResult r = Run({"import", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Added feed: Alpha Blog\n"
            "Skipped \"Known elsewhere\": already subscribed\n"
            "Added feed: Fish & Chips: \"daily\"\n"
            "Added feed: Loose\n"
            "Skipped \"A web page\": no xmlUrl\n"
            "Skipped \"Alpha again\": repeated in the file\n"
            "Imported 3 feeds from " +
                file + ", skipped 3\n");
  EXPECT_EQ(ReadData("feeds.yaml"),
            std::string(kSyncHeader) +
                "feeds:\n"
                "    - name: Mine\n"
                "      url: https://a.example/known\n"
                "      category: own\n"
                "    - name: Alpha Blog\n"
                "      url: https://a.example/alpha\n"
                "      category: tech\n"
                "    - name: 'Fish & Chips: \"daily\"'\n"
                "      url: https://a.example/f?a=1&b=2\n"
                "      category: tech\n"
                "    - name: Loose\n"
                "      url: https://a.example/loose\n"
                "      category: \"\"\n");

  // Again: everything is known now, and the file is not rewritten.
  const auto before = SnapshotData();
  r = Run({"import", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Skipped \"Alpha Blog\": already subscribed\n"
            "Skipped \"Known elsewhere\": already subscribed\n"
            "Skipped \"Fish & Chips: \\\"daily\\\"\": already subscribed\n"
            "Skipped \"Loose\": already subscribed\n"
            "Skipped \"A web page\": no xmlUrl\n"
            "Skipped \"Alpha again\": repeated in the file\n"
            "Imported 0 feeds from " +
                file + ", skipped 6\n");
  EXPECT_EQ(SnapshotData(), before);
}

TEST_F(OpmlTest, BadFilesAreErrorsAndChangeNothing) {
  WriteData("feeds.yaml", std::string(kSyncHeader) +
                              "feeds:\n"
                              "    - name: Mine\n"
                              "      url: https://a.example/known\n"
                              "      category: own\n");
  std::string deep = "<opml><body>";
  for (int i = 0; i < 40; ++i) deep += "<outline text=\"c\">";
  deep += "<outline xmlUrl=\"https://a.example/deep\"/>";
  for (int i = 0; i < 40; ++i) deep += "</outline>";
  deep += "</body></opml>";
  struct Case {
    std::string name;
    std::string content;  // empty: the file does not exist
    std::string message;
  };
  const Case cases[] = {
      {"missing.opml", "",
       "read opml: open " + home_.Join("missing.opml") +
           ": no such file or directory"},
      {"words.opml", "not xml at all",
       "parse " + home_.Join("words.opml") +
           ": not XML: Start tag expected, '<' not found (line 1)"},
      {"cut.opml", "<opml><body><outline xmlUrl=\"https://a.example/new\"/>",
       "parse " + home_.Join("cut.opml") +
           ": not XML: Premature end of data in tag body line 1 (line 1)"},
      {"nobody.opml", "<opml version=\"1.0\"><head/></opml>",
       "parse " + home_.Join("nobody.opml") + ": not OPML: no body element"},
      {"deep.opml", deep,
       "parse " + home_.Join("deep.opml") +
           ": outlines nest deeper than 32 levels (line 1)"},
  };
  const auto before = SnapshotData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.content.empty()) home_.Write(c.name, c.content);
    RunResult r = Run({"import", home_.Join(c.name)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(c.message, kImportUsage));
    EXPECT_EQ(SnapshotData(), before);
  }

  // A feeds.yaml that does not parse is not replaced.
  const std::string good = home_.Write(
      "good.opml",
      "<opml><body><outline xmlUrl=\"https://a.example/new\"/></body></opml>");
  WriteData("feeds.yaml", "feeds: [unclosed\n");
  RunResult r = Run({"import", good});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::StartsWith("Error: parse feeds.yaml: "));
  EXPECT_EQ(ReadData("feeds.yaml"), "feeds: [unclosed\n");
}

TEST_F(OpmlTest, ExportThenImportGivesTheSameList) {
  const std::string list = std::string(kSyncHeader) +
                           "feeds:\n"
                           "    - name: Alpha\n"
                           "      url: https://a.example/alpha\n"
                           "      category: tech\n"
                           "    - name: 'Fish & \"Chips\" <x>'\n"
                           "      url: https://a.example/f?a=1&b=2\n"
                           "      category: Food & drink\n"
                           "    - name: Repo releases\n"
                           "      url: https://github.com/o/r/releases.atom\n"
                           "      category: \"\"\n"
                           "    - name: Caf\xc3\xa9\n"
                           "      url: https://a.example/cafe\n"
                           "      category: tech\n";
  WriteData("feeds.yaml", list);
  RunResult r = Run({"export"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<opml version=\"2.0\">\n"
            "  <head>\n"
            "    <title>gazette subscriptions</title>\n"
            "  </head>\n"
            "  <body>\n"
            "    <outline text=\"tech\" title=\"tech\">\n"
            "      <outline type=\"rss\" text=\"Alpha\" title=\"Alpha\" "
            "xmlUrl=\"https://a.example/alpha\"/>\n"
            "      <outline type=\"rss\" text=\"Caf\xc3\xa9\" "
            "title=\"Caf\xc3\xa9\" xmlUrl=\"https://a.example/cafe\"/>\n"
            "    </outline>\n"
            "    <outline text=\"Food &amp; drink\" title=\"Food &amp; "
            "drink\">\n"
            "      <outline type=\"rss\" text=\"Fish &amp; &quot;Chips&quot; "
            "&lt;x&gt;\" title=\"Fish &amp; &quot;Chips&quot; &lt;x&gt;\" "
            "xmlUrl=\"https://a.example/f?a=1&amp;b=2\"/>\n"
            "    </outline>\n"
            "    <outline type=\"rss\" text=\"Repo releases\" title=\"Repo "
            "releases\" xmlUrl=\"https://github.com/o/r/releases.atom\"/>\n"
            "  </body>\n"
            "</opml>\n");

  testsupport::TempDir fresh;
  const std::string file = fresh.Write("out.opml", r.out);
  testsupport::RunOptions options;
  options.home = fresh.path();
  r = testsupport::RunProgram("gazette", {"import", file}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  // Grouped by category, as the file has them.
  EXPECT_EQ(fresh.Read(".local/share/tidewell/feeds.yaml"),
            std::string(kSyncHeader) +
                "feeds:\n"
                "    - name: Alpha\n"
                "      url: https://a.example/alpha\n"
                "      category: tech\n"
                "    - name: Caf\xc3\xa9\n"
                "      url: https://a.example/cafe\n"
                "      category: tech\n"
                "    - name: Fish & \"Chips\" <x>\n"
                "      url: https://a.example/f?a=1&b=2\n"
                "      category: Food & drink\n"
                "    - name: Repo releases\n"
                "      url: https://github.com/o/r/releases.atom\n"
                "      category: \"\"\n");
}

// --- Peers ---

std::string peerOrSkipMessage(const std::string& name) {
  return "peer " + name +
         " is not installed (scripts/setup.sh installs it); interop not "
         "tested";
}

TEST_F(OpmlTest, NewsboatExportImports) {
  const std::string newsboat = testsupport::FindInPath("newsboat");
  if (newsboat.empty()) GTEST_SKIP() << peerOrSkipMessage("newsboat");
  // newsboat names a feed by the "~" tag; its export carries no tags.
  home_.Write(".newsboat/urls",
              "https://a.example/alpha \"~Alpha Blog\" tech\n"
              "https://a.example/f?a=1&b=2 \"~Fish & <Chips>\"\n"
              "https://a.example/untitled\n");
  RunResult exported = RunPeer(newsboat, {"-e"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string file = home_.Write("newsboat.opml", exported.out);
  RunResult r = Run({"import", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Added feed: Alpha Blog\n"
            "Added feed: Fish & <Chips>\n"
            "Added feed: https://a.example/untitled\n"
            "Imported 3 feeds from " +
                file + ", skipped 0\n");
  EXPECT_EQ(ReadData("feeds.yaml"),
            std::string(kSyncHeader) +
                "feeds:\n"
                "    - name: Alpha Blog\n"
                "      url: https://a.example/alpha\n"
                "      category: \"\"\n"
                "    - name: Fish & <Chips>\n"
                "      url: https://a.example/f?a=1&b=2\n"
                "      category: \"\"\n"
                "    - name: https://a.example/untitled\n"
                "      url: https://a.example/untitled\n"
                "      category: \"\"\n");
}

TEST_F(OpmlTest, SfeedExportImports) {
  const std::string exporter = testsupport::FindInPath("sfeed_opml_export");
  if (exporter.empty()) GTEST_SKIP() << peerOrSkipMessage("sfeed_opml_export");
  home_.Write(".sfeed/sfeedrc",
              "feeds() {\n"
              "\tfeed \"Alpha Blog\" \"https://a.example/alpha\"\n"
              "\tfeed \"Fish & <Chips>\" \"https://a.example/f?a=1&b=2\"\n"
              "\tfeed \"Caf\xc3\xa9\" \"https://a.example/cafe\" "
              "\"https://a.example/\" \"UTF-8\"\n"
              "}\n");
  RunResult exported = RunPeer(exporter, {});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string file = home_.Write("sfeed.opml", exported.out);
  RunResult r = Run({"import", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Added feed: Alpha Blog\n"
            "Added feed: Fish & <Chips>\n"
            "Added feed: Caf\xc3\xa9\n"
            "Imported 3 feeds from " +
                file + ", skipped 0\n");
  EXPECT_EQ(ReadData("feeds.yaml"),
            std::string(kSyncHeader) +
                "feeds:\n"
                "    - name: Alpha Blog\n"
                "      url: https://a.example/alpha\n"
                "      category: \"\"\n"
                "    - name: Fish & <Chips>\n"
                "      url: https://a.example/f?a=1&b=2\n"
                "      category: \"\"\n"
                "    - name: Caf\xc3\xa9\n"
                "      url: https://a.example/cafe\n"
                "      category: \"\"\n");
}

// A list for the peers to import: categories, a feed without one, and the
// characters XML must escape.
const char kPeerList[] =
    "feeds:\n"
    "    - name: Alpha Blog\n"
    "      url: https://a.example/alpha\n"
    "      category: tech\n"
    "    - name: Fish & <Chips>\n"
    "      url: https://a.example/f?a=1&b=2\n"
    "      category: food\n"
    "    - name: Loose\n"
    "      url: https://a.example/loose\n"
    "      category: \"\"\n"
    "    - name: Beta\n"
    "      url: https://a.example/beta\n"
    "      category: tech\n";

TEST_F(OpmlTest, ExportImportsIntoNewsboat) {
  const std::string newsboat = testsupport::FindInPath("newsboat");
  if (newsboat.empty()) GTEST_SKIP() << peerOrSkipMessage("newsboat");
  WriteData("feeds.yaml", std::string(kSyncHeader) + kPeerList);
  RunResult exported = Run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string file = home_.Write("gazette.opml", exported.out);
  home_.Write(".newsboat/urls", "");
  RunResult r = RunPeer(newsboat, {"-i", file});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // newsboat keeps each category as a tag.
  EXPECT_EQ(home_.Read(".newsboat/urls"),
            "https://a.example/alpha \"tech\"\n"
            "https://a.example/beta \"tech\"\n"
            "https://a.example/f?a=1&b=2 \"food\"\n"
            "https://a.example/loose\n");
}

TEST_F(OpmlTest, ExportImportsIntoSfeed) {
  const std::string importer = testsupport::FindInPath("sfeed_opml_import");
  if (importer.empty()) GTEST_SKIP() << peerOrSkipMessage("sfeed_opml_import");
  WriteData("feeds.yaml", std::string(kSyncHeader) + kPeerList);
  RunResult exported = Run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  RunResult r = RunPeer(importer, {}, exported.out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "#sfeedpath=\"$HOME/.sfeed/feeds\"\n"
            "\n"
            "# list of feeds to fetch:\n"
            "feeds() {\n"
            "\t# feed <name> <feedurl> [basesiteurl] [encoding]\n"
            "\tfeed 'Alpha Blog' 'https://a.example/alpha'\n"
            "\tfeed 'Beta' 'https://a.example/beta'\n"
            "\tfeed 'Fish & <Chips>' 'https://a.example/f?a=1&b=2'\n"
            "\tfeed 'Loose' 'https://a.example/loose'\n"
            "}\n");
}

}  // namespace
