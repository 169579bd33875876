// gazette status: the dashboard of daemon, subscriptions and articles.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "fsstore/store.h"
#include "gazette/service.h"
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

void daemonBox(const output::Printer& out, const StatusReport::Daemon& daemon) {
  boxTop(out, "Daemon");
  if (daemon.running) {
    out.Text("│  Status:     RUNNING (PID: {})", daemon.pid);
  } else {
    out.Text("│  Status:     NOT RUNNING");
    if (daemon.stale_removed) out.Text("│  Note:       Stale PID file removed");
  }
  out.Text("│  PID file:   {}", daemon.pid_file);
  out.Text("│  Log file:   {}", daemon.log_file);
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
  // The daemon's timer does nothing until they are on; say how.
  if (!sync.enabled) {
    out.Text("│  Timed syncs are off; to turn them on: {}",
             EnableTimedSyncsCommand(sync));
  }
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

// The dashboard as one JSON document (docs/json.md).
output::Json statusJSON(const StatusReport& report) {
  const StatusReport::Daemon& daemon = report.daemon;
  output::Json sync;
  output::Json feed_count;
  output::Json unread_count;
  output::Json categories = output::Json::Array();
  if (const auto& feeds = report.feeds) {
    sync = output::Json::Object()
               .Set("enabled", feeds->sync.enabled)
               .Set("interval", feeds->sync.interval)
               .Set("jitter", feeds->sync.jitter)
               .Set("on_startup", feeds->sync.on_startup)
               .Set("concurrency", feeds->sync.concurrency);
    feed_count = feeds->feeds.size();
    unread_count = report.unread;
    for (const auto& [category, names] : groupByCategory(feeds->feeds)) {
      output::Json list = output::Json::Array();
      for (const std::string& name : names) list.Push(name);
      categories.Push(output::Json::Object()
                          .Set("category", category)
                          .Set("feeds", std::move(list)));
    }
  }
  output::Json pid;
  if (daemon.running) pid = daemon.pid;
  return output::Json::Object()
      .Set("daemon", output::Json::Object()
                         .Set("running", daemon.running)
                         .Set("pid", std::move(pid))
                         .Set("pid_file", daemon.pid_file)
                         .Set("log_file", daemon.log_file)
                         .Set("stale_pid_file_removed", daemon.stale_removed))
      .Set("feeds_path", report.feeds_path)
      .Set("feeds_exists", report.feeds_exist)
      .Set("content_dir", report.content_dir)
      .Set("configured", report.feeds.has_value())
      .Set("sync", std::move(sync))
      .Set("feed_count", std::move(feed_count))
      .Set("unread_count", std::move(unread_count))
      .Set("categories", std::move(categories));
}

base::Status checkStatus(const app::Context& app, bool json) {
  const output::Printer& out = app.printer();
  TW_TRY(const StatusReport report, Service(app).Status());
  if (json) {
    app.Out() << statusJSON(report).Indented() << std::flush;
    return {};
  }

  out.Text("");
  out.Text("{}", repeat("═", kBoxWidth));
  out.Text("{}GAZETTE STATUS{}", repeat(" ", 22), repeat(" ", 23));
  out.Text("{}", repeat("═", kBoxWidth));
  out.Text("");

  daemonBox(out, report.daemon);

  boxTop(out, "Paths");
  out.Text("│  Config:     {}", report.feeds_path);
  if (report.feeds_exist) {
    out.Text("│              [EXISTS]");
  } else {
    out.Text("│              [NOT FOUND - run 'gazette init']");
  }
  out.Text("│  Content:    {}", report.content_dir);
  boxBottom(out);
  out.Text("");

  if (const auto& feeds = report.feeds) {
    configurationBox(out, feeds->sync);
    boxTop(out, "Statistics");
    out.Text("│  Feeds:         {} configured", feeds->feeds.size());
    out.Text("│  Unread:        {} articles", report.unread);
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
