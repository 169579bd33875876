// Article tools of `gazette mcp`: listing, reading, searching and archiving
// by stable id. Every result carries the article records of
// `gazette ... --json` (docs/json.md); listings never carry bodies.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/time.h"
#include "fsstore/store.h"
#include "html/html.h"
#include "mcp_tools.h"
#include "reading/catalog.h"
#include "reading/id.h"
#include "reading/record.h"
#include "reading/search.h"

namespace gazette {
namespace {

using mcp::Json;

constexpr int64_t kDefaultListLimit = 50;
constexpr int64_t kDefaultSearchLimit = 20;
// A body longer than this many characters is cut unless the caller asks for
// more (or for everything with 0): a model pays for every token.
constexpr int64_t kDefaultMaxChars = 20000;

// The article record of docs/json.md, as a JSON Schema.
constexpr char kRecordProperties[] = R"json(
  "id": {"type": "string"},
  "number": {"type": ["integer", "null"]},
  "state": {"enum": ["unread", "archived"]},
  "title": {"type": "string"},
  "feed": {"type": "string"},
  "category": {"type": "string"},
  "published_at": {"type": "string"},
  "read_at": {"type": ["string", "null"]},
  "url": {"type": "string"},
  "path": {"type": "string"})json";
constexpr char kRecordRequired[] =
    R"json("id", "number", "state", "title", "feed", "category",
           "published_at", "read_at", "url", "path")json";

std::string recordSchema() {
  return fmt::format(R"json({{"type": "object", "properties": {{{}}},
                              "required": [{}]}})json",
                     kRecordProperties, kRecordRequired);
}

// A listing's output schema: {total, offset, count, articles}.
Json listingSchema() {
  return Json::parse(fmt::format(R"json({{
    "type": "object",
    "properties": {{
      "total": {{"type": "integer"}},
      "offset": {{"type": "integer"}},
      "count": {{"type": "integer"}},
      "articles": {{"type": "array", "items": {}}}
    }},
    "required": ["total", "offset", "count", "articles"]
  }})json",
                                 recordSchema()));
}

// A record of the project's JSON writer as a protocol value.
base::Result<Json> toJson(const output::Json& record) {
  auto parsed = mcp::ParseMessage(record.Indented());
  if (!parsed) return base::WrapFail("convert record", parsed.error());
  return std::move(parsed->value);
}

// "a1b2c3d4e5 Title (feed, 2024-03-05)" for the text content.
std::string itemLine(const reading::Item& item) {
  return fmt::format(
      "{} {} ({}, {}{})", item.id, html::PlainTitle(item.article.title),
      item.article.feed,
      base::FormatTime(item.article.published_at, "%Y-%m-%d"),
      item.state == reading::State::kArchived ? ", archived" : "");
}

// The page [offset, offset + limit) of `items` as a listing result.
base::Result<mcp::ToolResult> listingResult(
    const std::vector<reading::Item>& items, int64_t offset, int64_t limit,
    std::string_view what) {
  const auto total = static_cast<int64_t>(items.size());
  const int64_t begin = std::min(offset, total);
  const int64_t end = std::min(total, begin + limit);
  Json articles = Json::array();
  std::string text =
      total == 0 ? fmt::format("No {}.", what)
                 : fmt::format("{} {} (showing {} from offset {}):", total,
                               what, end - begin, begin);
  for (int64_t i = begin; i < end; ++i) {
    TW_TRY(Json record, toJson(reading::ArticleRecord(items[i])));
    articles.push_back(std::move(record));
    text += "\n" + itemLine(items[i]);
  }
  if (end < total) {
    text +=
        fmt::format("\n{} more: call again with offset {}.", total - end, end);
  }
  return mcp::ToolResult{text, Json{{"total", total},
                                    {"offset", begin},
                                    {"count", end - begin},
                                    {"articles", std::move(articles)}}};
}

// The id as the catalogue takes it, or an error a model can act on.
base::Result<std::string> checkedID(const std::string& id) {
  if (!reading::IsArticleID(id)) {
    return base::Fail(
        fmt::format("\"{}\" is not an article id (ten letters and digits, as "
                    "list_articles gives them)",
                    id),
        base::ErrorKind::kInvalid);
  }
  return reading::NormalizeID(id);
}

// Archives an unread item and updates its handles to the archive.
base::Status archive(const fsstore::Store& store, reading::Item& item) {
  const std::string dir =
      store.GetArchiveDir(item.article.category, item.article.feed);
  TW_TRY_STATUS(store.ArchiveArticle(item.article));
  item.state = reading::State::kArchived;
  item.number = 0;
  item.path = base::JoinPath({dir, item.article.file_name});
  return {};
}

// --- list_articles ---

mcp::Tool listArticlesTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "list_articles";
  tool.title = "List articles";
  tool.description = fmt::format(
      "List articles, oldest first within each feed: id, number, state, "
      "title, feed, category, dates and URL, never bodies (use read_article "
      "with the id). Unread only by default. Returns at most `limit` "
      "(default {}) from `offset`, with the total.",
      kDefaultListLimit);
  tool.input_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "feed": {"type": "string", "description": "Only this feed (its name)"},
      "category": {"type": "string", "description": "Only this category"},
      "since_days": {"type": "integer", "minimum": 1, "maximum": 36500,
                     "description": "Only articles published in the last N days"},
      "state": {"enum": ["unread", "archived", "all"],
                "description": "Which articles; default unread"},
      "limit": {"type": "integer", "minimum": 1, "maximum": 500},
      "offset": {"type": "integer", "minimum": 0}
    },
    "additionalProperties": false
  })json");
  tool.output_schema = listingSchema();
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string feed = toolText(args, "feed");
    const std::string category = toolText(args, "category");
    const std::string state = toolText(args, "state", "unread");
    const int64_t since_days = toolInteger(args, "since_days", 0);
    TW_TRY(fsstore::Store store, toolStore(app));
    const reading::Filter filter{category, feed};
    auto listed = state == "unread" ? reading::ListUnread(store, filter)
                                    : reading::ListAll(store, filter);
    if (!listed) return base::WrapFail("list articles", listed.error());
    std::vector<reading::Item> items;
    const base::Time cutoff =
        base::AddLocalDays(app.clock().Now(), -static_cast<int>(since_days));
    for (reading::Item& item : *listed) {
      if (state == "archived" && item.state != reading::State::kArchived) {
        continue;
      }
      if (since_days > 0 && item.article.published_at.Before(cutoff)) {
        continue;
      }
      items.push_back(std::move(item));
    }
    return listingResult(items, toolInteger(args, "offset", 0),
                         toolInteger(args, "limit", kDefaultListLimit),
                         state == "all" ? "articles" : state + " articles");
  };
  return tool;
}

// --- read_article ---

mcp::Tool readArticleTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "read_article";
  tool.title = "Read an article";
  tool.description = fmt::format(
      "Read one article by id, unread or archived: its record and body as "
      "markdown (default), plain text or the stored html. The body is cut on "
      "a word boundary at max_chars characters (default {}; 0 for all) and "
      "says how much was left out. mark_read: true archives an unread "
      "article after reading (default false: nothing changes).",
      kDefaultMaxChars);
  tool.input_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "id": {"type": "string", "description": "The article's id"},
      "format": {"enum": ["markdown", "text", "html"]},
      "max_chars": {"type": "integer", "minimum": 0, "maximum": 10000000},
      "mark_read": {"type": "boolean"}
    },
    "required": ["id"],
    "additionalProperties": false
  })json");
  tool.output_schema =
      Json::parse(fmt::format(R"json({{
    "type": "object",
    "properties": {{
      {},
      "format": {{"enum": ["markdown", "text", "html"]}},
      "body": {{"type": "string"}},
      "omitted_chars": {{"type": "integer"}}
    }},
    "required": [{}, "format", "body", "omitted_chars"]
  }})json",
                              kRecordProperties, kRecordRequired));
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", true},
                          {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    TW_TRY(std::string id, checkedID(toolText(args, "id")));
    TW_TRY(html::Format format,
           html::ParseFormat(toolText(args, "format", "markdown")));
    const int64_t max_chars = toolInteger(args, "max_chars", kDefaultMaxChars);
    TW_TRY(fsstore::Store store, toolStore(app));
    TW_TRY(reading::Item item, reading::Find(store, id));
    TW_TRY(const html::Body body,
           html::RenderBody(item.article.content, format, item.article.url,
                            static_cast<std::size_t>(max_chars)));
    if (args.value("mark_read", false) &&
        item.state == reading::State::kUnread) {
      auto archived = archive(store, item);
      if (!archived) return base::WrapFail("mark read", archived.error());
    }
    TW_TRY(Json record, toJson(reading::ReadRecord(
                            item, html::FormatName(format), body.text)));
    record["omitted_chars"] = body.omitted;
    std::string text = fmt::format(
        "# {}\n{} | {} | {}\n{}\n\n{}", html::PlainTitle(item.article.title),
        item.article.feed, base::FormatRFC3339(item.article.published_at),
        item.article.url, item.id, body.text);
    return mcp::ToolResult{std::move(text), std::move(record)};
  };
  return tool;
}

// --- search_articles ---

mcp::Tool searchArticlesTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "search_articles";
  tool.title = "Search articles";
  tool.description = fmt::format(
      "Search titles and bodies for words, ignoring case; an article matches "
      "when every word occurs (a word also matches inside longer words). "
      "scope: unread (default) or all, which adds the archive. Returns "
      "records without bodies, at most `limit` (default {}).",
      kDefaultSearchLimit);
  tool.input_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "query": {"type": "string", "minLength": 1, "maxLength": 1000},
      "scope": {"enum": ["unread", "all"]},
      "feed": {"type": "string"},
      "category": {"type": "string"},
      "limit": {"type": "integer", "minimum": 1, "maximum": 500},
      "offset": {"type": "integer", "minimum": 0}
    },
    "required": ["query"],
    "additionalProperties": false
  })json");
  tool.output_schema = listingSchema();
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string feed = toolText(args, "feed");
    const std::string category = toolText(args, "category");
    reading::Query query;
    const std::string text = toolText(args, "query");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of(" \t\n\r", start);
      if (end == std::string::npos) end = text.size();
      if (end > start) query.words.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    query.include_archive = toolText(args, "scope", "unread") == "all";
    query.filter = reading::Filter{category, feed};
    TW_TRY(fsstore::Store store, toolStore(app));
    auto found = reading::Search(store, query);
    if (!found) return base::WrapFail("search", found.error());
    return listingResult(*found, toolInteger(args, "offset", 0),
                         toolInteger(args, "limit", kDefaultSearchLimit),
                         "matching articles");
  };
  return tool;
}

// --- archive_articles ---

mcp::Tool archiveArticlesTool(const app::Context& app) {
  mcp::Tool tool;
  tool.name = "archive_articles";
  tool.title = "Archive articles";
  tool.description =
      "Mark articles as read by moving them to the archive, by id. Ids stay "
      "valid after archiving. Reports each id: archived, already archived, "
      "or why it could not be archived.";
  tool.input_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "ids": {"type": "array", "items": {"type": "string"},
              "minItems": 1, "maxItems": 1000}
    },
    "required": ["ids"],
    "additionalProperties": false
  })json");
  tool.output_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "results": {"type": "array", "items": {
        "type": "object",
        "properties": {
          "id": {"type": "string"},
          "outcome": {"enum": ["archived", "already_archived", "failed"]},
          "error": {"type": "string"}
        },
        "required": ["id", "outcome"]}},
      "archived": {"type": "integer"},
      "failed": {"type": "integer"}
    },
    "required": ["results", "archived", "failed"]
  })json");
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", true},
                          {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    TW_TRY(fsstore::Store store, toolStore(app));
    Json results = Json::array();
    int archived = 0, failed = 0;
    std::string lines;
    for (const Json& given : args["ids"]) {
      const std::string id = given.get<std::string>();
      auto outcome = [&]() -> base::Result<std::string> {
        TW_TRY(std::string canonical, checkedID(id));
        TW_TRY(reading::Item item, reading::Find(store, canonical));
        if (item.state == reading::State::kArchived) {
          return std::string("already_archived");
        }
        TW_TRY_STATUS(archive(store, item));
        return std::string("archived");
      }();
      if (outcome) {
        if (*outcome == "archived") ++archived;
        results.push_back(Json{{"id", id}, {"outcome", *outcome}});
        lines += fmt::format("\n{}: {}", id, *outcome);
      } else {
        ++failed;
        results.push_back(Json{{"id", id},
                               {"outcome", "failed"},
                               {"error", outcome.error().message()}});
        lines += fmt::format("\n{}: failed: {}", id, outcome.error());
      }
    }
    return mcp::ToolResult{
        fmt::format("{} archived, {} failed.", archived, failed) + lines,
        Json{{"results", std::move(results)},
             {"archived", archived},
             {"failed", failed}}};
  };
  return tool;
}

}  // namespace

std::vector<mcp::Tool> mcpArticleTools(const app::Context& app) {
  return {listArticlesTool(app), readArticleTool(app), searchArticlesTool(app),
          archiveArticlesTool(app)};
}

}  // namespace gazette
