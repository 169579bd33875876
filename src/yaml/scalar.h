// Scalar analysis shared by the reader and the writer: which type a plain
// scalar resolves to, and how a text must be written to read back as itself.
#ifndef TIDEWELL_YAML_SCALAR_H_
#define TIDEWELL_YAML_SCALAR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yaml::detail {

// The type of a plain scalar under YAML 1.2 core and the YAML 1.1 forms that
// readers still accept (yes/no/on/off, 0o/0b, sexagesimal, timestamps).
enum class PlainType {
  kNull,
  kBool,
  kInt,
  kFloat,
  kTimestamp,
  kMerge,
  kString
};
PlainType Resolve(std::string_view plain);
const char* TagName(PlainType type);  // "null", "bool", "int", ...

// The truth value of a text that resolves to kBool.
bool BoolValue(std::string_view plain);
// The value of a text that resolves to kInt, as a magnitude and a sign;
// nullopt on overflow of 64 bits.
struct IntValue {
  bool negative = false;
  uint64_t magnitude = 0;
};
std::optional<IntValue> ParseInt(std::string_view plain);

std::string SingleQuoted(std::string_view text);
std::string DoubleQuoted(std::string_view text);

}  // namespace yaml::detail

#endif  // TIDEWELL_YAML_SCALAR_H_
