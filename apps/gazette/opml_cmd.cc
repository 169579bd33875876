// gazette import and export: subscriptions in and out as OPML.
#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/file.h"
#include "commands.h"
#include "fsstore/store.h"
#include "opml/opml.h"
#include "output/terminal.h"

namespace gazette {

namespace {

std::string feeds(std::size_t n) {
  return fmt::format("{} feed{}", n, n == 1 ? "" : "s");
}

}  // namespace

cli::Command importCmd(const app::Context& app) {
  cli::Command cmd("import <file>", "Import feeds from an OPML file");
  cmd.Long(
         "Subscribe to every feed of an OPML file (OPML 1.0 or 2.0, as "
         "other feed readers export it). Each outline with an xmlUrl becomes "
         "a feed named by its title (else its text), in the category named "
         "by the text of the outline around it; feeds at the top level get "
         "no category. Feeds already subscribed, outlines without an xmlUrl "
         "and URLs the file repeats are skipped, each with a line. "
         "feeds.yaml is written once, at the end; a file that is not OPML "
         "changes nothing.\n"
         "\n"
         "Example:\n"
         "  gazette import subscriptions.opml")
      .Args(cli::ExactArgs(1))
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& path = ctx.Args()[0];
        base::Result<std::string> text = base::ReadFile(path);
        if (!text) return base::WrapFail("read opml", text.error());
        base::Result<opml::Document> document = opml::Parse(*text);
        if (!document) {
          return base::WrapFail("parse " + path, document.error());
        }
        TW_TRY(fsstore::Store store, app.OpenStore());
        std::vector<std::string> lines;
        std::size_t added = 0;
        std::size_t skipped = document->skipped.size();
        TW_TRY_STATUS(store.UpdateFeeds([&](fsstore::FeedsConfig& list)
                                            -> base::Result<bool> {
          lines.clear();
          added = 0;
          skipped = document->skipped.size();
          for (const opml::Subscription& s : document->subscriptions) {
            bool listed = false;
            for (const fsstore::Feed& feed : list.feeds) {
              listed = listed || feed.url == s.url;
            }
            if (listed) {
              lines.push_back(fmt::format("Skipped {}: already subscribed",
                                          cli::Quote(s.name)));
              ++skipped;
              continue;
            }
            list.feeds.push_back(fsstore::Feed{s.name, s.url, s.category, {}});
            lines.push_back("Added feed: " + output::Sanitize(s.name));
            ++added;
          }
          return added > 0;
        }));
        for (const opml::Skipped& s : document->skipped) {
          lines.push_back(fmt::format(
              "Skipped {}: {}", cli::Quote(s.name.empty() ? s.url : s.name),
              s.reason));
        }
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        out += fmt::format("Imported {} from {}, skipped {}\n", feeds(added),
                           output::Sanitize(path), skipped);
        ctx.Out() << out << std::flush;
        return {};
      });
  return cmd;
}

cli::Command exportCmd(const app::Context& app) {
  cli::Command cmd("export", "Export feeds as OPML");
  cmd.Long(
         "Print the subscriptions as an OPML 2.0 document, for other feed "
         "readers: one outline per category holding its feeds.\n"
         "\n"
         "Example:\n"
         "  gazette export > subscriptions.opml")
      .Args(cli::ExactArgs(0))
      .Run([&app](const cli::Context& ctx) -> base::Status {
        TW_TRY(fsstore::Store store, app.OpenStore());
        TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
        std::vector<opml::Subscription> subscriptions;
        subscriptions.reserve(list.feeds.size());
        for (const fsstore::Feed& feed : list.feeds) {
          subscriptions.push_back({feed.name, feed.url, feed.category});
        }
        ctx.Out() << opml::Write(subscriptions, "gazette subscriptions")
                  << std::flush;
        return {};
      });
  return cmd;
}

}  // namespace gazette
