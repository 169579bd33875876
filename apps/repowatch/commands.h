// The repowatch command tree: one builder per command (search_cmd.cc,
// rss_cmd.cc, subscribe_cmd.cc; version in main.cc).
#ifndef TIDEWELL_APPS_REPOWATCH_COMMANDS_H_
#define TIDEWELL_APPS_REPOWATCH_COMMANDS_H_

#include <string>
#include <string_view>

#include "app/context.h"
#include "base/version.h"
#include "cli/cli.h"

namespace repowatch {

using base::kVersion;

// The root with its commands, in registration order.
cli::Command rootCmd(const app::Context& app);

cli::Command searchCmd(const app::Context& app);
cli::Command rssCmd(const app::Context& app);
cli::Command subscribeCmd(const app::Context& app);
cli::Command versionCmd();

// The two feeds of a repository (feeds.cc).
enum class FeedKind { kReleases, kCommits };
// Who serves them: GitHub itself, or the configured RSSHub instance
// (--rsshub).
enum class FeedSource { kGitHub, kRSSHub };

// "releases" or "commits": used in feed names, tags and messages.
std::string kindWord(FeedKind kind);
// GitHub: "https://github.com/<repository>/releases.atom" or
// ".../commits.atom". RSSHub: "<base_url>/github/release/<repository>" or
// ".../github/commits/...". Every part as it is, the repository unchecked;
// base_url is used only for RSSHub.
std::string feedURL(FeedSource source, std::string_view base_url, FeedKind kind,
                    std::string_view repository);
// The --rsshub flag that rss and subscribe share.
inline constexpr char kRSSHubFlag[] = "rsshub";
inline constexpr char kRSSHubFlagHelp[] =
    "Use the RSSHub instance's routes (base_url) instead of GitHub's own feeds";

}  // namespace repowatch

#endif  // TIDEWELL_APPS_REPOWATCH_COMMANDS_H_
