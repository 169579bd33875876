// scout match: the feeds that fit a web page, from the instance's radar
// rules and from the page's own feed links.
#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/file.h"
#include "commands.h"
#include "html/html.h"
#include "output/output.h"
#include "rsshub/instance.h"
#include "rsshub/radar.h"

namespace scout {

namespace {

// The rules live in the data folder beside routes.db, for a day: an
// instance's rules change with its releases, and the answer is megabytes.
constexpr char kRadarCacheFile[] = "radar-rules.cache";
constexpr std::chrono::hours kRadarMaxAge{24};
// Feed links sit in the head; a page past this is read only this far.
constexpr std::size_t kMaxPageBytes = std::size_t{4} << 20;

struct Feed {
  std::string url;
  std::string title;
  const char* source;

  output::Json ToJson() const {
    return output::Json::Object()
        .Set("url", url)
        .Set("title", title)
        .Set("source", source);
  }
};

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The charset parameter of a Content-Type ("" when there is none).
std::string charsetOf(std::string_view content_type) {
  const std::string lower = lowerAscii(content_type);
  std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string_view value = std::string_view(content_type).substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == '"' || value.front() == ' ')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == '"' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return std::string(value);
}

// A page without a type is given the benefit of the doubt.
bool isHtml(std::string_view content_type) {
  const std::string lower = lowerAscii(content_type);
  return lower.empty() || lower.starts_with("text/html") ||
         lower.starts_with("application/xhtml+xml");
}

base::Result<std::vector<rsshub::RadarMatch>> radarFeeds(
    const app::Context& app, const rsshub::Instance& instance,
    const std::string& page, bool refresh) {
  const std::string cache =
      base::JoinPath({app.folders().data, kRadarCacheFile});
  const base::Time now = app.clock().Now();
  if (!refresh) {
    std::optional<rsshub::RadarIndex> kept =
        rsshub::ReadRadarCache(cache, instance.base(), now, kRadarMaxAge);
    if (kept) {
      auto matches = rsshub::MatchRadar(*kept, page, instance.base());
      // Kept rules that do not read are asked for again.
      if (matches || matches.error().kind() != base::ErrorKind::kInvalid) {
        return matches;
      }
    }
  }
  TW_TRY(std::string answer, instance.RadarRules());
  auto rules = rsshub::RadarIndex::Parse(answer);
  if (!rules) {
    return base::WrapFail(
        fmt::format("radar rules of {}: bad answer", instance.base()),
        rules.error());
  }
  // Kept only once they read: a bad answer is asked again next time. A file
  // that cannot be written costs a request next time, nothing more.
  (void)rsshub::WriteRadarCache(cache, instance.base(), now, *rules);
  return rsshub::MatchRadar(*rules, page, instance.base());
}

base::Result<std::vector<html::FeedLink>> pageFeeds(const http::Client& http,
                                                    const std::string& page) {
  TW_TRY(http::Response resp,
         http.Get(page, {{"Accept",
                          "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1"}}));
  if (resp.status != 200) {
    return base::Failf("{} answered {} {}", http::RedactUrl(page), resp.status,
                       http::StatusText(resp.status));
  }
  const std::string type =
      http::FindHeader(resp.headers, "Content-Type").value_or("");
  if (!isHtml(type)) return std::vector<html::FeedLink>{};
  if (resp.body.size() > kMaxPageBytes) resp.body.resize(kMaxPageBytes);
  // Links are relative to where the page was found, after redirects.
  return html::FeedLinks(resp.body, resp.url.empty() ? page : resp.url,
                         charsetOf(type));
}

}  // namespace

cli::Command matchCmd(const app::Context& app) {
  cli::Command cmd("match <page-address>",
                   "List the feeds that fit a web page");
  cmd.Long(
      "match prints, as a JSON list of {url, title, source}, the feeds that "
      "fit a web page: the routes of the RSSHub instance whose radar rules "
      "fit the page's address (source \"radar\"; the rules are kept for 24 "
      "hours in the data folder), then the feeds the page announces in its "
      "<link rel=\"alternate\"> elements (source \"page\"). When neither "
      "gives one the list is empty. A failure is reported after the list.");
  cmd.Args(cli::ExactArgs(1))
      .BoolFlag("refresh", false,
                "Ask the instance for its radar rules even when kept ones are "
                "fresh")
      .Run([&app](const cli::Context& ctx) -> base::Status {
        const std::string& page = ctx.Args()[0];
        base::Result<http::Url> url = http::ParseUrl(page);
        if (!url || (url->scheme != "http" && url->scheme != "https") ||
            url->host.empty()) {
          return base::Failf(
              "invalid page address \"{}\": want an http or https address",
              http::RedactUrl(page));
        }
        TW_TRY(config::Config settings, app.LoadSettings());
        const http::Client http(instanceHTTPOptions());
        const rsshub::Instance instance(settings.rsshub.base_url, http);

        std::vector<Feed> feeds;
        std::unordered_set<std::string> listed;
        auto radar = radarFeeds(app, instance, page, ctx.Bool("refresh"));
        if (radar) {
          for (rsshub::RadarMatch& m : *radar) {
            listed.insert(m.url);
            feeds.push_back({std::move(m.url), std::move(m.title), "radar"});
          }
        }
        auto links = pageFeeds(http, page);
        if (links) {
          for (html::FeedLink& link : *links) {
            if (!listed.insert(link.url).second) continue;
            feeds.push_back(
                {std::move(link.url), std::move(link.title), "page"});
          }
        }
        const output::Printer& printer = app.printer();
        TW_TRY_STATUS(printer.JSON(feeds));
        // Both parts may fail: the first is said on its own line, the
        // second ends the command.
        if (!radar && !links) printer.Error("{}", radar.error().message());
        if (!links) return base::WrapFail("read page", links.error());
        if (!radar) return std::unexpected(radar.error());
        return {};
      });
  return cmd;
}

}  // namespace scout
