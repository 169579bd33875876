// gazette sync: fetches the subscribed feeds into article files, one after
// the other (the daemon's concurrent pass is feedsync::doSync).
#include <fmt/format.h>

#include <ostream>
#include <string>
#include <utility>

#include "commands.h"
#include "feedsync/feedsync.h"
#include "fsstore/store.h"
#include "rss/feed.h"

namespace gazette {
namespace {

// Each piece is flushed at once: "Syncing x... " stays on screen while the
// feed is fetched.
void print(std::ostream& out, const std::string& text) {
  out << text << std::flush;
}

// Syncs one subscription; a feed that cannot be fetched fails the command.
base::Status syncSingleFeed(const app::Context& app,
                            const fsstore::Store& store,
                            const fsstore::Feed& feed, std::ostream& out) {
  print(out, fmt::format("Syncing {}... ", feed.name));
  const rss::Parser parser(app.FeedClient());
  auto parsed = parser.ParseURL(feed.url);
  if (!parsed) return base::WrapFail("parse feed", parsed.error());
  feedsync::Stored stored =
      feedsync::StoreFeed(store, feed, std::move(*parsed));
  if (stored.error) return std::unexpected(std::move(*stored.error));
  print(out, fmt::format("{} new articles\n", stored.count));
  return {};
}

}  // namespace

cli::Command syncCmd(const app::Context& app) {
  cli::Command cmd("sync", "Sync all feeds to filesystem");
  cmd.StringFlag("name", 'n', "", "Sync specific feed by name")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& name = ctx.String("name");
        std::ostream& out = ctx.Out();
        TW_TRY(fsstore::Store store, app.OpenStore());
        TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
        if (list.feeds.empty()) {
          print(out, "No feeds to sync\n");
          return {};
        }

        if (!name.empty()) {
          for (const fsstore::Feed& feed : list.feeds) {
            if (feed.name == name) return syncSingleFeed(app, store, feed, out);
          }
          return base::Failf("feed not found: {}", name);
        }

        const rss::Parser parser(app.FeedClient());
        int total = 0;
        int unstored = 0;
        for (const fsstore::Feed& feed : list.feeds) {
          print(out, fmt::format("Syncing {}... ", feed.name));
          auto parsed = parser.ParseURL(feed.url);
          if (!parsed) {
            print(out, fmt::format("error: {}\n", parsed.error()));
            continue;
          }
          const feedsync::Stored stored =
              feedsync::StoreFeed(store, feed, std::move(*parsed));
          if (stored.error) {
            print(out, fmt::format("error: {}\n", *stored.error));
            ++unstored;
            continue;
          }
          print(out, fmt::format("{} new articles\n", stored.count));
          total += stored.count;
        }
        print(out, fmt::format("\nTotal: {} new articles\n", total));
        // A feed that could not be fetched is only reported; entries that
        // could not be stored are lost data and fail the command.
        if (unstored > 0) {
          return base::Failf("entries of {} {} could not be stored", unstored,
                             unstored == 1 ? "feed" : "feeds");
        }
        return {};
      });
  return cmd;
}

}  // namespace gazette
