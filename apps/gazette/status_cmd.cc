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
void boxTop(std::string_view title) {
  const int used = 3 + static_cast<int>(title.size()) + 1;
  output::PrintText("┌─ {} {}", title, repeat("─", kBoxWidth - used));
}

// One character wider than the top line.
void boxBottom() { output::PrintText("└{}", repeat("─", kBoxWidth)); }

void daemonBox() {
  const std::string pid_path = pidFilePath();
  boxTop("Daemon");
  auto pid = readPID(pid_path);
  if (!pid) {
    output::PrintText("│  Status:     NOT RUNNING");
  } else if (!isDaemonRunning(*pid)) {
    [[maybe_unused]] auto removed = base::RemoveFile(pid_path);
    output::PrintText("│  Status:     NOT RUNNING");
    output::PrintText("│  Note:       Stale PID file removed");
  } else {
    output::PrintText("│  Status:     RUNNING (PID: {})", *pid);
  }
  output::PrintText("│  PID file:   {}", pid_path);
  output::PrintText("│  Log file:   {}", logFilePath());
  boxBottom();
  output::PrintText("");
}

void configurationBox(const fsstore::SyncConfig& sync) {
  boxTop("Configuration");
  output::PrintText("│  Sync enabled:  {}", sync.enabled);
  output::PrintText("│  Interval:      {}", sync.interval);
  output::PrintText("│  Concurrency:   {} workers", sync.concurrency);
  output::PrintText("│  Sync on start: {}", sync.on_startup);
  if (sync.jitter > 0) output::PrintText("│  Jitter:        {}s", sync.jitter);
  boxBottom();
  output::PrintText("");
}

// Groups in the order their category first appears; names in file order.
void feedsBox(const std::vector<fsstore::Feed>& feeds) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const fsstore::Feed& feed : feeds) {
    auto group = groups.begin();
    while (group != groups.end() && group->first != feed.category) ++group;
    if (group == groups.end()) {
      groups.emplace_back(feed.category, std::vector<std::string>{});
      group = groups.end() - 1;
    }
    group->second.push_back(feed.name);
  }
  boxTop("Feeds");
  for (const auto& [category, names] : groups) {
    output::PrintText("│  [{}]", output::Sanitize(category));
    for (const std::string& name : names) {
      output::PrintText("│    • {}", output::Sanitize(name));
    }
  }
  boxBottom();
}

base::Status checkStatus() {
  auto store = fsstore::New();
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
    if (auto articles = store->ListArticles("")) unread = articles->size();
  }

  output::PrintText("");
  output::PrintText("{}", repeat("═", kBoxWidth));
  output::PrintText("{}GAZETTE STATUS{}", repeat(" ", 22), repeat(" ", 23));
  output::PrintText("{}", repeat("═", kBoxWidth));
  output::PrintText("");

  daemonBox();

  boxTop("Paths");
  output::PrintText("│  Config:     {}", feeds_path);
  if (feeds_exist) {
    output::PrintText("│              [EXISTS]");
  } else {
    output::PrintText("│              [NOT FOUND - run 'gazette init']");
  }
  output::PrintText("│  Content:    {}", store->BaseDir());
  boxBottom();
  output::PrintText("");

  if (feeds) {
    configurationBox(feeds->sync);
    boxTop("Statistics");
    output::PrintText("│  Feeds:         {} configured", feeds->feeds.size());
    output::PrintText("│  Unread:        {} articles", unread);
    boxBottom();
    output::PrintText("");
    if (!feeds->feeds.empty()) feedsBox(feeds->feeds);
  } else {
    boxTop("Configuration");
    output::PrintText("│  No configuration found");
    output::PrintText("│  Run 'gazette init --interval 30m --concurrency 5'");
    boxBottom();
  }
  output::PrintText("");
  return {};
}

}  // namespace

cli::Command statusCmd() {
  cli::Command cmd("status", "Check daemon status");
  cmd.Run([](const cli::Context&) -> base::Status { return checkStatus(); });
  return cmd;
}

}  // namespace gazette
