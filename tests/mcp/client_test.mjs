// Drives `gazette mcp` with the official MCP TypeScript SDK client: the
// handshake, the tool list, and every tool against a temporary store and a
// feed server on 127.0.0.1, each result checked against the tool's declared
// output schema.
//
//   node client_test.mjs <path to gazette>
//
// With TW_E2E_WINE set (scripts/windows-test.sh), <path to gazette> is the
// Windows program and runs under that Wine, in the caller's Wine session.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

let Client, StdioClientTransport, AjvJsonSchemaValidator;
try {
  ({ Client } = await import("@modelcontextprotocol/sdk/client/index.js"));
  ({ StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js"));
  ({ AjvJsonSchemaValidator } = await import("@modelcontextprotocol/sdk/validation/ajv"));
} catch (e) {
  console.error(`the MCP SDK is not installed in tests/mcp (run scripts/setup.sh): ${e.message}`);
  process.exit(1);
}

const gazette = process.argv[2];
assert.ok(gazette, "usage: node client_test.mjs <path to gazette>");

// Three entries of the last days (half a day, a day and a half, two and a
// half days old), so a seven-day view selects them all.
function rss() {
  const day = 24 * 3600 * 1000;
  const items = [1, 2, 3].map((n) => `
    <item><title>Story ${n} &amp; more</title>
      <link>http://127.0.0.1/story-${n}</link>
      <pubDate>${new Date(Date.now() - (n - 0.5) * day).toUTCString()}</pubDate>
      <description>&lt;h2&gt;Part ${n}&lt;/h2&gt;&lt;p&gt;Body ${n} with &lt;a href="/more"&gt;a link&lt;/a&gt; and some more words to cut.&lt;/p&gt;</description></item>`);
  return `<?xml version="1.0"?><rss version="2.0"><channel><title>Good</title>${items.join("")}</channel></rss>`;
}

const server = http.createServer((req, res) => {
  if (req.url === "/good.xml") {
    res.writeHead(200, { "Content-Type": "application/rss+xml" });
    res.end(rss());
  } else if (req.url === "/article") {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(`<html><head><title>The quay reopens</title></head><body>
      <nav><a href="/">Home</a></nav><div class="article-body">
      <p>The quay reopened on Monday after a month of repairs, and the cafe by
      the lifeboat station was the first to open its doors, with tea.</p>
      <p>Boats may moor again at the western berths, the harbour master said,
      although the steps stay closed until June.</p></div>
      <footer>(c) Harbour Notes</footer></body></html>`);
  } else {
    res.writeHead(404);
    res.end("not found");
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const home = fs.mkdtempSync(path.join(os.tmpdir(), "tw-mcp-"));
fs.mkdirSync(path.join(home, ".config/tidewell"), { recursive: true });
fs.writeFileSync(path.join(home, ".config/tidewell/views.yaml"), `views:
  recent:
    name: Recent tech
    description: The last week of tech
    categories: [tech]
    days: 7
    limit: 10
`);

const wine = process.env.TW_E2E_WINE;
const env = { HOME: home, PATH: process.env.PATH ?? "/usr/bin:/bin", TZ: "UTC" };
if (wine) {
  // Where a Windows program finds its home folder; Wine's own settings.
  env.USERPROFILE = home;
  for (const name of ["WINEPREFIX", "WINEDEBUG", "WINEARCH", "WINEDLLOVERRIDES", "LC_ALL"]) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
}
const transport = new StdioClientTransport({
  command: wine ?? gazette,
  args: wine ? [gazette, "mcp"] : ["mcp"],
  env,
  stderr: "pipe",
});
let stderr = "";
transport.stderr?.on("data", (chunk) => { stderr += chunk; });
const client = new Client({ name: "tidewell-e2e", version: "1.0.0" });
const transportErrors = [];
client.onerror = (e) => transportErrors.push(e);

const validator = new AjvJsonSchemaValidator();
let tools = new Map();
let failures = 0;

async function step(name, body) {
  try {
    await body();
    console.log(`ok - ${name}`);
  } catch (e) {
    failures++;
    console.log(`not ok - ${name}\n  ${String(e.stack ?? e).replace(/\n/g, "\n  ")}`);
  }
}

// Calls a tool; a result that is not an error must carry text content and
// structured content that fits the declared output schema.
async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content[0].type, "text");
  assert.equal(typeof result.content[0].text, "string");
  if (!result.isError) {
    const check = validator.getValidator(tools.get(name).outputSchema)(result.structuredContent);
    assert.ok(check.valid, `${name}: ${check.errorMessage}`);
  }
  return result;
}

try {
  await client.connect(transport);

  await step("initialize names the server and its tools capability", async () => {
    assert.equal(client.getServerVersion().name, "gazette");
    assert.deepEqual(client.getServerCapabilities().tools, { listChanged: false });
    assert.match(client.getInstructions(), /feed/);
    await client.ping();
  });

  await step("tools/list declares every tool with input and output schemas", async () => {
    const listed = (await client.listTools()).tools;
    tools = new Map(listed.map((t) => [t.name, t]));
    assert.deepEqual([...tools.keys()].sort(), [
      "add_feed", "archive_articles", "extract_page", "list_articles", "list_feeds",
      "list_views", "read_article", "remove_feed", "run_view", "search_articles",
      "sync", "unarchive_articles",
    ]);
    for (const t of listed) {
      assert.equal(t.inputSchema.type, "object", t.name);
      assert.equal(t.outputSchema.type, "object", t.name);
      assert.ok(t.description.length > 20, t.name);
    }
  });

  await step("list_feeds on an empty store", async () => {
    const r = await call("list_feeds");
    assert.deepEqual(r.structuredContent, { count: 0, feeds: [] });
  });

  await step("add_feed subscribes, and refuses a URL already subscribed", async () => {
    let r = await call("add_feed", { name: "good", url: `${base}/good.xml`, category: "tech", tags: ["t1"] });
    assert.deepEqual(r.structuredContent.added,
                     { name: "good", url: `${base}/good.xml`, category: "tech", tags: ["t1"] });
    r = await call("add_feed", { name: "gone", url: `${base}/gone.xml` });
    assert.equal(r.structuredContent.added.category, "default");
    r = await call("add_feed", { name: "again", url: `${base}/good.xml` });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "feed already exists: again");
    r = await call("list_feeds");
    assert.deepEqual(r.structuredContent.feeds.map((f) => f.name), ["good", "gone"]);
  });

  await step("bad arguments are error results a model can act on", async () => {
    let r = await call("add_feed", { name: "x" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "invalid arguments: arguments.url: is required");
    r = await call("add_feed", { name: "x", url: "file:///etc/passwd" });
    assert.equal(r.isError, true);
    assert.match(r.content[0].text, /^url must be an absolute http or https URL/);
    r = await call("sync", { timeout_seconds: "soon" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text,
                 "invalid arguments: arguments.timeout_seconds: must be of type integer, not string");
  });

  await step("an unknown tool is a protocol error", async () => {
    await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }),
                         (e) => e.code === -32602 && /Unknown tool: no_such_tool/.test(e.message));
  });

  await step("sync reaches local addresses only where config.yaml allows them", async () => {
    const r = await call("sync");
    for (const feed of r.structuredContent.feeds) {
      assert.equal(feed.ok, false, feed.name);
      assert.match(feed.error, /could not reach the server$/);
    }
    assert.equal(r.structuredContent.succeeded, 0);
    // The call above wrote the default settings; the feeds' host joins them.
    fs.appendFileSync(path.join(home, ".config/tidewell/config.yaml"),
                      "mcp:\n  allow_hosts:\n    - 127.0.0.1\n");
  });

  await step("sync reports per-feed counts and errors", async () => {
    let r = await call("sync");
    const byName = Object.fromEntries(r.structuredContent.feeds.map((f) => [f.name, f]));
    assert.deepEqual(byName.good, { name: "good", ok: true, entries: 3, new: 3 });
    assert.equal(byName.gone.ok, false);
    assert.match(byName.gone.error, /404/);
    assert.equal(r.structuredContent.succeeded, 1);
    assert.equal(r.structuredContent.failed, 1);
    assert.equal(r.structuredContent.new, 3);
    assert.equal(r.structuredContent.entries, 3);
    r = await call("sync", { feed: "good" });
    assert.deepEqual(r.structuredContent.feeds, [{ name: "good", ok: true, entries: 3, new: 0 }]);
    assert.equal(r.structuredContent.new, 0);
    r = await call("sync", { feed: "nope" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "feed not found: nope; list_feeds shows the names");
  });

  await step("list_views and run_view", async () => {
    let r = await call("list_views");
    assert.deepEqual(r.structuredContent.views.map((v) => v.key), ["recent"]);
    r = await call("run_view", { name: "recent" });
    assert.equal(r.structuredContent.count, 3);
    assert.deepEqual(r.structuredContent.articles.map((a) => a.title).sort(),
                     ["Story 1 & more", "Story 2 & more", "Story 3 & more"]);
    r = await call("run_view", { name: "nope" });
    assert.equal(r.isError, true);
  });

  let ids = [];
  await step("list_articles pages, filters and never carries bodies", async () => {
    let r = await call("list_articles", { order: "listing" });
    assert.equal(r.structuredContent.total, 3);
    assert.deepEqual(r.structuredContent.articles.map((a) => a.number), [1, 2, 3]);
    assert.ok(r.structuredContent.articles.every((a) => a.state === "unread" && !("body" in a)));
    ids = r.structuredContent.articles.map((a) => a.id);
    assert.equal(new Set(ids).size, 3);
    // Newest first unless asked otherwise.
    r = await call("list_articles");
    assert.deepEqual(r.structuredContent.articles.map((a) => a.id), [...ids].reverse());
    r = await call("list_articles", { sort: "oldest" });
    assert.deepEqual(r.structuredContent.articles.map((a) => a.id), ids);
    r = await call("list_articles", { sort: "oldest", order: "listing" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "give sort or order, not both");
    r = await call("list_articles", { sort: "listing" });
    assert.equal(r.isError, true);
    r = await call("list_articles", { feed: "good", sort: "oldest", limit: 2, offset: 1 });
    assert.deepEqual([r.structuredContent.total, r.structuredContent.offset, r.structuredContent.count],
                     [3, 1, 2]);
    assert.deepEqual(r.structuredContent.articles.map((a) => a.id), ids.slice(1));
    // A view names the same articles by the same ids and numbers.
    r = await call("run_view", { name: "recent" });
    assert.deepEqual(r.structuredContent.articles.map((a) => [a.id, a.number]),
                     ids.map((id, i) => [id, i + 1]));
    r = await call("list_articles", { since_days: 2 });
    assert.equal(r.structuredContent.total, 2);
    r = await call("list_articles", { category: "misc" });
    assert.equal(r.structuredContent.total, 0);
  });

  // The oldest article (2.5 days) is listed first.
  const story = (id) => ids.indexOf(id) >= 0 ? `Story ${3 - ids.indexOf(id)} & more` : "";
  await step("read_article in each format, cut, and marking read", async () => {
    let r = await call("read_article", { id: ids[0] });
    assert.equal(r.structuredContent.title, story(ids[0]));
    assert.equal(r.structuredContent.format, "markdown");
    assert.match(r.structuredContent.body, /^## Part 3\n\nBody 3 with \[a link\]\(http:\/\/127\.0\.0\.1\/more\)/);
    assert.equal(r.structuredContent.state, "unread");
    r = await call("read_article", { id: ids[0], format: "html" });
    assert.match(r.structuredContent.body, /^<h2>Part 3<\/h2>/);
    r = await call("read_article", { id: ids[0].toUpperCase(), format: "text", max_chars: 20 });
    assert.ok(r.structuredContent.omitted_chars > 0);
    assert.match(r.structuredContent.body, /^Part 3\n\nBody 3/);
    r = await call("read_article", { id: ids[0], mark_read: true });
    assert.equal(r.structuredContent.state, "archived");
    assert.equal(r.structuredContent.number, null);
    r = await call("read_article", { id: ids[0] });
    assert.equal(r.structuredContent.state, "archived");
    r = await call("list_articles", { sort: "oldest" });
    assert.deepEqual(r.structuredContent.articles.map((a) => a.id), ids.slice(1));
    // A view names the same articles by the same ids and numbers.
    r = await call("run_view", { name: "recent" });
    assert.deepEqual(r.structuredContent.articles.map((a) => [a.id, a.number]),
                     ids.slice(1).map((id, i) => [id, i + 1]));
    r = await call("list_articles", { state: "archived" });
    assert.deepEqual(r.structuredContent.articles.map((a) => a.id), [ids[0]]);
  });

  await step("read_article refuses ids that are malformed or match nothing", async () => {
    let r = await call("read_article", { id: "12" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text,
                 "\"12\" is an article number, not an id: numbers shift as articles are synced " +
                 "and archived; list_articles, search_articles and run_view give each article's id");
    r = await call("read_article", { id: "not an id" });
    assert.equal(r.isError, true);
    assert.match(r.content[0].text, /is not an article id/);
    r = await call("read_article", { id: "zzzzzzzzzz" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "no article with id zzzzzzzzzz");
  });

  await step("extract_page gives a page's article and refuses other addresses", async () => {
    let r = await call("extract_page", { url: `${base}/article`, format: "text" });
    assert.equal(r.structuredContent.title, "The quay reopens");
    assert.match(r.structuredContent.body, /^The quay reopened on Monday after a month of repairs/);
    assert.doesNotMatch(r.structuredContent.body, /Home|Harbour Notes/);
    assert.equal(r.structuredContent.omitted_chars, 0);
    r = await call("extract_page", { url: "file:///etc/passwd" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text,
                 "url must be an absolute http or https URL, not \"file:///etc/passwd\"");
    r = await call("extract_page", { url: `${base}/missing` });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "fetch page: http error: 404 Not Found");
  });

  await step("search_articles finds every word, in the archive too when asked", async () => {
    let r = await call("search_articles", { query: "BODY 3" });
    assert.equal(r.structuredContent.total, 0);
    r = await call("search_articles", { query: "BODY 3", scope: "all" });
    assert.deepEqual(r.structuredContent.articles.map((a) => a.id), [ids[0]]);
    r = await call("search_articles", { query: "story more" });
    assert.equal(r.structuredContent.total, 2);
    // A quoted phrase: its words side by side, in that order.
    r = await call("search_articles", { query: '"& more" story' });
    assert.equal(r.structuredContent.total, 2);
    r = await call("search_articles", { query: '"more story"' });
    assert.equal(r.structuredContent.total, 0);
    r = await call("search_articles", { query: "   " });
    assert.equal(r.isError, true);
  });

  await step("archive_articles reports each id", async () => {
    const r = await call("archive_articles", { ids: [ids[1], ids[0], "zzzzzzzzzz", "nope"] });
    assert.deepEqual(r.structuredContent.results.map((x) => x.outcome),
                     ["archived", "already_archived", "failed", "failed"]);
    assert.equal(r.structuredContent.archived, 1);
    assert.equal(r.structuredContent.failed, 2);
  });

  await step("unarchive_articles brings an article back under its id", async () => {
    let r = await call("unarchive_articles", { ids: [ids[0], ids[2], "3"] });
    assert.deepEqual(r.structuredContent.results.map((x) => x.outcome),
                     ["unarchived", "already_unread", "failed"]);
    assert.equal(r.structuredContent.results[0].number, 1);
    r = await call("list_articles", { sort: "oldest" });
    assert.deepEqual(r.structuredContent.articles.map((a) => a.id), [ids[0], ids[2]]);
    r = await call("archive_articles", { ids: [ids[0]] });
    assert.equal(r.structuredContent.archived, 1);
  });

  await step("an article deleted meanwhile is an error result", async () => {
    let r = await call("read_article", { id: ids[2] });
    fs.rmSync(r.structuredContent.path);
    r = await call("read_article", { id: ids[2] });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, `no article with id ${ids[2]}`);
    r = await call("archive_articles", { ids: [ids[2]] });
    assert.equal(r.structuredContent.results[0].outcome, "failed");
  });

  await step("remove_feed", async () => {
    let r = await call("remove_feed", { name: "gone" });
    assert.deepEqual(r.structuredContent, { removed: "gone" });
    r = await call("remove_feed", { name: "gone" });
    assert.equal(r.isError, true);
    assert.equal(r.content[0].text, "feed not found: gone; list_feeds shows the names");
    r = await call("list_feeds");
    assert.deepEqual(r.structuredContent.feeds.map((f) => f.name), ["good"]);
  });

  await step("the transport saw only well-formed messages", async () => {
    assert.deepEqual(transportErrors.map(String), []);
  });
} finally {
  await client.close();
  server.close();
  fs.rmSync(home, { recursive: true, force: true });
}

if (failures > 0) {
  console.log(`${failures} failed; server's standard error:\n${stderr}`);
  process.exit(1);
}
