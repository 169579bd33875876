// Subscription, view and sync tools of `gazette mcp`.
#include "mcp_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "config/config.h"
#include "config/views.h"
#include "feedsync/engine.h"
#include "fsstore/store.h"
#include "gazette/service.h"
#include "http/client.h"
#include "rss/http_client.h"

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

// The empty properties together with additionalProperties set to false leave {} as the one object
// that fits: {"x": 1} is refused. Tools that take no input share it.
constexpr char kNoArguments[] =
    R"({"type": "object", "properties": {}, "additionalProperties": false})";

// Runs while a tool is being built, not when it is called, so a schema text has to be valid JSON
// before its handler can ever run.
Json schema(std::string_view text) { return Json::parse(text); }

// A name that matches nothing, with the tool that lists the names.
template <typename T>
base::Result<T> withHint(base::Result<T> result, std::string_view tool) {
  // Just the not-found kind is rewritten; a success or another kind of error passes through
  // unchanged. With the message "no such feed" and the tool list_feeds, the caller reads "no such
  // feed; list_feeds shows the names".
  if (!result && result.error().Is(base::ErrorKind::kNotFound)) {
    // The new error is given the same kind again, so code that tests for kNotFound still
    // recognises it after the rewording.
    return base::Fail(
        fmt::format("{}; {} shows the names", result.error().message(), tool),
        base::ErrorKind::kNotFound);
  }
  return result;
}

// The keys must stay in step with kFeedSchema, which list_feeds and add_feed both publish as the
// shape of a feed in their answers.
Json feedJson(const fsstore::Feed& feed) {
  // Starts as an array rather than a default value, so a feed without tags yields [] and still has
  // the array the schema requires.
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
  // This text goes through fmt, so each literal brace is doubled and the single {} takes
  // kFeedSchema. After "items": the run {}}}}} therefore becomes the feed schema followed by two
  // closing braces, which end "feeds" and "properties".
  tool.output_schema = schema(fmt::format(
      R"({{"type": "object",
          "properties": {{"count": {{"type": "integer"}},
                          "feeds": {{"type": "array", "items": {}}}}},
          "required": ["count", "feeds"]}})",
      kFeedSchema));
  // The destructive and idempotent hints are left out here because the protocol gives them meaning
  // only for tools that are not read-only.
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  // The handler keeps a reference to app and runs long after this function has returned, so app
  // must outlive the tool. The Service is made anew inside the call. The same holds for the other
  // handlers below.
  tool.handler = [&app](const Json&) -> base::Result<mcp::ToolResult> {
    TW_TRY(const std::vector<fsstore::Feed> list, Service(app).ListFeeds());
    Json feeds = Json::array();
    std::string text = list.empty() ? "No feeds configured."
                                    : fmt::format("{} feeds:", list.size());
    // One pass fills both forms of the answer, so the text and the structured list name the same
    // feeds in the same order. Tags appear in the structured form only.
    for (const fsstore::Feed& feed : list) {
      feeds.push_back(feedJson(feed));
      text += fmt::format("\n- {} [{}] {}", feed.name, feed.category, feed.url);
    }
    // The count is taken from list, not from feeds, which is moved from in the same expression.
    return mcp::ToolResult{
        text, Json{{"count", list.size()}, {"feeds", std::move(feeds)}}};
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
  // Builds a feed from the arguments, stores it through Subscribe and echoes the same feed back.
  // If Subscribe fails, its error is returned and no "added" answer is made.
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    fsstore::Feed feed;
    feed.name = toolText(args, "name");
    feed.url = toolText(args, "url");
    feed.category = toolText(args, "category", "default");
    // Tags are optional, and without them the feed's list stays empty. The conversion to a string
    // relies on the input schema having admitted only string items.
    if (auto tags = args.find("tags"); tags != args.end()) {
      for (const Json& tag : *tags) feed.tags.push_back(tag.get<std::string>());
    }
    TW_TRY_STATUS(Service(app).Subscribe(feed));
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
  // The name is kept in a local because it is needed twice: for the lookup and for the answer.
  // When Unsubscribe finds no such feed, the error points the model to list_feeds.
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string name = toolText(args, "name");
    TW_TRY_STATUS(withHint(Service(app).Unsubscribe(name), "list_feeds"));
    return mcp::ToolResult{fmt::format("Removed feed: {}", name),
                           Json{{"removed", name}}};
  };
  return tool;
}

// --- list_views, run_view ---

Json viewJson(const std::string& key, const config::ViewDefinition& view) {
  // The key comes in separately because it is the map's key and not part of the definition. It is
  // what run_view takes, while name is for display. These fields must match the required list in
  // listViewsTool's output schema.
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
    TW_TRY(const config::ViewsConfig views, Service(app).ListViews());
    Json list = Json::array();
    std::string text = views.views.empty()
                           ? "No views defined (views.yaml has none)."
                           : fmt::format("{} views:", views.views.size());
    // The text shows the description and falls back to the name when that is empty; the structured
    // entry carries both, even if empty.
    for (const auto& [key, view] : views.views) {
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
      "The unread articles a view selects (see list_views), in listing "
      "order: ids (for read_article and archive_articles), numbers, titles, "
      "feeds, categories, dates and URLs, never bodies.";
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
          "id": {"type": "string"}, "number": {"type": "integer"},
          "title": {"type": "string"},
          "feed": {"type": "string"}, "category": {"type": "string"},
          "published_at": {"type": "string"}, "url": {"type": "string"}
        },
        "required": ["id", "number", "title", "feed", "category",
                     "published_at", "url"]}}
    },
    "required": ["view", "count", "articles"]
  })");
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  // Looks the view up by key and turns each selected item into one structured entry and one text
  // line. An unknown key comes back as a not-found error that mentions list_views.
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string key = toolText(args, "name");
    TW_TRY(const ViewResult result,
           withHint(Service(app).RunView(key), "list_views"));
    Json articles = Json::array();
    // The headline uses the view's display name, whereas the "view" field of the structured answer
    // repeats the key the caller passed, so it can be used for another call.
    std::string text =
        fmt::format("{}: {} articles", result.view.name, result.items.size());
    for (const reading::Item& item : result.items) {
      const fsstore::Article& a = item.article;
      articles.push_back(
          Json{{"id", item.id},
               {"number", item.number},
               {"title", a.title},
               {"feed", a.feed},
               {"category", a.category},
               {"published_at", base::FormatRFC3339(a.published_at)},
               {"url", a.url}});
      // A line reads: id, number in brackets, title, then feed and day in parentheses. The text
      // gives the day alone; the structured entry has the full RFC 3339 time, and also the
      // category and URL.
      text +=
          fmt::format("\n{} [{}] {} ({}, {})", item.id, item.number, a.title,
                      a.feed, base::FormatTime(a.published_at, "%Y-%m-%d"));
    }
    return mcp::ToolResult{text, Json{{"view", key},
                                      {"count", result.items.size()},
                                      {"articles", std::move(articles)}}};
  };
  return tool;
}

// --- sync ---

// Gathers the engine's results as the tool's text and structured answer.
class toolReporter final : public feedsync::Reporter {
 public:
  // Takes the exact text a request fails with once the budget is spent. Report compares messages
  // with it, so it has to come from the same BudgetTransport that the sync uses.
  explicit toolReporter(std::string skipped) : skipped_(std::move(skipped)) {}

  // Adds one entry to results_ and one line to text_ for the feed, in the order the reports
  // arrive. The feed pointer must be set, and a result without success must also carry an error,
  // as both are dereferenced here.
  void Report(const feedsync::FeedResult& result) override {
    const fsstore::Feed& feed = *result.feed;
    if (!result.success) {
      const std::string& message = result.error->message();
      results_.push_back(
          Json{{"name", feed.name}, {"ok", false}, {"error", message}});
      // A skipped feed is still "ok": false in the structured answer, but its text line leaves out
      // the word "error", for example "lwn: skipped: the 50 s time budget was used up".
      if (message == skipped_) {
        text_ += fmt::format("\n{}: {}", feed.name, message);
      } else {
        text_ += fmt::format("\n{}: error: {}", feed.name, *result.error);
      }
      return;
    }
    // "entries" is what the feed offered and "new" what was stored, so a feed with 20 entries of
    // which 3 were stored reads "20 entries, 3 new", followed by any note on full texts.
    results_.push_back(Json{{"name", feed.name},
                            {"ok", true},
                            {"entries", result.articles},
                            {"new", result.written}});
    text_ +=
        fmt::format("\n{}: {} entries, {} new{}", feed.name, result.articles,
                    result.written, feedsync::FullTextNote(result));
  }

  // Call it once, after the sync has finished: it moves results_ out, so a second call would no
  // longer have the per-feed entries. The totals come from the summary rather than being counted
  // from the reports.
  mcp::ToolResult Result(const SyncSummary& summary) {
    return mcp::ToolResult{
        fmt::format("Synced {} of {} feeds, {} new articles.",
                    summary.succeeded, summary.feeds, summary.written) +
            text_,
        Json{{"feeds", std::move(results_)},
             {"succeeded", summary.succeeded},
             {"failed", summary.failed},
             {"entries", summary.entries},
             {"new", summary.written}}};
  }

 private:
  const std::string skipped_;
  // An array from the start, so a sync that reports no feed still answers with "feeds": [] as the
  // output schema requires.
  Json results_ = Json::array();
  // Each piece begins with a line break, which lets Result append the whole to its headline
  // without a separator.
  std::string text_;
};

mcp::Tool syncTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "sync";
  tool.title = "Fetch feeds";
  tool.description =
      "Fetch one feed (by name) or every subscribed feed and store new "
      "articles. Returns, per feed, whether it could be fetched, how many "
      "entries it offered and how many new articles it stored, or the error. "
      "Stops "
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
      "entries": {"type": "integer"}, "new": {"type": "integer"}
    },
    "required": ["feeds", "succeeded", "failed", "entries", "new"]
  })");
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", true},
                          {"openWorldHint", true}};
  // Ties the parts together: the transport limits the time, Sync sends its requests through it,
  // and the reporter collects the outcome per feed. A single feed's failure becomes an entry in
  // the answer; if Sync itself fails, that error is returned and the gathered entries are dropped.
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string only = toolText(args, "feed");
    // The budget starts running here, at construction, so whatever Sync does before its first
    // request counts as well. The object must stay in scope until Sync returns, because the
    // function passed to it points back here.
    const BudgetTransport transport(
        app, std::chrono::seconds(toolInteger(args, "timeout_seconds", 50)));

    toolReporter reporter(transport.SkipMessage());
    // One feed after the other, as the budget is spent in order; the sync
    // state makes the requests conditional, as `gazette sync` does.
    TW_TRY(const SyncSummary summary,
           withHint(Service(app).Sync({.name = only,
                                       .jobs = 1,
                                       .transport = transport.Transport()},
                                      reporter),
                    "list_feeds"));
    return reporter.Result(summary);
  };
  return tool;
}

}  // namespace

// The deadline is fixed before the settings are loaded, so loading them uses up budget too.
// Settings that cannot be loaded are not an error: proxy_ keeps its default value and the allowed
// hosts come from the default configuration. The settings are read once and apply to every request
// of this object.
BudgetTransport::BudgetTransport(const app::Context& app,
                                 std::chrono::seconds budget)
    : budget_(budget), deadline_(Clock::now() + budget) {
  base::Result<config::Config> loaded = app.LoadSettings();
  if (loaded) proxy_ = rss::ConfigProxyRule(loaded->proxy);
  allowed_hosts_ =
      config::McpAllowedHosts(loaded ? *loaded : config::DefaultConfig());
}

// Names the whole budget and not the time left, so the text is the same on each call. toolReporter
// depends on that when it tells skipped feeds from failed ones.
std::string BudgetTransport::SkipMessage() const {
  return fmt::format("skipped: the {} s time budget was used up",
                     budget_.count());
}

// The returned function captures this and works out the remaining time at each request. With a
// budget of 50 s of which 45 s are gone, the next client gets 5 s, or kFetchTimeout if that is
// shorter.
feedsync::Transport BudgetTransport::Transport() const {
  return [this](const std::string& url,
                const http::Headers& headers) -> base::Result<http::Response> {
    // The cast drops fractions, so less than one millisecond counts as nothing left; past the
    // deadline the value is negative and the check below catches that too.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - Clock::now());
    if (left <= std::chrono::milliseconds(0)) {
      return std::unexpected(base::Error(SkipMessage()));
    }
    // The one place the tools' clients are made.
    const http::Client client(http::Options{
        .timeout =
            std::min<std::chrono::milliseconds>(left, rss::kFetchTimeout),
        .proxy = proxy_,
        .reach = http::Reach::kPublicOnly,
        .allowed_hosts = allowed_hosts_});
    // The client is made for this one request, since its time-out depends on the moment the
    // request starts.
    return client.Get(url, headers);
  };
}

// The fallback also covers a value that is not a string. An empty string that is present is
// returned as it is and does not trigger the fallback.
std::string toolText(const Json& args, const char* key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>()
                                             : std::move(fallback);
}

// A present value that AsInteger cannot turn into an integer yields the fallback, just as an
// absent one does. No range is checked here; limits such as 1 to 600 for timeout_seconds stand in
// the tool's input schema.
int64_t toolInteger(const Json& args, const char* key, int64_t fallback) {
  auto it = args.find(key);
  if (it == args.end()) return fallback;
  return mcp::AsInteger(*it).value_or(fallback);
}

// The order of this list is the order clients see, with the article tools after the six built
// here. The handlers of those six refer to app, so it must live as long as the returned tools.
std::vector<mcp::Tool> mcpTools(const app::Context& app) {
  std::vector<mcp::Tool> tools = {listFeedsTool(app),  addFeedTool(app),
                                  removeFeedTool(app), syncTool(app),
                                  listViewsTool(app),  runViewTool(app)};
  // The vector being looped over is a temporary that lives until the loop ends, so its tools can
  // be moved out instead of copied.
  for (mcp::Tool& tool : mcpArticleTools(app)) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace gazette
