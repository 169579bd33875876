// sync_bench: one concurrent sync pass (feedsync::doSync) over the feeds.yaml
// of $HOME, as the daemon runs it, with the pass's lines discarded.
//
//   sync_bench <concurrency> [--state]
//
// With --state the pass keeps the sync state file of the data folder, as
// the daemon does (conditional requests); without, every request is
// unconditional.
//
// Prints "<succeeded> <failed> <articles> <seconds>" on one line.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/context.h"
#include "base/memory.h"
#include "feedsync/feedsync.h"
#include "feedsync/state.h"
#include "fsstore/store.h"

int main(int argc, char** argv) {
  base::KeepMemoryForReuse();  // as gazette does
  const bool with_state = argc == 3 && std::string(argv[2]) == "--state";
  if (argc != 2 && !with_state) {
    std::fprintf(stderr, "usage: sync_bench <concurrency> [--state]\n");
    return 2;
  }
  const app::Context context;
  auto store = context.OpenStore();
  if (!store) {
    std::fprintf(stderr, "sync_bench: %s\n", store.error().message().c_str());
    return 1;
  }
  auto feeds = store->LoadFeeds();
  if (!feeds) {
    std::fprintf(stderr, "sync_bench: %s\n", feeds.error().message().c_str());
    return 1;
  }
  feeds->sync.concurrency = std::atoi(argv[1]);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  feedsync::Options options{
      .printer = output::Printer(null_fd, 2),
      .new_client = [&context] { return context.NewFeedClient(); },
      .clock = &context.clock(),
      .state_path = with_state ? feedsync::StatePath(context.folders().data)
                               : std::string()};
  const auto start = std::chrono::steady_clock::now();
  const feedsync::Counts counts = feedsync::doSync(*store, *feeds, options);
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  std::printf("%d %d %d %.3f\n", counts.succeeded, counts.failed,
              counts.articles, elapsed.count());
  return 0;
}
