// repowatch rss: the feed addresses of a repository, as JSON.
#include <string>
#include <vector>

#include "commands.h"
#include "config/config.h"
#include "output/output.h"

namespace repowatch {

cli::Command rssCmd(const app::Context& app) {
  cli::Command cmd("rss <owner/repo>", "Generate RSS URL for repository");
  cmd.Args(cli::ExactArgs(1))
      .BoolFlag("releases", false, "Generate releases RSS")
      .BoolFlag("commits", false, "Generate commits RSS")
      .BoolFlag(kRSSHubFlag, false, kRSSHubFlagHelp)
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& repository = ctx.Args()[0];
        const bool releases = ctx.Bool("releases");
        const bool commits = ctx.Bool("commits");
        const FeedSource source =
            ctx.Bool(kRSSHubFlag) ? FeedSource::kRSSHub : FeedSource::kGitHub;
        TW_TRY(config::Config cfg, app.LoadSettings());
        std::vector<std::string> urls;
        if (releases || !commits) {
          urls.push_back(feedURL(source, cfg.rsshub.base_url,
                                 FeedKind::kReleases, repository));
        }
        if (commits) {
          urls.push_back(feedURL(source, cfg.rsshub.base_url,
                                 FeedKind::kCommits, repository));
        }
        return app.printer().JSON(output::Json::Object()
                                      .Set("repository", repository)
                                      .Set("rss_urls", output::ToJson(urls)));
      });
  return cmd;
}

}  // namespace repowatch
