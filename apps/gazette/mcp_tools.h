// The tools `gazette mcp` offers: the subscription list, views, sync and
// (with the reading commands) the articles. Each call opens the store afresh
// and keeps nothing after it, so changes by other processes show at once.
#ifndef TIDEWELL_APPS_GAZETTE_MCP_TOOLS_H_
#define TIDEWELL_APPS_GAZETTE_MCP_TOOLS_H_

#include <vector>

#include "app/context.h"
#include "mcp/server.h"

namespace gazette {

// In the order tools/list gives them.
std::vector<mcp::Tool> mcpTools(const app::Context& app);

}  // namespace gazette

#endif  // TIDEWELL_APPS_GAZETTE_MCP_TOOLS_H_
