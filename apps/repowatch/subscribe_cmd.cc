// repowatch subscribe: adds a repository's feed to feeds.yaml.
#include <string>

#include "commands.h"
#include "config/config.h"
#include "fsstore/store.h"
#include "github/client.h"
#include "output/output.h"

namespace repowatch {

cli::Command subscribeCmd(const app::Context& app) {
  cli::Command cmd("subscribe <owner/repo>", "Subscribe to repository RSS");
  cmd.Args(cli::ExactArgs(1))
      .BoolFlag("commits", false, "Subscribe to commits instead of releases")
      .StringFlag("category", "", "Category for the feed")
      .BoolFlag(kRSSHubFlag, false, kRSSHubFlagHelp)
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& repository = ctx.Args()[0];
        // The repository becomes part of the feed's address.
        TW_TRY_STATUS(github::CheckRepository(repository));
        const bool commits = ctx.Bool("commits");
        const std::string& category = ctx.String("category");
        const FeedSource source =
            ctx.Bool(kRSSHubFlag) ? FeedSource::kRSSHub : FeedSource::kGitHub;
        TW_TRY(config::Config cfg, app.LoadSettings());
        TW_TRY(fsstore::Store store, app.OpenStore());
        const FeedKind kind =
            commits ? FeedKind::kCommits : FeedKind::kReleases;
        const std::string word = kindWord(kind);
        TW_TRY_STATUS(store.AddFeed(
            fmt::format("{} ({})", repository, word),
            feedURL(source, cfg.rsshub.base_url, kind, repository), category,
            {"github", word}));
        app.printer().Success("Subscribed to {} {}", repository, word);
        return {};
      });
  return cmd;
}

}  // namespace repowatch
