// The MCP message reader on arbitrary bytes, one message per line: every
// reply must be one line of JSON, a JSON-RPC response with an id that is a
// string, a number or null, and either a result or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcp/server.h"

namespace {

mcp::Server newServer() {
  mcp::Tool tool;
  tool.name = "echo";
  tool.description = "Returns its text.";
  tool.input_schema = mcp::Json::parse(R"({"type":"object",
      "properties":{"text":{"type":"string","maxLength":8},
                    "n":{"type":"integer","minimum":1},
                    "ids":{"type":"array","items":{"type":"string"}}},
      "required":["text"],"additionalProperties":false})");
  tool.output_schema = mcp::Json::parse(R"({"type":"object"})");
  tool.handler = [](const mcp::Json& args) -> base::Result<mcp::ToolResult> {
    return mcp::ToolResult{args["text"].get<std::string>(), args};
  };
  return mcp::Server(mcp::ServerInfo{"fuzz", "", "1", ""}, {tool});
}

void checkReply(const std::string& reply) {
  if (reply.find('\n') != std::string::npos) __builtin_trap();
  auto parsed = mcp::ParseMessage(reply);
  if (!parsed) __builtin_trap();
  const mcp::Json& message = parsed->value;
  if (!message.is_object() || message.value("jsonrpc", "") != "2.0") {
    __builtin_trap();
  }
  auto id = message.find("id");
  if (id == message.end() ||
      !(id->is_string() || id->is_number() || id->is_null())) {
    __builtin_trap();
  }
  if (message.contains("result") == message.contains("error")) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mcp::Server* server = new mcp::Server(newServer());
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (auto reply = server->HandleLine(line)) checkReply(*reply);
  }
  return 0;
}
