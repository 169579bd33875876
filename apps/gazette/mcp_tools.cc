// Subscription, view and sync tools of `gazette mcp`.
#include "mcp_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "config/config.h"
#include "config/views.h"
#include "feedsync/engine.h"
#include "feedsync/feedsync.h"
#include "feedsync/state.h"
#include "fsstore/store.h"
#include "http/client.h"
#include "rss/http_client.h"
#include "views/reading_list.h"

namespace gazette {
namespace {

using mcp::Json;

// Schema pieces shared by several tools.
constexpr char kFeedSchema[] = R"({
  "type": "object",
  "properties": {
    "name": {"type": "string"},
    "url": {"type": "string"},
    "category": {"type": "string"},
    "tags": {"type": "array", "items": {"type": "string"}}
  },
  "required": ["name", "url", "category", "tags"]
})";

constexpr char kNoArguments[] =
    R"({"type": "object", "properties": {}, "additionalProperties": false})";

Json schema(std::string_view text) { return Json::parse(text); }

Json feedJson(const fsstore::Feed& feed) {
  Json tags = Json::array();
  for (const std::string& tag : feed.tags) tags.push_back(tag);
  return Json{{"name", feed.name},
              {"url", feed.url},
              {"category", feed.category},
              {"tags", std::move(tags)}};
}

// --- list_feeds ---

mcp::Tool listFeedsTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "list_feeds";
  tool.title = "List feeds";
  tool.description =
      "List the subscribed feeds with their name, URL, category and tags. "
      "Feed names are what add_feed, remove_feed, sync and the article "
      "filters take.";
  tool.input_schema = schema(kNoArguments);
  tool.output_schema = schema(fmt::format(
      R"({{"type": "object",
          "properties": {{"count": {{"type": "integer"}},
                          "feeds": {{"type": "array", "items": {}}}}},
          "required": ["count", "feeds"]}})",
      kFeedSchema));
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  tool.handler = [&app](const Json&) -> base::Result<mcp::ToolResult> {
    TW_TRY(fsstore::Store store, toolStore(app));
    TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
    Json feeds = Json::array();
    std::string text = list.feeds.empty()
                           ? "No feeds configured."
                           : fmt::format("{} feeds:", list.feeds.size());
    for (const fsstore::Feed& feed : list.feeds) {
      feeds.push_back(feedJson(feed));
      text += fmt::format("\n- {} [{}] {}", feed.name, feed.category, feed.url);
    }
    return mcp::ToolResult{
        text, Json{{"count", list.feeds.size()}, {"feeds", std::move(feeds)}}};
  };
  return tool;
}

// --- add_feed ---

mcp::Tool addFeedTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "add_feed";
  tool.title = "Subscribe to a feed";
  tool.description =
      "Subscribe to an RSS, Atom or JSON feed. The name identifies the feed "
      "in other tools; articles arrive with the next sync. Fails when a feed "
      "with the same URL is already subscribed.";
  tool.input_schema = schema(R"({
    "type": "object",
    "properties": {
      "name": {"type": "string", "minLength": 1, "maxLength": 200,
               "description": "Short unique name, e.g. \"lwn\""},
      "url": {"type": "string", "minLength": 1, "maxLength": 2048,
              "description": "The feed's http or https URL"},
      "category": {"type": "string", "minLength": 1, "maxLength": 200,
                   "description": "Category to file it under; default: default"},
      "tags": {"type": "array", "items": {"type": "string"}, "maxItems": 50}
    },
    "required": ["name", "url"],
    "additionalProperties": false
  })");
  tool.output_schema = schema(fmt::format(
      R"({{"type": "object", "properties": {{"added": {}}},
          "required": ["added"]}})",
      kFeedSchema));
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", false},
                          {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    fsstore::Feed feed;
    feed.name = toolText(args, "name");
    feed.url = toolText(args, "url");
    feed.category = toolText(args, "category", "default");
    if (auto tags = args.find("tags"); tags != args.end()) {
      for (const Json& tag : *tags) feed.tags.push_back(tag.get<std::string>());
    }
    auto url = http::ParseUrl(feed.url);
    if (!url || (url->scheme != "http" && url->scheme != "https")) {
      return base::Fail(
          fmt::format("url must be an absolute http or https URL, not \"{}\"",
                      http::RedactUrl(feed.url)));
    }
    TW_TRY(fsstore::Store store, toolStore(app));
    TW_TRY_STATUS(store.AddFeed(feed.name, feed.url, feed.category, feed.tags));
    return mcp::ToolResult{fmt::format("Added feed: {}", feed.name),
                           Json{{"added", feedJson(feed)}}};
  };
  return tool;
}

// --- remove_feed ---

mcp::Tool removeFeedTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "remove_feed";
  tool.title = "Unsubscribe from a feed";
  tool.description =
      "Unsubscribe from the feed with this name (see list_feeds). Its "
      "articles stay on disk.";
  tool.input_schema = schema(R"({
    "type": "object",
    "properties": {"name": {"type": "string", "minLength": 1}},
    "required": ["name"],
    "additionalProperties": false
  })");
  tool.output_schema = schema(R"({
    "type": "object",
    "properties": {"removed": {"type": "string"}},
    "required": ["removed"]
  })");
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", true},
                          {"idempotentHint", true},
                          {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string name = toolText(args, "name");
    TW_TRY(fsstore::Store store, toolStore(app));
    TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
    if (std::none_of(list.feeds.begin(), list.feeds.end(),
                     [&](const fsstore::Feed& f) { return f.name == name; })) {
      return base::Fail(
          fmt::format("no feed is named \"{}\"; list_feeds shows the names",
                      name),
          base::ErrorKind::kNotFound);
    }
    TW_TRY_STATUS(feedsync::RemoveFeed(
        store, name, feedsync::StatePath(app.folders().data)));
    return mcp::ToolResult{fmt::format("Removed feed: {}", name),
                           Json{{"removed", name}}};
  };
  return tool;
}

// --- list_views, run_view ---

Json viewJson(const std::string& key, const config::ViewDefinition& view) {
  return Json{{"key", key},
              {"name", view.name},
              {"description", view.description},
              {"categories", view.categories},
              {"feeds", view.feeds},
              {"days", view.days},
              {"limit", view.limit}};
}

mcp::Tool listViewsTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "list_views";
  tool.title = "List views";
  tool.description =
      "List the reading views defined in views.yaml: each selects recent "
      "unread articles by category, feed and age. Pass a view's key to "
      "run_view.";
  tool.input_schema = schema(kNoArguments);
  tool.output_schema = schema(R"({
    "type": "object",
    "properties": {
      "views": {"type": "array", "items": {
        "type": "object",
        "properties": {
          "key": {"type": "string"}, "name": {"type": "string"},
          "description": {"type": "string"},
          "categories": {"type": "array", "items": {"type": "string"}},
          "feeds": {"type": "array", "items": {"type": "string"}},
          "days": {"type": "integer"}, "limit": {"type": "integer"}
        },
        "required": ["key", "name", "description", "categories", "feeds",
                     "days", "limit"]}}
    },
    "required": ["views"]
  })");
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  tool.handler = [&app](const Json&) -> base::Result<mcp::ToolResult> {
    auto views = config::LoadViews(app.folders().ViewsPath());
    if (!views) return base::WrapFail("load views", views.error());
    Json list = Json::array();
    std::string text = views->views.empty()
                           ? "No views defined (views.yaml has none)."
                           : fmt::format("{} views:", views->views.size());
    for (const auto& [key, view] : views->views) {
      list.push_back(viewJson(key, view));
      text +=
          fmt::format("\n- {}: {}", key,
                      view.description.empty() ? view.name : view.description);
    }
    return mcp::ToolResult{text, Json{{"views", std::move(list)}}};
  };
  return tool;
}

mcp::Tool runViewTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "run_view";
  tool.title = "Run a view";
  tool.description =
      "The unread articles a view selects (see list_views), newest feeds' "
      "order kept: titles, feeds, categories, dates and URLs, never bodies.";
  tool.input_schema = schema(R"({
    "type": "object",
    "properties": {"name": {"type": "string", "minLength": 1,
                            "description": "The view's key"}},
    "required": ["name"],
    "additionalProperties": false
  })");
  tool.output_schema = schema(R"({
    "type": "object",
    "properties": {
      "view": {"type": "string"},
      "count": {"type": "integer"},
      "articles": {"type": "array", "items": {
        "type": "object",
        "properties": {
          "number": {"type": "integer"}, "title": {"type": "string"},
          "feed": {"type": "string"}, "category": {"type": "string"},
          "published_at": {"type": "string"}, "url": {"type": "string"}
        },
        "required": ["number", "title", "feed", "category", "published_at",
                     "url"]}}
    },
    "required": ["view", "count", "articles"]
  })");
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string key = toolText(args, "name");
    auto views = config::LoadViews(app.folders().ViewsPath());
    if (!views) return base::WrapFail("load views", views.error());
    const config::ViewDefinition* view = views->GetView(key);
    if (view == nullptr) {
      return base::Fail(
          fmt::format("no view is named \"{}\"; list_views shows the names",
                      key),
          base::ErrorKind::kNotFound);
    }
    TW_TRY(fsstore::Store store, toolStore(app));
    auto listing = store.ListArticles("", fsstore::Detail::kFrontMatter);
    if (!listing) return base::WrapFail("list articles", listing.error());
    const auto selection =
        views::filterArticlesByView(*listing, *view, app.clock().Now());
    Json articles = Json::array();
    std::string text =
        fmt::format("{}: {} articles", view->name, selection.size());
    for (const views::ArticleWithIndex& item : selection) {
      const fsstore::Article& a = *item.article;
      articles.push_back(
          Json{{"number", item.index},
               {"title", a.title},
               {"feed", a.feed},
               {"category", a.category},
               {"published_at", base::FormatRFC3339(a.published_at)},
               {"url", a.url}});
      text += fmt::format("\n{}. {} ({}, {})", item.index, a.title, a.feed,
                          base::FormatTime(a.published_at, "%Y-%m-%d"));
    }
    return mcp::ToolResult{text, Json{{"view", key},
                                      {"count", selection.size()},
                                      {"articles", std::move(articles)}}};
  };
  return tool;
}

// --- sync ---

// Unread files in a feed's folder; a folder that cannot be read has none.
std::size_t unreadFiles(const fsstore::Store& store,
                        const fsstore::Feed& feed) {
  auto entries = base::ListDir(store.GetFeedDir(feed.category, feed.name));
  if (!entries) return 0;
  return static_cast<std::size_t>(
      std::count_if(entries->begin(), entries->end(),
                    [](const base::DirEntry& e) { return !e.is_dir; }));
}

http::ProxyRule proxyRule(const app::Context& app) {
  auto loaded = app.LoadSettings();
  if (!loaded) return {};
  return rss::ConfigProxyRule(loaded->proxy);
}

// Requests that share the tool's time budget: each may take what is left of
// it, and at most the usual feed time-out; once it is used up, no request is
// sent.
class budgetTransport {
 public:
  using Clock = std::chrono::steady_clock;

  budgetTransport(http::ProxyRule proxy, std::chrono::seconds budget)
      : proxy_(std::move(proxy)),
        budget_(budget),
        deadline_(Clock::now() + budget) {}

  std::string SkipMessage() const {
    return fmt::format("skipped: the {} s time budget was used up",
                       budget_.count());
  }

  feedsync::Transport Transport() const {
    return [this](
               const std::string& url,
               const http::Headers& headers) -> base::Result<http::Response> {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - Clock::now());
      if (left <= std::chrono::milliseconds(0)) {
        return std::unexpected(base::Error(SkipMessage()));
      }
      const http::Client client(http::Options{
          .timeout =
              std::min<std::chrono::milliseconds>(left, rss::kFetchTimeout),
          .proxy = proxy_});
      return client.Get(url, headers);
    };
  }

 private:
  const http::ProxyRule proxy_;
  const std::chrono::seconds budget_;
  const Clock::time_point deadline_;
};

// Gathers the engine's results as the tool's text and structured answer.
class toolReporter final : public feedsync::Reporter {
 public:
  toolReporter(const fsstore::Store& store,
               const std::vector<fsstore::Feed>& feeds, std::string skipped)
      : store_(store), skipped_(std::move(skipped)) {
    // New articles are the unread files a feed gained during the run.
    for (const fsstore::Feed& feed : feeds) {
      before_.push_back(unreadFiles(store, feed));
    }
  }

  void Report(const feedsync::FeedResult& result) override {
    const fsstore::Feed& feed = *result.feed;
    if (!result.success) {
      ++failed_;
      const std::string& message = result.error->message();
      results_.push_back(
          Json{{"name", feed.name}, {"ok", false}, {"error", message}});
      if (message == skipped_) {
        text_ += fmt::format("\n{}: {}", feed.name, message);
      } else {
        text_ += fmt::format("\n{}: error: {}", feed.name, *result.error);
      }
      return;
    }
    const std::size_t before = before_[result.index];
    const std::size_t after = unreadFiles(store_, feed);
    const std::size_t fresh = after > before ? after - before : 0;
    ++succeeded_;
    fresh_ += fresh;
    results_.push_back(Json{{"name", feed.name},
                            {"ok", true},
                            {"entries", result.articles},
                            {"new", fresh}});
    text_ += fmt::format("\n{}: {} entries, {} new", feed.name, result.articles,
                         fresh);
  }

  mcp::ToolResult Result(std::size_t feeds) {
    return mcp::ToolResult{
        fmt::format("Synced {} of {} feeds, {} new articles.", succeeded_,
                    feeds, fresh_) +
            text_,
        Json{{"feeds", std::move(results_)},
             {"succeeded", succeeded_},
             {"failed", failed_},
             {"new", fresh_}}};
  }

 private:
  const fsstore::Store& store_;
  const std::string skipped_;
  std::vector<std::size_t> before_;
  Json results_ = Json::array();
  int succeeded_ = 0, failed_ = 0;
  std::size_t fresh_ = 0;
  std::string text_;
};

mcp::Tool syncTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "sync";
  tool.title = "Fetch feeds";
  tool.description =
      "Fetch one feed (by name) or every subscribed feed and store new "
      "articles. Returns, per feed, whether it could be fetched, how many "
      "entries it offered and how many were new, or the error. Stops "
      "starting feeds when timeout_seconds (default 50) is used up; those "
      "feeds report that they were skipped.";
  tool.input_schema = schema(R"({
    "type": "object",
    "properties": {
      "feed": {"type": "string", "minLength": 1,
               "description": "Feed name; all feeds when absent"},
      "timeout_seconds": {"type": "integer", "minimum": 1, "maximum": 600}
    },
    "additionalProperties": false
  })");
  tool.output_schema = schema(R"({
    "type": "object",
    "properties": {
      "feeds": {"type": "array", "items": {
        "type": "object",
        "properties": {
          "name": {"type": "string"}, "ok": {"type": "boolean"},
          "entries": {"type": "integer"}, "new": {"type": "integer"},
          "error": {"type": "string"}
        },
        "required": ["name", "ok"]}},
      "succeeded": {"type": "integer"}, "failed": {"type": "integer"},
      "new": {"type": "integer"}
    },
    "required": ["feeds", "succeeded", "failed", "new"]
  })");
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", true},
                          {"openWorldHint", true}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string only = toolText(args, "feed");
    const budgetTransport transport(
        proxyRule(app),
        std::chrono::seconds(toolInteger(args, "timeout_seconds", 50)));

    TW_TRY(fsstore::Store store, toolStore(app));
    TW_TRY(fsstore::FeedsConfig list, store.LoadFeeds());
    std::vector<fsstore::Feed> feeds;
    for (const fsstore::Feed& feed : list.feeds) {
      if (only.empty() || feed.name == only) feeds.push_back(feed);
    }
    if (!only.empty() && feeds.empty()) {
      return base::Fail(
          fmt::format("no feed is named \"{}\"; list_feeds shows the names",
                      only),
          base::ErrorKind::kNotFound);
    }
    // One feed after the other, as the budget is spent in order; the sync
    // state makes the requests conditional, as `gazette sync` does.
    const feedsync::Engine engine(store, transport.Transport(), app.clock(),
                                  feedsync::StatePath(app.folders().data));
    toolReporter reporter(store, feeds, transport.SkipMessage());
    // The state only saves requests; the feeds themselves were synced.
    (void)engine.Run(feeds, {.workers = 1, .in_order = true}, reporter);
    return reporter.Result(feeds.size());
  };
  return tool;
}

}  // namespace

std::string toolText(const Json& args, const char* key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>()
                                             : std::move(fallback);
}

int64_t toolInteger(const Json& args, const char* key, int64_t fallback) {
  auto it = args.find(key);
  if (it == args.end()) return fallback;
  return mcp::AsInteger(*it).value_or(fallback);
}

base::Result<fsstore::Store> toolStore(const app::Context& app) {
  auto store = app.OpenStore();
  if (!store) return base::WrapFail("open store", store.error());
  return store;
}

std::vector<mcp::Tool> mcpTools(const app::Context& app) {
  std::vector<mcp::Tool> tools = {listFeedsTool(app),  addFeedTool(app),
                                  removeFeedTool(app), syncTool(app),
                                  listViewsTool(app),  runViewTool(app)};
  for (mcp::Tool& tool : mcpArticleTools(app)) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace gazette
