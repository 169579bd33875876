// Shell completion values from the user's files: feed names, categories and
// view names. Completion runs at every <Tab>, so these only read: a missing
// feeds.yaml or views.yaml gives no values and is not created.
#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "config/views.h"
#include "fsstore/store.h"

namespace gazette {

namespace {

std::vector<fsstore::Feed> feedsNow(const app::Context& app) {
  base::Result<fsstore::FeedsConfig> list =
      fsstore::PeekFeeds(app.folders().data);
  if (!list) return {};
  return std::move(list->feeds);
}

cli::Completer feedNames(const app::Context& app) {
  return [&app] {
    std::vector<cli::Candidate> out;
    for (const fsstore::Feed& feed : feedsNow(app)) {
      out.push_back({feed.name, feed.url});
    }
    return out;
  };
}

cli::Completer categories(const app::Context& app) {
  return [&app] {
    std::map<std::string, int> counts;
    for (const fsstore::Feed& feed : feedsNow(app)) ++counts[feed.category];
    std::vector<cli::Candidate> out;
    for (const auto& [category, count] : counts) {
      if (category.empty()) continue;
      out.push_back(
          {category, fmt::format("{} feed{}", count, count == 1 ? "" : "s")});
    }
    return out;
  };
}

cli::Completer viewNames(const app::Context& app) {
  return [&app] {
    base::Result<config::ViewsConfig> views =
        config::LoadViews(app.folders().ViewsPath());
    std::vector<cli::Candidate> out;
    if (!views) return out;
    for (const auto& [key, view] : views->views) {
      out.push_back(
          {key, !view.description.empty() ? view.description : view.name});
    }
    return out;
  };
}

cli::Command* child(cli::Command& parent, std::string_view name) {
  for (cli::Command& command : parent.mutable_commands()) {
    if (command.Name() == name) return &command;
  }
  return nullptr;
}

}  // namespace

void addCompleters(cli::Command& root, const app::Context& app) {
  for (cli::Command& command : root.mutable_commands()) {
    if (command.FindFlag("category") != nullptr) {
      command.CompleteFlag("category", categories(app));
    }
    if (command.FindFlag("feed") != nullptr) {
      command.CompleteFlag("feed", feedNames(app));
    }
  }
  if (cli::Command* sync = child(root, "sync")) {
    sync->CompleteFlag("name", feedNames(app));
  }
  if (cli::Command* remove = child(root, "remove")) {
    remove->CompleteArgs(feedNames(app));
  }
  if (cli::Command* view = child(root, "view")) {
    view->CompleteArgs(viewNames(app));
  }
}

}  // namespace gazette
