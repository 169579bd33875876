// gazette status: the dashboard of daemon, subscriptions and articles.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file.h"
#include "commands.h"
#include "daemon.h"
#include "fsstore/store.h"
#include "output/json.h"
#include "output/output.h"
#include "output/terminal.h"

namespace gazette {
namespace {

constexpr int kBoxWidth = 59;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// "┌─ Title ───…", 59 characters in all.
void boxTop(const output::Printer& out, std::string_view title) {
  const int used = 3 + static_cast<int>(title.size()) + 1;
  out.Text("┌─ {} {}", title, repeat("─", kBoxWidth - used));
}

// One character wider than the top line.
void boxBottom(const output::Printer& out) {
  out.Text("└{}", repeat("─", kBoxWidth));
}

void daemonBox(const app::Context& app) {
  const output::Printer& out = app.printer();
  const std::string pid_path = pidFilePath(app.folders());
  boxTop(out, "Daemon");
  auto pid = readPID(pid_path);
  if (!pid) {
    out.Text("│  Status:     NOT RUNNING");
  } else if (!isDaemonRunning(*pid)) {
    [[maybe_unused]] auto removed = base::RemoveFile(pid_path);
    out.Text("│  Status:     NOT RUNNING");
    out.Text("│  Note:       Stale PID file removed");
  } else {
    out.Text("│  Status:     RUNNING (PID: {})", *pid);
  }
  out.Text("│  PID file:   {}", pid_path);
  out.Text("│  Log file:   {}", logFilePath(app.folders()));
  boxBottom(out);
  out.Text("");
}

void configurationBox(const output::Printer& out,
                      const fsstore::SyncConfig& sync) {
  boxTop(out, "Configuration");
  out.Text("│  Sync enabled:  {}", sync.enabled);
  out.Text("│  Interval:      {}", sync.interval);
  out.Text("│  Concurrency:   {} workers", sync.concurrency);
  out.Text("│  Sync on start: {}", sync.on_startup);
  if (sync.jitter > 0) out.Text("│  Jitter:        {}s", sync.jitter);
  boxBottom(out);
  out.Text("");
}

using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Groups in the order their category first appears; names in file order.
Groups groupByCategory(const std::vector<fsstore::Feed>& feeds) {
  Groups groups;
  for (const fsstore::Feed& feed : feeds) {
    auto group = groups.begin();
    while (group != groups.end() && group->first != feed.category) ++group;
    if (group == groups.end()) {
      groups.emplace_back(feed.category, std::vector<std::string>{});
      group = groups.end() - 1;
    }
    group->second.push_back(feed.name);
  }
  return groups;
}

void feedsBox(const output::Printer& out,
              const std::vector<fsstore::Feed>& feeds) {
  const Groups groups = groupByCategory(feeds);
  boxTop(out, "Feeds");
  for (const auto& [category, names] : groups) {
    out.Text("│  [{}]", output::Sanitize(category));
    for (const std::string& name : names) {
      out.Text("│    • {}", output::Sanitize(name));
    }
  }
  boxBottom(out);
}

// The dashboard as one JSON document (docs/json.md). Like the text form it
// deletes a stale PID file and never creates feeds.yaml.
output::Json statusJSON(const app::Context& app, const fsstore::Store& store,
                        bool feeds_exist,
                        const std::optional<fsstore::FeedsConfig>& feeds,
                        std::size_t unread) {
  const std::string pid_path = pidFilePath(app.folders());
  output::Json pid;
  bool running = false;
  bool stale_removed = false;
  if (auto read = readPID(pid_path)) {
    if (isDaemonRunning(*read)) {
      running = true;
      pid = *read;
    } else {
      [[maybe_unused]] auto removed = base::RemoveFile(pid_path);
      stale_removed = true;
    }
  }
  output::Json sync;
  output::Json feed_count;
  output::Json unread_count;
  output::Json categories = output::Json::Array();
  if (feeds) {
    sync = output::Json::Object()
               .Set("enabled", feeds->sync.enabled)
               .Set("interval", feeds->sync.interval)
               .Set("jitter", feeds->sync.jitter)
               .Set("on_startup", feeds->sync.on_startup)
               .Set("concurrency", feeds->sync.concurrency);
    feed_count = feeds->feeds.size();
    unread_count = unread;
    for (const auto& [category, names] : groupByCategory(feeds->feeds)) {
      output::Json list = output::Json::Array();
      for (const std::string& name : names) list.Push(name);
      categories.Push(output::Json::Object()
                          .Set("category", category)
                          .Set("feeds", std::move(list)));
    }
  }
  return output::Json::Object()
      .Set("daemon", output::Json::Object()
                         .Set("running", running)
                         .Set("pid", std::move(pid))
                         .Set("pid_file", pid_path)
                         .Set("log_file", logFilePath(app.folders()))
                         .Set("stale_pid_file_removed", stale_removed))
      .Set("feeds_path", store.FeedsPath())
      .Set("feeds_exists", feeds_exist)
      .Set("content_dir", store.BaseDir())
      .Set("configured", feeds.has_value())
      .Set("sync", std::move(sync))
      .Set("feed_count", std::move(feed_count))
      .Set("unread_count", std::move(unread_count))
      .Set("categories", std::move(categories));
}

base::Status checkStatus(const app::Context& app, bool json) {
  const output::Printer& out = app.printer();
  auto store = app.OpenStore();
  if (!store) return base::WrapFail("initialize store", store.error());
  const std::string feeds_path = store->FeedsPath();

  // Only a file that is there is loaded: loading a missing one would create
  // it, and status must not.
  const bool feeds_exist = base::Stat(feeds_path).has_value();
  std::optional<fsstore::FeedsConfig> feeds;
  size_t unread = 0;
  if (feeds_exist) {
    if (auto loaded = store->LoadFeeds()) feeds = std::move(*loaded);
  }
  if (feeds) {
    if (auto articles = store->ListArticles("", fsstore::Detail::kFrontMatter))
      unread = articles->size();
  }
  if (json) {
    app.Out() << statusJSON(app, *store, feeds_exist, feeds, unread).Indented()
              << std::flush;
    return {};
  }

  out.Text("");
  out.Text("{}", repeat("═", kBoxWidth));
  out.Text("{}GAZETTE STATUS{}", repeat(" ", 22), repeat(" ", 23));
  out.Text("{}", repeat("═", kBoxWidth));
  out.Text("");

  daemonBox(app);

  boxTop(out, "Paths");
  out.Text("│  Config:     {}", feeds_path);
  if (feeds_exist) {
    out.Text("│              [EXISTS]");
  } else {
    out.Text("│              [NOT FOUND - run 'gazette init']");
  }
  out.Text("│  Content:    {}", store->BaseDir());
  boxBottom(out);
  out.Text("");

  if (feeds) {
    configurationBox(out, feeds->sync);
    boxTop(out, "Statistics");
    out.Text("│  Feeds:         {} configured", feeds->feeds.size());
    out.Text("│  Unread:        {} articles", unread);
    boxBottom(out);
    out.Text("");
    if (!feeds->feeds.empty()) feedsBox(out, feeds->feeds);
  } else {
    boxTop(out, "Configuration");
    out.Text("│  No configuration found");
    out.Text("│  Run 'gazette init --interval 30m --concurrency 5'");
    boxBottom(out);
  }
  out.Text("");
  return {};
}

}  // namespace

cli::Command statusCmd(const app::Context& app) {
  cli::Command cmd("status", "Check daemon status");
  cmd.BoolFlag("json", false, "Output as JSON")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        return checkStatus(app, ctx.Bool("json"));
      });
  return cmd;
}

}  // namespace gazette
