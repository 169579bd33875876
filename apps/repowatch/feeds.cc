// The feed addresses of a repository, shared by rss and subscribe.
#include <fmt/format.h>

#include "commands.h"

namespace repowatch {

std::string kindWord(FeedKind kind) {
  return kind == FeedKind::kCommits ? "commits" : "releases";
}

std::string feedURL(FeedSource source, std::string_view base_url, FeedKind kind,
                    std::string_view repository) {
  if (source == FeedSource::kRSSHub) {
    // RSSHub's path word for releases is singular.
    const char* path = kind == FeedKind::kCommits ? "commits" : "release";
    return fmt::format("{}/github/{}/{}", base_url, path, repository);
  }
  // RSSHub has no route for either feed; GitHub serves both as Atom without
  // a token.
  return fmt::format("https://github.com/{}/{}.atom", repository,
                     kindWord(kind));
}

}  // namespace repowatch
