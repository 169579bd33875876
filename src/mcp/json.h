// JSON values of the protocol layer, and the reader of one message.
//
// Members keep the order they were set in, so what the server writes reads
// in the order it was built. The reader is strict RFC 8259 (UTF-8 checked in
// strings, no comments, no trailing text), bounds the nesting depth, and
// keeps the exact text of a number given as the message's "id", so an id is
// echoed as it came (1.50 stays 1.50, a 30-digit integer stays whole).
#ifndef TIDEWELL_MCP_JSON_H_
#define TIDEWELL_MCP_JSON_H_

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mcp {

using Json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 64;

struct ParsedMessage {
  Json value;
  // The id member's text as written, when the value is an object whose
  // "id" is a number; else empty.
  std::string id_number_text;
};

// Parses one message. Errors (kind kInvalid): "invalid JSON: <reason> at
// byte N", "invalid JSON: nested deeper than 64 levels".
base::Result<ParsedMessage> ParseMessage(std::string_view text);

// One line of JSON: no line breaks (they are escaped in strings), UTF-8, and
// every byte of invalid UTF-8 in a string written as U+FFFD.
std::string Dump(const Json& value);

// The integer a JSON number stands for, if it is one exactly (2 and 2.0
// both give 2; 2.5 and out-of-range numbers give nothing).
std::optional<int64_t> AsInteger(const Json& value);

}  // namespace mcp

#endif  // TIDEWELL_MCP_JSON_H_
