#include "app/context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/support.h"

namespace app {
namespace {

using testsupport::TempDir;

// A context over folders of a temporary directory: nothing is taken from
// HOME, and what the commands print stays in memory.
struct Fixture {
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  Context context{
      config::Folders{.config = dir.Join("conf"), .data = dir.Join("data")},
      out, err};
};

TEST(ContextTest, EverythingLivesInTheGivenFolders) {
  testsupport::TempHome home;  // must stay untouched
  Fixture f;
  ASSERT_THAT(f.context.OpenStore(), IsOk());
  EXPECT_TRUE(f.dir.Exists("data/content"));
  auto settings = f.context.LoadSettings();
  ASSERT_THAT(settings, IsOk());
  EXPECT_EQ(settings->rsshub.base_url, config::kDefaultRSSHubBaseURL);
  EXPECT_TRUE(f.dir.Exists("conf/config.yaml"));
  EXPECT_FALSE(home.Exists(".config"));
  EXPECT_FALSE(home.Exists(".local"));
}

TEST(ContextTest, OneFeedClientPerRunAndANewOneOnRequest) {
  Fixture f;
  EXPECT_FALSE(f.dir.Exists("conf/config.yaml"));  // loaded at first use
  const auto client = f.context.FeedClient();
  EXPECT_TRUE(f.dir.Exists("conf/config.yaml"));
  EXPECT_EQ(f.context.FeedClient(), client);
  EXPECT_NE(f.context.NewFeedClient(), client);
}

TEST(ContextTest, CommandsWriteThroughTheContextStreams) {
  Fixture f;
  cli::Command root("prog", "A program");
  root.AddCommand(cli::Command("hello", "Greets")
                      .Run([&f](const cli::Context& ctx) -> base::Status {
                        ctx.Out() << "from cli\n";
                        f.context.printer().Success("from printer");
                        return base::Fail("no more");
                      }));
  const char* argv[] = {"prog", "hello"};
  base::Status status = Execute(root, 2, const_cast<char**>(argv), f.context);
  EXPECT_THAT(status, HasError("no more"));
  EXPECT_EQ(f.out.str(), "from cli\n\xe2\x9c\x93 from printer\n");
  EXPECT_EQ(f.err.str(),
            "Error: no more\nUsage:\n  prog hello [flags]\n\n"
            "Flags:\n  -h, --help   help for hello\n\n");
}

}  // namespace
}  // namespace app
