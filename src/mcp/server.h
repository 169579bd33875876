// A Model Context Protocol server over a byte stream: JSON-RPC 2.0 messages,
// one per line, answered in order, offering tools.
//
// Two eras of the protocol are served side by side. A request whose
// params._meta names "io.modelcontextprotocol/protocolVersion" is served
// statelessly under that revision (kModernVersions; server/discover tells a
// client which). A client that opens with `initialize` gets the revision it
// asks for when it is one of kLegacyVersions, else the newest of them, and
// its later requests are served under it. Requests that come before either
// are served as legacy ones rather than refused.
//
// Batches (a JSON array of messages) are not supported: they were dropped
// from the protocol in 2025-06-18, and an array gets one "Invalid Request"
// error. Responses sent to the server (it never sends requests) and unknown
// notifications are ignored.
//
// A tool's arguments are checked against its input schema before its
// handler runs; a misfit, like a failure of the handler, is a result with
// isError set and a message a model can act on, as the protocol asks for
// input errors. A malformed call (no name, arguments not an object) and an
// unknown tool are "Invalid params" errors.
#ifndef TIDEWELL_MCP_SERVER_H_
#define TIDEWELL_MCP_SERVER_H_

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mcp/json.h"

namespace mcp {

// Revisions served per request (newest first).
inline constexpr std::array<std::string_view, 1> kModernVersions = {
    "2026-07-28"};
// Revisions a client may open with `initialize` (newest first). Older ones
// lack structured tool results and are answered with the first.
inline constexpr std::array<std::string_view, 2> kLegacyVersions = {
    "2025-11-25", "2025-06-18"};

// A longer line is refused with a parse error and skipped to its end.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;
// The longest id (as written) a request may have: every answer echoes it.
inline constexpr std::size_t kMaxIdBytes = 256;

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kUnsupportedProtocolVersion = -32022;

// What a tool returns: a short text for a model to read and the structured
// result, an object that fits the tool's output schema.
struct ToolResult {
  std::string text;
  Json structured;
};

// Runs the tool on arguments that fit its input schema. An error becomes a
// result with isError set and the error's message as its text.
using ToolHandler = std::function<base::Result<ToolResult>(const Json& args)>;

struct Tool {
  std::string name;
  std::string title;
  std::string description;  // written for a model
  Json input_schema;        // a JSON Schema of type object
  Json output_schema;       // a JSON Schema of type object
  Json annotations;         // hints such as readOnlyHint; null when none
  ToolHandler handler;
};

struct ServerInfo {
  std::string name;
  std::string title;
  std::string version;
  std::string instructions;  // how a model should use the server
};

class Server {
 public:
  Server(ServerInfo info, std::vector<Tool> tools);

  // The reply to one message (a line without its line feed), or nothing
  // when none is due: a notification, a response, a blank line.
  std::optional<std::string> HandleLine(std::string_view line);

  const std::vector<Tool>& Tools() const { return tools_; }

  // The content of a JSON-RPC error reply, as the request handlers return
  // it.
  struct Failure {
    int code;
    std::string message;
    Json data;
  };
  using Outcome = std::expected<Json, Failure>;

 private:
  struct Request;
  std::string handleRequest(const Request& request);
  Outcome dispatch(const Request& request);
  Outcome initialize(const Json& params);
  Json discover() const;
  Json listTools() const;
  Outcome callTool(const Json& params);
  Json serverInfo() const;
  Json capabilities() const;

  ServerInfo info_;
  std::vector<Tool> tools_;
  std::string legacy_version_;  // negotiated by initialize; empty before
};

// The error reply for a line longer than `max_bytes`.
std::string LineTooLongReply(std::size_t max_bytes);

// Reads lines from a file descriptor, keeping at most `max_bytes` of a line:
// a longer line is reported as too long and its rest skipped.
class LineReader {
 public:
  LineReader(int fd, std::size_t max_bytes) : fd_(fd), max_bytes_(max_bytes) {}

  struct Line {
    std::string text;  // without the line feed; empty when too long
    bool too_long = false;
  };
  // The next line; nothing at the end of the input (a last line without a
  // line feed still counts). Error: "read input: <reason>".
  base::Result<std::optional<Line>> Next();

 private:
  int fd_;
  std::size_t max_bytes_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool eof_ = false;
};

// Answers every line of `in_fd` on `out_fd`, one reply per line, until the
// input ends. Fails only when reading or writing fails ("write output: ...").
base::Status Serve(Server& server, int in_fd, int out_fd,
                   std::size_t max_line_bytes = kMaxLineBytes);

}  // namespace mcp

#endif  // TIDEWELL_MCP_SERVER_H_
