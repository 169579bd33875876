// gazette add, feeds, remove and path: the subscription list.
#include <fmt/format.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "fsstore/store.h"
#include "gazette/service.h"
#include "output/json.h"
#include "output/terminal.h"
#include "reading/record.h"

namespace gazette {

// ExactArgs(2) guarantees both indexes that the handler reads. The handler holds app by reference,
// so the context has to outlive the returned command, as with the other commands here.
cli::Command addCmd(const app::Context& app) {
  cli::Command cmd("add <name> <url>", "Add a feed to subscriptions");
  cmd.Args(cli::ExactArgs(2))
      .StringFlag("category", "default", "Category for the feed")
      .StringsFlag("tags", {}, "Tags for the feed")
      .BoolFlag("full-text", false,
                "At sync, store the article of each new entry's page")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& name = ctx.Args()[0];
        const std::string& url = ctx.Args()[1];
        const std::string& category = ctx.String("category");
        const std::vector<std::string>& tags = ctx.Strings("tags");
        // The braces fill the subscription by position: name, address, category, tags, full text.
        // The first three are all strings, so swapping them would still compile. A failure returns
        // here, before the success line is printed.
        TW_TRY_STATUS(Service(app).Subscribe(
            {name, url, category, tags, ctx.Bool("full-text")}));
        ctx.Out() << "Added feed: " << name << "\n" << std::flush;
        return {};
      });
  return cmd;
}

// Both sources fill one vector of FeedCount, so the JSON and text output below share a single path
// and differ only where counted is tested.
cli::Command feedsCmd(const app::Context& app) {
  cli::Command cmd("feeds", "List configured feeds");
  cmd.BoolFlag("json", false, "Output as JSON");
  cmd.BoolFlag("counts", false, "Show unread and archived articles per feed");
  cmd.Run([&app](const cli::Context& ctx) -> base::Status {
    const bool counted = ctx.Bool("counts");
    std::vector<FeedCount> feeds;
    if (counted) {
      TW_TRY(feeds, Service(app).CountArticles());
    } else {
      TW_TRY(std::vector<fsstore::Feed> list, Service(app).ListFeeds());
      // Only the feed is filled in; the counts are not known on this path. Hence each later use of
      // unread or archived must stay behind counted.
      for (fsstore::Feed& feed : list) feeds.push_back({std::move(feed)});
    }
    // This comes before the check for an empty list, so a program reading JSON gets an empty array
    // and never the sentence meant for people.
    if (ctx.Bool("json")) {
      output::Json records = output::Json::Array();
      for (const FeedCount& count : feeds) {
        output::Json record = reading::FeedRecord(count.feed);
        // Without --counts the two keys are absent rather than zero, which would read as a real
        // count.
        if (counted) {
          record.Set("unread", count.unread);
          record.Set("archived", count.archived);
        }
        records.Push(std::move(record));
      }
      ctx.Out() << records.Indented() << std::flush;
      return {};
    }
    if (feeds.empty()) {
      ctx.Out() << "No feeds configured\n" << std::flush;
      return {};
    }
    // Groups in the order their category first appears, so the output is
    // stable from run to run; feeds keep their file order within a group.
    std::vector<std::pair<std::string, std::vector<const FeedCount*>>> groups;
    // The groups hold pointers into feeds, so feeds must not grow or be reordered from here until
    // the text is built. Categories tech, news, tech give two groups: tech with two feeds, then
    // news with one.
    for (const FeedCount& count : feeds) {
      auto it = groups.begin();
      while (it != groups.end() && it->first != count.feed.category) ++it;
      if (it == groups.end()) {
        groups.emplace_back(count.feed.category,
                            std::vector<const FeedCount*>{});
        // emplace_back may move the vector's storage and so invalidate the iterator; it is taken
        // again at the new last element.
        it = groups.end() - 1;
      }
      it->second.push_back(&count);
    }
    std::string text;
    for (const auto& [category, members] : groups) {
      // Cleaning happens only on output. Grouping above compares the raw category, so two names
      // that merely print alike stay separate groups.
      text += fmt::format("\n[{}]\n", output::Sanitize(category));
      for (const FeedCount* count : members) {
        const fsstore::Feed& feed = count->feed;
        // The line is left open so that the counts can follow the name; the newline that starts
        // the address line closes it.
        text += fmt::format("  \u2022 {}", output::Sanitize(feed.name));
        if (counted) {
          text += fmt::format(" ({} unread, {} archived)", count->unread,
                              count->archived);
        }
        text += fmt::format("\n    {}\n", output::Sanitize(feed.url));
      }
    }
    ctx.Out() << text << std::flush;
    return {};
  });
  return cmd;
}

cli::Command removeCmd(const app::Context& app) {
  cli::Command cmd("remove <name>", "Remove a feed from subscriptions");
  cmd.Args(cli::ExactArgs(1))
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& name = ctx.Args()[0];
        // An error from Unsubscribe leaves the handler here, so "Removed feed" is printed only
        // after it has succeeded.
        TW_TRY_STATUS(Service(app).Unsubscribe(name));
        ctx.Out() << "Removed feed: " << name << "\n" << std::flush;
        return {};
      });
  return cmd;
}

cli::Command fsPathCmd(const app::Context& app) {
  cli::Command cmd("path", "Show content storage path");
  cmd.Run([&app](const cli::Context& ctx) -> base::Status {
    // The paths are asked of an opened store, so if it cannot be opened the command fails and
    // prints neither.
    TW_TRY(fsstore::Store store, app.OpenStore());
    ctx.Out() << "Content directory: " << store.BaseDir() << "\n"
              << "Feeds config: " << store.FeedsPath() << "\n"
              << std::flush;
    return {};
  });
  return cmd;
}

}  // namespace gazette
