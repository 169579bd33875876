#include "mcp/server.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "mcp/schema.h"

namespace mcp {
namespace {

constexpr char kVersionKey[] = "io.modelcontextprotocol/protocolVersion";
constexpr char kCapabilitiesKey[] =
    "io.modelcontextprotocol/clientCapabilities";
constexpr char kServerInfoKey[] = "io.modelcontextprotocol/serverInfo";
// How long a client may keep the tool list and discovery answer: the tools
// only change with the program.
constexpr int64_t kCacheMilliseconds = 3600000;

std::string errorReply(std::string_view id_text, int code,
                       std::string_view message, const Json& data = nullptr) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  if (!data.is_null()) error["data"] = data;
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{}}})", id_text,
                     Dump(error));
}

std::string resultReply(std::string_view id_text, const Json& result) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", id_text,
                     Dump(result));
}

template <typename T>
bool contains(const T& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

Json versionList(std::span<const std::string_view> versions) {
  Json list = Json::array();
  for (std::string_view v : versions) list.push_back(v);
  return list;
}

Json errorResult(std::string message) {
  Json result = Json::object();
  result["content"] =
      Json::array({Json{{"type", "text"}, {"text", std::move(message)}}});
  result["isError"] = true;
  return result;
}

}  // namespace

struct Server::Request {
  std::string id_text;
  std::string method;
  Json params;  // an object
  bool modern = false;
};

std::unexpected<Server::Failure> fail(int code, std::string message,
                                      Json data = nullptr) {
  return std::unexpected(
      Server::Failure{code, std::move(message), std::move(data)});
}

Server::Server(ServerInfo info, std::vector<Tool> tools)
    : info_(std::move(info)), tools_(std::move(tools)) {}

std::optional<std::string> Server::HandleLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) {
    return std::nullopt;
  }
  auto parsed = ParseMessage(line);
  if (!parsed) {
    return errorReply("null", kParseError,
                      "Parse error: " + parsed.error().message());
  }
  const Json& message = parsed->value;
  if (message.is_array()) {
    return errorReply("null", kInvalidRequest,
                      "Invalid Request: batches are not supported; send one "
                      "message per line");
  }
  if (!message.is_object()) {
    return errorReply("null", kInvalidRequest,
                      "Invalid Request: a message must be a JSON object");
  }

  const auto id = message.find("id");
  const bool has_id = id != message.end();
  std::string id_text;
  if (has_id) {
    if (id->is_string()) {
      id_text = Dump(*id);
    } else if (id->is_number()) {
      id_text = parsed->id_number_text;
    } else {
      return errorReply("null", kInvalidRequest,
                        fmt::format("Invalid Request: id must be a string or "
                                    "a number, not {}",
                                    id->type_name()));
    }
    // Every answer carries the id: one of a megabyte would be sent back
    // whole with each.
    if (id_text.size() > kMaxIdBytes) {
      return errorReply(
          "null", kInvalidRequest,
          fmt::format("Invalid Request: id longer than {} bytes", kMaxIdBytes));
    }
  }
  const auto method = message.find("method");
  if (method == message.end()) {
    // A response to a request of ours: the server sends none, so there is
    // nothing to match it with.
    if (message.contains("result") || message.contains("error")) {
      return std::nullopt;
    }
    return errorReply(has_id ? id_text : "null", kInvalidRequest,
                      "Invalid Request: method is missing");
  }
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    if (!has_id) return std::nullopt;
    return errorReply(id_text, kInvalidRequest,
                      "Invalid Request: jsonrpc must be \"2.0\"");
  }
  if (!method->is_string()) {
    if (!has_id) return std::nullopt;
    return errorReply(id_text, kInvalidRequest,
                      "Invalid Request: method must be a string");
  }
  if (!has_id) {
    // Notifications get no reply, even when malformed. Cancellation needs
    // nothing either: requests are answered one at a time, before the next
    // line is read.
    return std::nullopt;
  }

  Request request{id_text, method->get<std::string>(), Json::object(), false};
  if (auto params = message.find("params"); params != message.end()) {
    if (!params->is_object()) {
      return errorReply(id_text, kInvalidParams,
                        "Invalid params: params must be an object");
    }
    request.params = *params;
  }
  if (auto meta = request.params.find("_meta"); meta != request.params.end() &&
                                                meta->is_object() &&
                                                meta->contains(kVersionKey)) {
    const Json& requested = (*meta)[kVersionKey];
    if (!requested.is_string() ||
        !contains(kModernVersions, requested.get<std::string>())) {
      return errorReply(id_text, kUnsupportedProtocolVersion,
                        "Unsupported protocol version",
                        Json{{"supported", versionList(kModernVersions)},
                             {"requested", requested}});
    }
    auto capabilities = meta->find(kCapabilitiesKey);
    if (capabilities == meta->end() || !capabilities->is_object()) {
      return errorReply(id_text, kInvalidParams,
                        fmt::format("Invalid params: _meta.{} must be an "
                                    "object",
                                    kCapabilitiesKey));
    }
    request.modern = true;
  }
  return handleRequest(request);
}

std::string Server::handleRequest(const Request& request) {
  Outcome result;
  try {
    result = dispatch(request);
  } catch (const std::exception& e) {
    return errorReply(request.id_text, kInternalError,
                      fmt::format("Internal error: {}", e.what()));
  }
  if (!result) {
    return errorReply(request.id_text, result.error().code,
                      result.error().message, result.error().data);
  }
  if (request.modern) {
    (*result)["resultType"] = "complete";
    (*result)["_meta"] = Json{{kServerInfoKey, serverInfo()}};
  }
  return resultReply(request.id_text, *result);
}

Server::Outcome Server::dispatch(const Request& request) {
  const std::string& method = request.method;
  if (method == "initialize") {
    if (request.modern) {
      return fail(kInvalidParams,
                  "Invalid params: initialize belongs to the "
                  "handshake revisions; drop _meta." +
                      std::string(kVersionKey));
    }
    return initialize(request.params);
  }
  if (method == "ping") return Json::object();
  if (method == "server/discover") return discover();
  if (method == "tools/list") {
    Json result = listTools();
    if (request.modern) {
      result["ttlMs"] = kCacheMilliseconds;
      result["cacheScope"] = "public";
    }
    return result;
  }
  if (method == "tools/call") return callTool(request.params);
  return fail(kMethodNotFound, "Method not found: " + method);
}

Server::Outcome Server::initialize(const Json& params) {
  auto requested = params.find("protocolVersion");
  if (requested == params.end() || !requested->is_string()) {
    return fail(kInvalidParams,
                "Invalid params: protocolVersion must be a string");
  }
  // The revision asked for when served, else the newest: the client then
  // decides whether it can speak it.
  std::string version = requested->get<std::string>();
  if (!contains(kLegacyVersions, version)) {
    version = std::string(kLegacyVersions.front());
  }
  legacy_version_ = version;
  Json result = Json::object();
  result["protocolVersion"] = version;
  result["capabilities"] = capabilities();
  result["serverInfo"] = serverInfo();
  if (!info_.instructions.empty()) result["instructions"] = info_.instructions;
  return result;
}

Json Server::discover() const {
  Json result = Json::object();
  result["supportedVersions"] = versionList(kModernVersions);
  result["capabilities"] = capabilities();
  if (!info_.instructions.empty()) result["instructions"] = info_.instructions;
  result["ttlMs"] = kCacheMilliseconds;
  result["cacheScope"] = "public";
  return result;
}

Json Server::listTools() const {
  Json list = Json::array();
  for (const Tool& tool : tools_) {
    Json entry = Json::object();
    entry["name"] = tool.name;
    if (!tool.title.empty()) entry["title"] = tool.title;
    entry["description"] = tool.description;
    entry["inputSchema"] = tool.input_schema;
    entry["outputSchema"] = tool.output_schema;
    if (!tool.annotations.is_null()) entry["annotations"] = tool.annotations;
    list.push_back(std::move(entry));
  }
  return Json{{"tools", std::move(list)}};
}

Server::Outcome Server::callTool(const Json& params) {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    return fail(kInvalidParams, "Invalid params: name must be a string");
  }
  const std::string& wanted = name->get_ref<const std::string&>();
  auto tool = std::find_if(tools_.begin(), tools_.end(),
                           [&](const Tool& t) { return t.name == wanted; });
  if (tool == tools_.end()) {
    return fail(kInvalidParams, "Unknown tool: " + wanted);
  }
  Json args = Json::object();
  if (auto given = params.find("arguments"); given != params.end()) {
    if (!given->is_object()) {
      return fail(kInvalidParams,
                  "Invalid params: arguments must be an object");
    }
    args = *given;
  }
  if (auto fits = Validate(tool->input_schema, args, "arguments"); !fits) {
    return errorResult("invalid arguments: " + fits.error().message());
  }
  auto outcome = tool->handler(args);
  if (!outcome) return errorResult(outcome.error().message());
  Json result = Json::object();
  result["content"] =
      Json::array({Json{{"type", "text"}, {"text", std::move(outcome->text)}}});
  result["structuredContent"] = std::move(outcome->structured);
  result["isError"] = false;
  return result;
}

Json Server::serverInfo() const {
  Json info = Json::object();
  info["name"] = info_.name;
  if (!info_.title.empty()) info["title"] = info_.title;
  info["version"] = info_.version;
  return info;
}

Json Server::capabilities() const {
  return Json{{"tools", Json{{"listChanged", false}}}};
}

std::string LineTooLongReply(std::size_t max_bytes) {
  return errorReply(
      "null", kParseError,
      fmt::format("Parse error: message longer than {} bytes", max_bytes));
}

base::Result<std::optional<LineReader::Line>> LineReader::Next() {
  bool skipping = false;
  std::size_t scanned = start_;
  while (true) {
    const std::size_t newline = buffer_.find('\n', scanned);
    if (newline != std::string::npos) {
      Line line;
      if (skipping || newline - start_ > max_bytes_) {
        line.too_long = true;
      } else {
        line.text.assign(buffer_, start_, newline - start_);
      }
      start_ = newline + 1;
      return std::optional<Line>(std::move(line));
    }
    if (!skipping && buffer_.size() - start_ > max_bytes_) {
      // Keep nothing of an overlong line; read on to its end.
      skipping = true;
    }
    if (skipping) {
      buffer_.clear();
      start_ = 0;
    }
    if (eof_) {
      if (!skipping && start_ == buffer_.size()) {
        return std::optional<Line>();
      }
      Line line;
      line.too_long = skipping;
      if (!skipping) line.text.assign(buffer_, start_);
      buffer_.clear();
      start_ = 0;
      return std::optional<Line>(std::move(line));
    }
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    scanned = buffer_.size();
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::WrapFail("read input", base::ErrnoError(errno));
    }
    if (n == 0) {
      eof_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

namespace {

base::Status writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::WrapFail("write output", base::ErrnoError(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

base::Status Serve(Server& server, int in_fd, int out_fd,
                   std::size_t max_line_bytes) {
  LineReader reader(in_fd, max_line_bytes);
  while (true) {
    auto line = reader.Next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return {};
    std::optional<std::string> reply = (*line)->too_long
                                           ? LineTooLongReply(max_line_bytes)
                                           : server.HandleLine((*line)->text);
    if (!reply) continue;
    reply->push_back('\n');
    TW_TRY_STATUS(writeAll(out_fd, *reply));
  }
}

}  // namespace mcp
