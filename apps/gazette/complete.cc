// Shell completion values: closed sets of flag values, and from the user's
// files feed names, categories, view names and article ids. Completion runs at
// every <Tab>, so these only read: a missing feeds.yaml or views.yaml gives no
// values and is not created.
#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/utf8.h"
#include "commands.h"
#include "config/views.h"
#include "fsstore/store.h"
#include "html/html.h"
#include "reading/catalog.h"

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

cli::Completer closedSet(std::vector<cli::Candidate> values) {
  return [values = std::move(values)] { return values; };
}

// The articles of one shelf by id, each described by its number and title.
// Only a store that exists is read: a missing content folder or feeds.yaml
// gives no values rather than being created.
cli::Completer articleIDs(const app::Context& app, reading::State shelf) {
  return [&app, shelf] {
    std::vector<cli::Candidate> out;
    const std::string data = app.folders().data;
    const std::string content = base::JoinPath({data, "content"});
    if (!base::Stat(content) ||
        !base::Stat(base::JoinPath({data, "feeds.yaml"}))) {
      return out;
    }
    const fsstore::Store store(content, data, app.clock());
    base::Result<std::vector<reading::Item>> items =
        shelf == reading::State::kUnread ? reading::ListUnread(store, {})
                                         : reading::ListAll(store, {});
    if (!items) return out;
    for (const reading::Item& item : *items) {
      if (item.state != shelf) continue;
      std::string title = html::PlainTitle(item.article.title);
      if (base::utf8::Length(title) > 60) {
        title = std::string(base::utf8::CutChars(title, 57)) + "...";
      }
      out.push_back({item.id, shelf == reading::State::kUnread
                                  ? fmt::format("[{}] {}", item.number, title)
                                  : title});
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
  const std::vector<cli::Candidate> formats = {
      {"html", "as stored"}, {"text", "plain text"}, {"markdown", "Markdown"}};
  for (const std::string_view name : {"read", "extract"}) {
    if (cli::Command* command = child(root, name);
        command != nullptr && command->FindFlag("format") != nullptr) {
      command->CompleteFlag("format", closedSet(formats));
    }
  }
  if (cli::Command* articles = child(root, "articles")) {
    articles->CompleteFlag("sort", closedSet({{"newest", "newest first"},
                                              {"oldest", "oldest first"}}));
    articles->CompleteFlag("since", closedSet({{"24h", "the last 24 hours"},
                                               {"7d", "the last 7 days"},
                                               {"2w", "the last 2 weeks"}}));
  }
  for (const std::string_view name : {"read", "archive", "open"}) {
    if (cli::Command* command = child(root, name)) {
      command->CompleteArgs(articleIDs(app, reading::State::kUnread));
    }
  }
  if (cli::Command* unread = child(root, "unread")) {
    unread->CompleteArgs(articleIDs(app, reading::State::kArchived));
  }
}

}  // namespace gazette
