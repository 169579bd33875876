// Article tools of `gazette mcp`: listing, reading, searching and archiving
// by stable id. Every result carries the article records of
// `gazette ... --json` (docs/json.md); listings never carry bodies.
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "gazette/service.h"
#include "html/html.h"
#include "http/client.h"
#include "mcp_tools.h"
#include "reading/catalog.h"
#include "reading/record.h"
#include "reading/search.h"

namespace gazette {
namespace {

using mcp::Json;

// Used when the caller gives no limit. The input schemas let a caller ask for up to 500 in one
// call, for listing and searching alike.
constexpr int64_t kDefaultListLimit = 50;
constexpr int64_t kDefaultSearchLimit = 20;
// A body longer than this many characters is cut unless the caller asks for
// more (or for everything with 0): a model pays for every token.
constexpr int64_t kDefaultMaxChars = 20000;
// What fetching one page may take, all told.
constexpr std::chrono::seconds kFetchBudget{50};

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
// These are the same ten names as in kRecordProperties, and the two lists must change together.
// number and read_at are required although they may be null: the key is present either way. Both
// constants are bare fragments without outer braces, so they can be put into a larger object, as
// read_article does.
constexpr char kRecordRequired[] =
    R"json("id", "number", "state", "title", "feed", "category",
           "published_at", "read_at", "url", "path")json";

// Doubled braces are fmt's escape for a literal one, so "{{{}}}" becomes the property list inside
// one pair of braces. The result stays a string because listingSchema inserts it into another
// format string before parsing.
std::string recordSchema() {
  return fmt::format(R"json({{"type": "object", "properties": {{{}}},
                              "required": [{}]}})json",
                     kRecordProperties, kRecordRequired);
}

// A listing's output schema: {total, offset, count, articles}.
Json listingSchema() {
  // listingResult builds the value this describes. A field added to one has to be added to the
  // other, and list_articles and search_articles both change with it.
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
  // The two JSON types are unrelated, so the record is written out as text and parsed again. This
  // keeps the records identical to those of the command line, at the price of one parse for each
  // article.
  auto parsed = mcp::ParseMessage(record.Indented());
  if (!parsed) return base::WrapFail("convert record", parsed.error());
  return std::move(parsed->value);
}

// "a1b2c3d4e5 Title (feed, 2024-03-05)" for the text content.
std::string itemLine(const reading::Item& item) {
  // The state is named only when it is not the usual one: an archived article ends in "2024-03-05,
  // archived)", an unread one just in the date. The title is passed through PlainTitle, since this
  // line is for reading and not for parsing.
  return fmt::format(
      "{} {} ({}, {}{})", item.id, html::PlainTitle(item.article.title),
      item.article.feed,
      base::FormatTime(item.article.published_at, "%Y-%m-%d"),
      item.state == reading::State::kArchived ? ", archived" : "");
}

// A page of articles as a listing result.
base::Result<mcp::ToolResult> listingResult(const ArticlePage& page,
                                            std::string_view what) {
  // Made signed to match offset and total, so that the comparison with total below does not mix
  // signed and unsigned.
  const int64_t count = static_cast<int64_t>(page.items.size());
  // The offset of the first article after this page. With a total of 120, offset 50 and 50 items
  // it is 100, and the text ends in "20 more: call again with offset 100."
  const int64_t end = page.offset + count;
  Json articles = Json::array();
  // An offset past the end is not the empty case: with a total of 12 and offset 40 the text says
  // "showing 0 from offset 40", and no hint to go on follows, as 40 is not below 12.
  std::string text =
      page.total == 0
          ? fmt::format("No {}.", what)
          : fmt::format("{} {} (showing {} from offset {}):", page.total, what,
                        count, page.offset);
  for (const reading::Item& item : page.items) {
    // One record that cannot be converted fails the whole listing, so the count and the articles
    // sent never disagree.
    TW_TRY(Json record, toJson(reading::ArticleRecord(item)));
    articles.push_back(std::move(record));
    text += "\n" + itemLine(item);
  }
  if (end < page.total) {
    text += fmt::format("\n{} more: call again with offset {}.",
                        page.total - end, end);
  }
  // total covers the whole selection and count only this page; a caller pages on by adding count
  // to offset until it reaches total.
  return mcp::ToolResult{text, Json{{"total", page.total},
                                    {"offset", page.offset},
                                    {"count", count},
                                    {"articles", std::move(articles)}}};
}

// The id as the catalogue takes it, or an error a model can act on: a
// number names an article only until the next sync or archive.
base::Result<std::string> checkedID(const std::string& id) {
  // What is returned is the id as ParseRef gives it, not the caller's own text, so later steps
  // work with one form.
  const ArticleRef ref = ParseRef(id);
  if (ref.kind == ArticleRef::Kind::kID) return ref.id;
  // A number gets its own message because it is a plausible mistake: the records show numbers next
  // to ids. The message names the tools that give the id, so that the model can repair the call
  // itself.
  if (ref.kind == ArticleRef::Kind::kNumber) {
    return base::Fail(
        fmt::format("\"{}\" is an article number, not an id: numbers shift "
                    "as articles are synced and archived; list_articles, "
                    "search_articles and run_view give each article's id",
                    id),
        base::ErrorKind::kInvalid);
  }
  return base::Fail(
      fmt::format("\"{}\" is not an article id (ten letters and digits, as "
                  "list_articles gives them)",
                  id),
      base::ErrorKind::kInvalid);
}

// --- list_articles ---

mcp::Tool listArticlesTool(const app::Context& app) {
  // Each tool here is built the same way: texts, schemas and hints are fixed now, while the
  // handler runs once per call, much later. The handler keeps only a reference to app, so the
  // context must outlive the tools.
  mcp::Tool tool;
  tool.name = "list_articles";
  tool.title = "List articles";
  tool.description = fmt::format(
      "List articles, newest first (sort: oldest for oldest first): id, "
      "number, state, title, feed, category, dates and URL, never bodies "
      "(use read_article with the id). Unread only by default. Returns at "
      "most `limit` (default {}) from `offset`, with the total.",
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
      "sort": {"enum": ["newest", "oldest"],
               "description": "By publication time: newest first (default) or oldest first"},
      "order": {"enum": ["listing", "newest", "oldest"],
                "description": "Instead of sort: listing is feed by feed, oldest first, as numbered"},
      "limit": {"type": "integer", "minimum": 1, "maximum": 500},
      "offset": {"type": "integer", "minimum": 0}
    },
    "additionalProperties": false
  })json");
  // Shared with search_articles, whose handler ends in listingResult too.
  tool.output_schema = listingSchema();
  // Hints for the client, as the protocol defines them: listing changes nothing and stays within
  // the local articles.
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string state = toolText(args, "state", "unread");
    // Presence is tested, not the value, so even a sort equal to the default conflicts with an
    // order. Ignoring one of them silently would give the caller a sequence it did not ask for.
    if (args.contains("sort") && args.contains("order")) {
      return base::Fail("give sort or order, not both",
                        base::ErrorKind::kInvalid);
    }
    // What is new comes first unless asked otherwise.
    const std::string order = args.contains("order")
                                  ? toolText(args, "order")
                                  : toolText(args, "sort", "newest");
    // The last branch of each chain takes whatever is left: "all" for the state and "listing" for
    // the order. A value added to the schema without a branch here would quietly be treated as one
    // of these. A since_days of 0 stands for not given; the schema starts at 1, so it does not
    // clash with a real request.
    auto page = Service(app).ListArticles(
        {.category = toolText(args, "category"),
         .feed = toolText(args, "feed"),
         .shelf = state == "unread"     ? Shelf::kUnread
                  : state == "archived" ? Shelf::kArchived
                                        : Shelf::kAll,
         .since_days = toolInteger(args, "since_days", 0),
         .order = order == "newest"   ? Order::kNewestFirst
                  : order == "oldest" ? Order::kOldestFirst
                                      : Order::kListing,
         .offset = toolInteger(args, "offset", 0),
         .limit = toolInteger(args, "limit", kDefaultListLimit)});
    if (!page) return base::WrapFail("list articles", page.error());
    // Completes the sentences of listingResult: "unread articles", "archived articles", or plain
    // "articles" when both are listed, as "all articles" would read oddly after a count.
    return listingResult(*page,
                         state == "all" ? "articles" : state + " articles");
  };
  return tool;
}

// --- read_article ---

mcp::Tool readArticleTool(const app::Context& app) {
  // The handler checks its arguments, sets up a transport if one is needed, lets Service::Read do
  // the reading and archiving in one call, and then gives the result twice: as a record for
  // programs and as text for the model.
  mcp::Tool tool;
  tool.name = "read_article";
  tool.title = "Read an article";
  tool.description = fmt::format(
      "Read one article by id, unread or archived: its record and body as "
      "markdown (default), plain text or the stored html. The body is cut on "
      "a word boundary at max_chars characters (default {}; 0 for all) and "
      "says how much was left out; markdown is never cut inside a table row "
      "or a code block: the cut comes before it, and cut_before says so. "
      "mark_read: true archives an unread "
      "article after reading (default false: nothing changes). full: true "
      "fetches the article's link and gives the article found on that page "
      "instead of what the feed carried (the file is not changed; when the "
      "page cannot be fetched or holds no article, an error and nothing is "
      "archived).",
      kDefaultMaxChars);
  // The minimum of 0 for max_chars matters: the handler casts the value to an unsigned size, where
  // a negative number would turn into a huge one.
  tool.input_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "id": {"type": "string", "description": "The article's id"},
      "format": {"enum": ["markdown", "text", "html"]},
      "max_chars": {"type": "integer", "minimum": 0, "maximum": 10000000},
      "mark_read": {"type": "boolean"},
      "full": {"type": "boolean"}
    },
    "required": ["id"],
    "additionalProperties": false
  })json");
  // The fields of the article record sit at the top level beside format and body, not in an object
  // of their own. cut_before is not among the required names, since the handler sets it only for
  // some cuts.
  tool.output_schema =
      Json::parse(fmt::format(R"json({{
    "type": "object",
    "properties": {{
      {},
      "format": {{"enum": ["markdown", "text", "html"]}},
      "body": {{"type": "string"}},
      "omitted_chars": {{"type": "integer"}},
      "cut_before": {{"enum": ["table_row", "code_block"]}}
    }},
    "required": [{}, "format", "body", "omitted_chars"]
  }})json",
                              kRecordProperties, kRecordRequired));
  // Not read-only, because mark_read moves the article to the archive. Nothing is deleted by that,
  // and a second call with the same arguments finds the article archived already.
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", true},
                          {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    // The id and the format are checked first, so a bad argument is answered before config.yaml is
    // read or a page is fetched.
    TW_TRY(std::string id, checkedID(toolText(args, "id")));
    TW_TRY(html::Format format,
           html::ParseFormat(toolText(args, "format", "markdown")));
    const int64_t max_chars = toolInteger(args, "max_chars", kDefaultMaxChars);
    const bool full = args.value("full", false);
    // Made only to fetch: it reads config.yaml.
    std::optional<BudgetTransport> fetch;
    // Declared outside the condition so that it lives until the handler ends, and so through the
    // whole Read call that uses its transport. Without full it stays empty and Read gets a
    // default-constructed transport.
    if (full) fetch.emplace(app, kFetchBudget);
    TW_TRY(ReadResult read,
           Service(app).Read({.ref = id,
                              .format = format,
                              .max_chars = static_cast<std::size_t>(max_chars),
                              .archive = args.value("mark_read", false),
                              .full = full,
                              .transport = fetch ? fetch->Transport()
                                                 : feedsync::Transport()}));
    // Read can succeed in reading and still fail in archiving, and reports the latter separately.
    // With mark_read the caller asked for both, so the whole call becomes an error and the body is
    // not given.
    if (read.archive_error) return std::unexpected(*read.archive_error);
    const reading::Item& item = read.item;
    const html::Body& body = read.body;
    // The record carries the body as already converted and cut by Read, along with the name of the
    // format that was really used, which is markdown if the caller named none.
    TW_TRY(Json record, toJson(reading::ReadRecord(
                            item, html::FormatName(format), body.text)));
    // Set whether or not anything was cut, as the output schema requires it.
    record["omitted_chars"] = body.omitted;
    // Only when the cut was moved back before a block.
    switch (body.cut_before) {
      case html::CutBefore::kNothing:
        break;
      case html::CutBefore::kTableRow:
        record["cut_before"] = "table_row";
        break;
      case html::CutBefore::kCodeBlock:
        record["cut_before"] = "code_block";
        break;
    }
    // Title, then feed, time and link, then the id, an empty line and the body. The id is included
    // so that a model that sees only the text can still archive the article afterwards.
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
  // Unlike list_articles, which hands offset and limit to the service, this handler lets the
  // service return its matches and cuts the page out of them here. Asking for the next page
  // therefore runs the search again.
  mcp::Tool tool;
  tool.name = "search_articles";
  tool.title = "Search articles";
  tool.description = fmt::format(
      "Search titles and bodies for words, ignoring case; an article matches "
      "when every word occurs (a word also matches inside longer words). "
      "Words in double quotes are a phrase: \"open source\" matches those "
      "words side by side. "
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
    // Splitting comes before the search so that a quoted phrase stays together: rust "open source"
    // asks for the word and for the two words side by side, and both must occur.
    query.words = reading::SplitQuery(toolText(args, "query"));
    // Only the exact value "all" adds the archive; a missing scope leaves it out.
    query.include_archive = toolText(args, "scope", "unread") == "all";
    // The category comes first and the feed second. Both are strings, so exchanging them would
    // compile and simply find the wrong articles.
    query.filter = reading::Filter{category, feed};
    auto found = Service(app).Search(query);
    if (!found) return base::WrapFail("search", found.error());
    // found is moved, not copied, as it is not needed afterwards. When nothing matches, the text
    // reads "No matching articles." and the call still succeeds.
    return listingResult(
        PageOf(std::move(*found), toolInteger(args, "offset", 0),
               toolInteger(args, "limit", kDefaultSearchLimit)),
        "matching articles");
  };
  return tool;
}

// --- archive_articles ---

mcp::Tool archiveArticlesTool(const app::Context& app) {
  // One bad id does not stop the others: each is judged separately and gets its own entry in the
  // results, in the order in which the caller gave them.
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
  // The error key is there only for failed ids, hence it is not required. The outcome names must
  // match the strings that the handler writes.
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
  // Repeating the call is harmless to the outcome: an article that is archived by then is reported
  // as already_archived, not as failed.
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", true},
                          {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    // Only ids: a number names an article only until the next change.
    std::vector<std::string> given;
    // given and refused run in parallel with one entry for each value received, while ids holds
    // the accepted ones only. The loop that builds the results depends on this difference.
    std::vector<std::optional<base::Error>> refused;
    std::vector<std::string> ids;
    for (const Json& value : args["ids"]) {
      given.push_back(value.get<std::string>());
      auto id = checkedID(given.back());
      // An empty entry means that the id was accepted. It is recorded before the next line moves
      // the id out of its result.
      refused.push_back(id ? std::nullopt : std::optional(id.error()));
      if (id) ids.push_back(std::move(*id));
    }
    // Failures of single articles are inside the outcomes; an error here means that the call as a
    // whole failed, and then no results are given for any id.
    TW_TRY(const std::vector<ArchiveOutcome> outcomes,
           Service(app).Archive(ids));
    Json results = Json::array();
    int archived = 0, failed = 0;
    std::string lines;
    // Index into outcomes, which has no entries for refused ids. Given A, a number and B, outcomes
    // has two entries: A takes 0, the number takes none, and B, third in the input, takes 1. This
    // needs Archive to return one outcome for each id, in the order passed.
    std::size_t next = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
      const std::string& id = given[i];
      // A copy, since the error of a failed archiving may be put into it below. From then on an id
      // refused here and one that failed in the service are handled alike.
      std::optional<base::Error> error = refused[i];
      std::string outcome = "failed";
      if (!error) {
        const ArchiveOutcome& done = outcomes[next++];
        if (done.kind == ArchiveOutcome::Kind::kArchived) {
          outcome = "archived";
        } else if (done.kind == ArchiveOutcome::Kind::kAlreadyArchived) {
          outcome = "already_archived";
        } else {
          error = done.error;
        }
      }
      if (!error) {
        // An article that was archived before counts in neither total, so the two numbers can add
        // up to less than the number of results.
        if (outcome == "archived") ++archived;
        results.push_back(Json{{"id", id}, {"outcome", outcome}});
        lines += fmt::format("\n{}: {}", id, outcome);
      } else {
        ++failed;
        results.push_back(Json{
            {"id", id}, {"outcome", "failed"}, {"error", error->message()}});
        lines += fmt::format("\n{}: failed: {}", id, *error);
      }
    }
    // The totals come first and one line for each id follows, each starting with its own newline,
    // so no separator is left over at the end.
    return mcp::ToolResult{
        fmt::format("{} archived, {} failed.", archived, failed) + lines,
        Json{{"results", std::move(results)},
             {"archived", archived},
             {"failed", failed}}};
  };
  return tool;
}

// --- unarchive_articles ---

mcp::Tool unarchiveArticlesTool(const app::Context& app) {
  // The counterpart of archive_articles. Here the service's outcomes alone make up the answer, so
  // there is no second list of refused ids to merge with them.
  mcp::Tool tool;
  tool.name = "unarchive_articles";
  tool.title = "Mark articles unread";
  tool.description =
      "Move archived articles back to the unread articles, by id (ids do not "
      "change). Reports each id: unarchived (with its number), already "
      "unread, or why not.";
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
          "outcome": {"enum": ["unarchived", "already_unread", "failed"]},
          "number": {"type": "integer"},
          "error": {"type": "string"}
        },
        "required": ["id", "outcome"]}},
      "unarchived": {"type": "integer"},
      "failed": {"type": "integer"}
    },
    "required": ["results", "unarchived", "failed"]
  })json");
  tool.annotations = Json{{"readOnlyHint", false},
                          {"destructiveHint", false},
                          {"idempotentHint", true},
                          {"openWorldHint", false}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    // The values are passed on as given. Each outcome carries its own id, so the results need no
    // index to be matched with the input.
    std::vector<std::string> ids;
    for (const Json& value : args["ids"])
      ids.push_back(value.get<std::string>());
    TW_TRY(const std::vector<RestoreOutcome> outcomes,
           Service(app).Unarchive(ids));
    Json results = Json::array();
    int restored = 0, failed = 0;
    std::string lines;
    // Each kind adds one entry to results and one line to the text; a new kind needs a case here,
    // or its id would be missing from the answer without a word.
    for (const RestoreOutcome& outcome : outcomes) {
      switch (outcome.kind) {
        case RestoreOutcome::Kind::kRestored:
          // The number is included because the article has one among the unread articles again. It
          // holds only until the list changes, so the id remains the way to refer to it.
          ++restored;
          results.push_back(Json{{"id", outcome.id},
                                 {"outcome", "unarchived"},
                                 {"number", outcome.item.number}});
          lines += fmt::format("\n{}: unarchived as number {}", outcome.id,
                               outcome.item.number);
          break;
        case RestoreOutcome::Kind::kAlreadyUnread:
          // Counted neither as unarchived nor as failed: the article is where the caller wants it,
          // but this call did not move it. Its number is given all the same.
          results.push_back(Json{{"id", outcome.id},
                                 {"outcome", "already_unread"},
                                 {"number", outcome.item.number}});
          lines += fmt::format("\n{}: already unread", outcome.id);
          break;
        case RestoreOutcome::Kind::kFailed:
          ++failed;
          results.push_back(Json{{"id", outcome.id},
                                 {"outcome", "failed"},
                                 {"error", outcome.error.message()}});
          lines += fmt::format("\n{}: failed: {}", outcome.id, outcome.error);
          break;
      }
    }
    return mcp::ToolResult{
        fmt::format("{} unarchived, {} failed.", restored, failed) + lines,
        Json{{"results", std::move(results)},
             {"unarchived", restored},
             {"failed", failed}}};
  };
  return tool;
}

// --- extract_page ---

mcp::Tool extractPageTool(const app::Context& app) {
  // Works on an address instead of a stored article, so the result has no id, number or state, and
  // nothing in it can be passed to the archive tools.
  mcp::Tool tool;
  tool.name = "extract_page";
  tool.title = "Read a web page's article";
  tool.description = fmt::format(
      "Fetch a web page (http or https) and give its article alone, without "
      "navigation, ads, share bars, related links or comments: as markdown "
      "(default), plain text or html, with the title, byline, date, site "
      "and language the page states. The body is cut on a word boundary at "
      "max_chars characters (default {}; 0 for all) and says how much was "
      "left out. A page without an article is an error.",
      kDefaultMaxChars);
  tool.input_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "url": {"type": "string", "description": "The page's http or https address"},
      "format": {"enum": ["markdown", "text", "html"]},
      "max_chars": {"type": "integer", "minimum": 0, "maximum": 10000000}
    },
    "required": ["url"],
    "additionalProperties": false
  })json");
  tool.output_schema = Json::parse(R"json({
    "type": "object",
    "properties": {
      "url": {"type": "string"}, "title": {"type": "string"},
      "byline": {"type": "string"}, "published": {"type": "string"},
      "site": {"type": "string"}, "lang": {"type": "string"},
      "format": {"enum": ["markdown", "text", "html"]},
      "body": {"type": "string"}, "length": {"type": "integer"},
      "omitted_chars": {"type": "integer"}
    },
    "required": ["url", "title", "byline", "published", "site", "lang",
                 "format", "body", "length", "omitted_chars"]
  })json");
  // Read-only for the stored articles, but open to the outside world: the caller may name a page
  // on any host.
  tool.annotations = Json{{"readOnlyHint", true}, {"openWorldHint", true}};
  tool.handler = [&app](const Json& args) -> base::Result<mcp::ToolResult> {
    const std::string url = toolText(args, "url");
    // The address rule of add_feed: a model's typo fails at once.
    auto parsed = http::ParseUrl(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
        parsed->host.empty()) {
      return base::Fail(
          fmt::format("url must be an absolute http or https URL, not \"{}\"",
                      http::RedactUrl(url)),
          base::ErrorKind::kInvalid);
    }
    // Checked before the transport is made, so an unknown format does not cost a fetch.
    TW_TRY(html::Format format,
           html::ParseFormat(toolText(args, "format", "markdown")));
    const int64_t max_chars = toolInteger(args, "max_chars", kDefaultMaxChars);
    // A local that lasts until the handler ends, so the transport taken from it can be used
    // throughout ExtractPage. It is always made here, as this tool cannot answer without fetching,
    // while read_article makes one only for full.
    const BudgetTransport transport(app, kFetchBudget);
    TW_TRY(PageResult page,
           Service(app).ExtractPage(
               {.url = url,
                .format = format,
                .max_chars = static_cast<std::size_t>(max_chars),
                .transport = transport.Transport()}));
    const extract::Article& article = page.article;
    // The address is the one the article reports, not the one the caller typed. length describes
    // the article itself, while body may have been cut to max_chars; omitted_chars tells the
    // caller that it was.
    Json record{{"url", article.url},
                {"title", article.title},
                {"byline", article.byline},
                {"published", article.published},
                {"site", article.site},
                {"lang", article.lang},
                {"format", html::FormatName(format)},
                {"body", page.body.text},
                {"length", article.length},
                {"omitted_chars", page.body.omitted}};
    // The same cut body as in the record, under the title and address, so that a client showing
    // only text still names its source.
    std::string text = fmt::format("# {}\n{}\n\n{}", article.title, article.url,
                                   page.body.text);
    return mcp::ToolResult{std::move(text), std::move(record)};
  };
  return tool;
}

}  // namespace

// The only way to these tools from outside, as the functions that build them are local to this
// namespace. A new tool has to be added to this list to be offered at all. Every handler in it
// refers to app, which must live as long as the returned tools do.
std::vector<mcp::Tool> mcpArticleTools(const app::Context& app) {
  return {listArticlesTool(app),      readArticleTool(app),
          searchArticlesTool(app),    archiveArticlesTool(app),
          unarchiveArticlesTool(app), extractPageTool(app)};
}

}  // namespace gazette
