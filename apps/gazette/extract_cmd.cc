// gazette extract: the article of a web page or a saved HTML file.
#include <string>
#include <string_view>

#include "base/file.h"
#include "commands.h"
#include "extract/extract.h"
#include "html/html.h"
#include "http/client.h"
#include "output/json.h"
#include "output/terminal.h"
#include "rss/feed.h"

namespace gazette {

namespace {

// Whether the argument names a page on the web rather than a file: it
// begins with a scheme and "://".
bool isAddress(std::string_view arg) {
  const std::size_t sep = arg.find("://");
  // With nothing before the separator there is no scheme, so "://x" is taken for a file name.
  if (sep == std::string_view::npos || sep == 0) return false;
  for (char c : arg.substr(0, sep)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other =
        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !other) return false;
  }
  return true;
}

// Both sources end in the same Page, so runExtract handles a fetched page and a saved one alike
// after this call.
base::Result<extract::Page> loadPage(const app::Context& app,
                                     const std::string& arg) {
  if (isAddress(arg)) {
    TW_TRY(extract::Page page,
           extract::FetchPage(*app.FeedClient(), arg, rss::kUserAgent));
    return page;
  }
  // A saved page is read whole up to the fetch's own cap, and parsed as
  // far as the extractor reads any page.
  TW_TRY(std::string body,
         base::ReadRegularFile(arg, http::kDefaultMaxBodyBytes));
  // A file brings no address and no content type. runExtract therefore reports --base as the
  // address of a saved page.
  return extract::Page{std::move(body), "", ""};
}

// The format and --base are checked before anything is loaded, so a mistyped option costs no
// fetch.
base::Status runExtract(const app::Context& app, const cli::Context& ctx) {
  const std::string& arg = ctx.Args()[0];
  TW_TRY(html::Format format, html::ParseFormat(ctx.String("format")));
  const std::string& base = ctx.String("base");
  // An empty string is the flag's default and means not given, so passing --base "" equals leaving
  // it out.
  if (!base.empty()) {
    base::Result<http::Url> url = http::ParseUrl(base);
    // Parsing alone is not enough: without a host, a relative link would have nothing to resolve
    // against.
    if (!url || url->host.empty()) {
      return base::Failf("invalid --base \"{}\": want an absolute address",
                         http::RedactUrl(base));
    }
  }
  // Kept as a Result rather than unwrapped with TW_TRY, so that the error can say whether fetching
  // or reading failed.
  base::Result<extract::Page> page = loadPage(app, arg);
  if (!page) {
    return base::WrapFail(isAddress(arg) ? "fetch page" : "read page",
                          page.error());
  }
  // Links resolve against --base when given, else where the page was found.
  const std::string& resolve_against = base.empty() ? page->url : base;
  base::Result<extract::Article> article =
      extract::Extract(page->body, resolve_against, page->content_type);
  if (!article) {
    return base::WrapFail(
        "extract " + (isAddress(arg) ? http::RedactUrl(arg) : arg),
        article.error());
  }
  // For the html format this stays as it is; the other two formats replace it with a conversion of
  // the same html, against the same address that Extract was given.
  std::string body = article->html;
  if (format == html::Format::kText) {
    TW_TRY(body, html::ToText(article->html, resolve_against));
  } else if (format == html::Format::kMarkdown) {
    TW_TRY(body, html::ToMarkdown(article->html, resolve_against));
  }
  if (ctx.Bool("json")) {
    // The page's own address wins over --base here, though --base wins for links: a page fetched
    // from a.org with --base b.org reports a.org. The body goes in as converted; the closing
    // newline and SanitizeBody below belong to plain output alone.
    const output::Json record =
        output::Json::Object()
            .Set("url", page->url.empty() ? base : page->url)
            .Set("title", article->title)
            .Set("byline", article->byline)
            .Set("published", article->published)
            .Set("site", article->site)
            .Set("lang", article->lang)
            .Set("body", body)
            .Set("length", article->length);
    return app.printer().JSON(record);
  }
  // The empty check must come first, because back() on an empty string is undefined.
  if (!body.empty() && body.back() != '\n') body += '\n';
  ctx.Out() << output::SanitizeBody(body) << std::flush;
  return {};
}

}  // namespace

// The handler keeps a reference to app and runs long after this function has returned, so the
// context must outlive the command; main declares it before the root command. ExactArgs(1) is what
// lets runExtract read Args()[0] without checking the count.
cli::Command extractCmd(const app::Context& app) {
  cli::Command cmd("extract <address-or-file>",
                   "Print the article of a web page");
  cmd.Long(
         "extract fetches a web page (http or https, through the feed "
         "client: its proxy settings, User-Agent, size limit and redirects) "
         "or reads a saved HTML file, finds the article in it and prints "
         "the article alone: no scripts, forms, navigation, share bars, "
         "related links, cookie notices or comments. Links and images are "
         "resolved against the page's final address, or --base. The page's "
         "encoding comes from the server, a byte order mark or its <meta> "
         "charset. A page without an article fails with status 1.\n"
         "\n"
         "--json prints {url, title, byline, published, site, lang, body, "
         "length}: the body in --format, the length in characters of the "
         "article's text; fields the page does not state are empty.\n"
         "\n"
         "Examples:\n"
         "  gazette extract https://example.org/2024/05/story.html\n"
         "  gazette extract saved.html --base https://example.org/ "
         "--format markdown\n"
         "  gazette extract https://example.org/story --json --format text")
      .Args(cli::ExactArgs(1))
      .StringFlag("base", "",
                  "Resolve links and images against this address instead")
      .StringFlag("format", "html",
                  "Body format: html (the article's elements), text or "
                  "markdown")
      .BoolFlag("json", false, "Output as JSON with the page's metadata")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        return runExtract(app, ctx);
      });
  return cmd;
}

}  // namespace gazette
