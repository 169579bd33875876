// Checking a JSON value against the JSON Schema subset the tools declare.
//
// Keywords understood: type (a name or a list of names; "integer" accepts
// 2.0), properties, required, additionalProperties (false or a schema),
// items, enum, const, minimum, maximum, minLength, maxLength (in code
// points), minItems, maxItems, and anyOf. Others (description, title,
// default, format, $schema) are annotations and ignored.
#ifndef TIDEWELL_MCP_SCHEMA_H_
#define TIDEWELL_MCP_SCHEMA_H_

#include <string_view>

#include "base/error.h"
#include "mcp/json.h"

namespace mcp {

// Succeeds when `value` fits `schema`; else the first misfit, named by its
// place below `name`: "arguments.limit: must be at most 500" (kind
// kInvalid).
base::Status Validate(const Json& schema, const Json& value,
                      std::string_view name);

}  // namespace mcp

#endif  // TIDEWELL_MCP_SCHEMA_H_
