// The tools `gazette mcp` offers: the subscription list, views, sync and
// (with the reading commands) the articles. Each call opens the store afresh
// and keeps nothing after it, so changes by other processes show at once.
#ifndef TIDEWELL_APPS_GAZETTE_MCP_TOOLS_H_
#define TIDEWELL_APPS_GAZETTE_MCP_TOOLS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/context.h"
#include "feedsync/engine.h"
#include "http/client.h"
#include "mcp/server.h"

namespace gazette {

// In the order tools/list gives them.
std::vector<mcp::Tool> mcpTools(const app::Context& app);

// The article tools (mcp_article_tools.cc), part of mcpTools.
std::vector<mcp::Tool> mcpArticleTools(const app::Context& app);

// Arguments that passed the tool's input schema: the text or integer under
// `key`, or `fallback` when it is absent.
std::string toolText(const mcp::Json& args, const char* key,
                     std::string fallback = {});
int64_t toolInteger(const mcp::Json& args, const char* key, int64_t fallback);

// The requests of the tools that fetch (sync, extract_page, read_article
// with full): each through a client made for it with config.yaml's proxy,
// sharing the tool's time budget: each may take what is left of it, and at
// most the usual feed time-out; once it is used up, no request is sent.
// They reach public addresses only, but for the hosts config.yaml allows
// (mcp.allow_hosts and the RSSHub instance): a model steered by a feed's
// text must not read a local service through them.
class BudgetTransport {
 public:
  using Clock = std::chrono::steady_clock;

  BudgetTransport(const app::Context& app, std::chrono::seconds budget);

  // The error of a request that was not sent.
  std::string SkipMessage() const;
  // Valid while this object lives.
  feedsync::Transport Transport() const;

 private:
  http::ProxyRule proxy_;
  std::vector<std::string> allowed_hosts_;
  const std::chrono::seconds budget_;
  const Clock::time_point deadline_;
};

}  // namespace gazette

#endif  // TIDEWELL_APPS_GAZETTE_MCP_TOOLS_H_
