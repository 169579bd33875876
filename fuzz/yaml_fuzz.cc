// The YAML reader on arbitrary bytes, into a record with every kind of field:
// it must never crash, and what it reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/yaml.h"

namespace {

struct Inner {
  std::string name;
  std::vector<std::string> tags;
  bool operator==(const Inner&) const = default;
};
void Describe(yaml::Mapper& m, Inner& r) {
  m.Field("name", r.name);
  m.Field("tags", r.tags, yaml::kOmitEmpty);
}

struct Record {
  std::string text;
  int64_t number = 0;
  bool flag = false;
  std::vector<Inner> items;
  std::map<std::string, Inner> by_key;
  bool operator==(const Record&) const = default;
};
void Describe(yaml::Mapper& m, Record& r) {
  m.Field("text", r.text);
  m.Field("number", r.number);
  m.Field("flag", r.flag);
  m.Field("items", r.items);
  m.Field("by_key", r.by_key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = yaml::Decode<Record>(text);
  if (!record) return 0;
  auto written = yaml::Encode(*record);
  if (!written) __builtin_trap();
  auto again = yaml::Decode<Record>(*written);
  if (!again) __builtin_trap();
  if (!(*again == *record)) {
    // Only invalid UTF-8 may change (it is written as U+FFFD); the second
    // reading must then write the same text again.
    auto third = yaml::Encode(*again);
    if (!third || *third != *written) __builtin_trap();
  }
  return 0;
}
