// YAML into records and records into YAML, with one declaration per record
// for both directions.
//
// A record declares its keys once, in a free function found by argument-
// dependent lookup:
//
//   struct Feed { std::string name, url, category; std::vector<std::string>
//   tags; }; void Describe(yaml::Mapper& m, Feed& f) {
//     m.Field("name", f.name);
//     m.Field("url", f.url);
//     m.Field("category", f.category);
//     m.Field("tags", f.tags, yaml::kOmitEmpty);
//   }
//
//   base::Result<Feed> feed = yaml::Decode<Feed>(text);
//   base::Result<std::string> text = yaml::Encode(feed);
//
// Field types: std::string, bool, integers, std::vector<T>,
// std::map<std::string, T>, records (types with a Describe), and custom
// scalars (types with a ScalarTraits specialisation, e.g. points in time).
//
// Reading is lenient: keys a record lacks are ignored, keys the text lacks
// leave the field as it was (callers pass fresh records), null values leave
// fields untouched. Errors start with "yaml: line N: ", e.g.
//   yaml: line 3: cannot unmarshal !!str `abc` into int
//   yaml: line 5: mapping key "name" already defined at line 2
//
// Writing follows the project's file layout: no document marker, keys in
// declaration order (map keys sorted by bytes), four blanks per nested mapping,
// list items "- " four blanks deeper than their key, keys of a record in a
// list item two columns after the dash, "[]" / "{}" for empty lists and
// records, texts plain / single-quoted / double-quoted / literal block as
// needed to read back as the same text. The result ends with a line feed.
// Invalid UTF-8 in a text is written as U+FFFD.
#ifndef TIDEWELL_YAML_YAML_H_
#define TIDEWELL_YAML_YAML_H_

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace yaml {

// Options of a field.
enum FieldOptions : unsigned {
  kDefault = 0,
  // Not written when the value is empty: "", false, 0, an empty list or map,
  // or a custom scalar whose ScalarTraits::IsEmpty says so.
  kOmitEmpty = 1,
};

// Specialise for a type that is one scalar in YAML but formats itself:
//
//   template <> struct yaml::ScalarTraits<base::Time> {
//     // Written plain, exactly as returned: the text must be a valid plain
//     // scalar (an RFC 3339 time is). An error fails the Encode.
//     static base::Result<std::string> Format(const base::Time& t);
//     // The scalar's text (plain or quoted). Return an error message without
//     // a line; the reader adds "yaml: line N: ".
//     static base::Status Parse(std::string_view text, base::Time& out);
//     // Optional: for kOmitEmpty.
//     static bool IsEmpty(const base::Time& t);
//   };
//
// A null value (nothing, "~", "null") leaves the field untouched without
// calling Parse.
template <typename T>
struct ScalarTraits;

class Mapper;

namespace detail {

// A parsed YAML node. Aliases share the anchored node.
struct Node {
  enum class Kind { kScalar, kSequence, kMapping };
  struct Entry;
  Kind kind = Kind::kScalar;
  int line = 0;       // 1-based
  std::string value;  // scalar text
  bool plain = true;  // scalar written without quotes or block style
  std::string tag;    // explicit tag, expanded ("tag:yaml.org,2002:str")
  std::vector<std::shared_ptr<const Node>> items;  // sequence
  std::vector<Entry> entries;                      // mapping, in text order
};
struct Node::Entry {
  std::shared_ptr<const Node> key;
  std::shared_ptr<const Node> value;
};

// A value to write.
struct Value {
  enum class Kind { kText, kRaw, kSequence, kMapping };
  struct Entry;
  Kind kind = Kind::kText;
  std::string text;  // kText: styled by the writer; kRaw: written as is
  std::vector<Value> items;
  std::vector<Entry> entries;
};
struct Value::Entry {
  std::string key;
  Value value;
};

// Parses the first document; a text with no document gives nullptr.
base::Result<std::shared_ptr<const Node>> Parse(std::string_view text);
// Writes a whole document.
std::string Write(const Value& root);

// "!!str `abc`", "!!int `12`", "!!seq", "!!map": how a node is named in
// errors.
std::string NodeName(const Node& node);
bool IsNull(const Node& node);
base::Error MismatchError(const Node& node, std::string_view into);
base::Error LineError(int line, std::string_view message);

base::Status DecodeScalar(const Node& node, std::string& out);
base::Status DecodeScalar(const Node& node, bool& out);
// Range-checked against [min, max].
base::Status DecodeInteger(const Node& node, int64_t min, uint64_t max,
                           bool is_signed, int64_t& signed_out,
                           uint64_t& unsigned_out);

template <typename T>
concept CustomScalar = requires(const T& c, T& m, std::string_view s) {
  { ScalarTraits<T>::Format(c) } -> std::same_as<base::Result<std::string>>;
  { ScalarTraits<T>::Parse(s, m) } -> std::same_as<base::Status>;
};

template <typename T>
concept Record = requires(Mapper& mapper, T& value) {
  Describe(mapper, value);
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename T, typename C, typename A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <typename T>
base::Status DecodeValue(const Node& node, T& out);
template <typename T>
base::Result<Value> EncodeValue(const T& value);
template <typename T>
bool IsEmptyValue(const T& value);

}  // namespace detail

// Visits the fields of a record, reading them from a parsed mapping or
// writing them into a value, depending on the direction it was made for.
// A Describe function must only call Field (and may read decoding()).
class Mapper {
 public:
  bool decoding() const { return decode_; }

  template <typename T>
  void Field(std::string_view key, T& value, unsigned options = kDefault) {
    if (!error_.message().empty()) return;
    if (decoding()) {
      const detail::Node* found = lookup(key);
      if (found == nullptr) return;
      base::Status status = detail::DecodeValue(*found, value);
      if (!status) error_ = status.error();
      return;
    }
    if ((options & kOmitEmpty) && detail::IsEmptyValue(value)) return;
    base::Result<detail::Value> encoded = detail::EncodeValue(value);
    if (!encoded) {
      error_ = encoded.error();
      return;
    }
    out_->entries.push_back({std::string(key), std::move(*encoded)});
  }

 private:
  template <typename T>
  friend base::Status detail::DecodeValue(const detail::Node& node, T& out);
  template <typename T>
  friend base::Result<detail::Value> detail::EncodeValue(const T& value);

  Mapper(const detail::Node* node, bool decode, detail::Value* out)
      : node_(node), out_(out), decode_(decode) {}
  // The value of `key` in the mapping (the last one when a key repeats,
  // which the parser already refuses).
  const detail::Node* lookup(std::string_view key) const;

  const detail::Node* node_ = nullptr;
  detail::Value* out_ = nullptr;
  bool decode_ = false;
  base::Error error_;
};

namespace detail {

template <typename T>
base::Status DecodeValue(const Node& node, T& out) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return DecodeScalar(node, out);
  } else if constexpr (std::is_integral_v<T>) {
    int64_t s = 0;
    uint64_t u = 0;
    base::Status status =
        DecodeInteger(node, static_cast<int64_t>(std::numeric_limits<T>::min()),
                      static_cast<uint64_t>(std::numeric_limits<T>::max()),
                      std::is_signed_v<T>, s, u);
    if (!status) return status;
    if (!IsNull(node))
      out = std::is_signed_v<T> ? static_cast<T>(s) : static_cast<T>(u);
    return {};
  } else if constexpr (CustomScalar<T>) {
    if (IsNull(node)) return {};
    if (node.kind != Node::Kind::kScalar)
      return std::unexpected(MismatchError(node, "scalar"));
    base::Status status = ScalarTraits<T>::Parse(node.value, out);
    if (!status)
      return std::unexpected(LineError(node.line, status.error().message()));
    return {};
  } else if constexpr (IsVector<T>::value) {
    if (IsNull(node)) return {};
    if (node.kind != Node::Kind::kSequence)
      return std::unexpected(MismatchError(node, "list"));
    T result;
    result.reserve(node.items.size());
    for (const auto& item : node.items) {
      typename T::value_type element{};
      base::Status status = DecodeValue(*item, element);
      if (!status) return status;
      result.push_back(std::move(element));
    }
    out = std::move(result);
    return {};
  } else if constexpr (IsStringMap<T>::value) {
    if (IsNull(node)) return {};
    if (node.kind != Node::Kind::kMapping)
      return std::unexpected(MismatchError(node, "mapping"));
    for (const Node::Entry& entry : node.entries) {
      std::string key;
      base::Status status = DecodeScalar(*entry.key, key);
      if (!status) return status;
      typename T::mapped_type element{};
      status = DecodeValue(*entry.value, element);
      if (!status) return status;
      out.insert_or_assign(std::move(key), std::move(element));
    }
    return {};
  } else if constexpr (Record<T>) {
    if (IsNull(node)) return {};
    if (node.kind != Node::Kind::kMapping)
      return std::unexpected(MismatchError(node, "mapping"));
    Mapper mapper(&node, true, nullptr);
    Describe(mapper, out);
    if (!mapper.error_.message().empty()) return std::unexpected(mapper.error_);
    return {};
  } else {
    static_assert(sizeof(T) == 0,
                  "type has no YAML mapping: add a Describe or ScalarTraits");
  }
}

template <typename T>
base::Result<Value> EncodeValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return Value{Value::Kind::kText, value, {}, {}};
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value{Value::Kind::kRaw, value ? "true" : "false", {}, {}};
  } else if constexpr (std::is_integral_v<T>) {
    return Value{Value::Kind::kRaw, std::to_string(value), {}, {}};
  } else if constexpr (CustomScalar<T>) {
    base::Result<std::string> text = ScalarTraits<T>::Format(value);
    if (!text) return std::unexpected(text.error());
    return Value{Value::Kind::kRaw, std::move(*text), {}, {}};
  } else if constexpr (IsVector<T>::value) {
    Value out{Value::Kind::kSequence, {}, {}, {}};
    for (const auto& item : value) {
      base::Result<Value> encoded = EncodeValue(item);
      if (!encoded) return encoded;
      out.items.push_back(std::move(*encoded));
    }
    return out;
  } else if constexpr (IsStringMap<T>::value) {
    Value out{Value::Kind::kMapping, {}, {}, {}};
    for (const auto& [key, item] : value) {
      base::Result<Value> encoded = EncodeValue(item);
      if (!encoded) return encoded;
      out.entries.push_back({key, std::move(*encoded)});
    }
    return out;
  } else if constexpr (Record<T>) {
    Value out{Value::Kind::kMapping, {}, {}, {}};
    Mapper mapper(nullptr, false, &out);
    // Describe takes a mutable record for reading; in this direction it
    // only reads.
    Describe(mapper, const_cast<T&>(value));
    if (!mapper.error_.message().empty()) return std::unexpected(mapper.error_);
    return out;
  } else {
    static_assert(sizeof(T) == 0,
                  "type has no YAML mapping: add a Describe or ScalarTraits");
  }
}

template <typename T>
concept HasIsEmpty = requires(const T& v) {
  { ScalarTraits<T>::IsEmpty(v) } -> std::convertible_to<bool>;
};

template <typename T>
bool IsEmptyValue(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_integral_v<T>) {
    return value == 0;
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
    return value.empty();
  } else if constexpr (HasIsEmpty<T>) {
    return ScalarTraits<T>::IsEmpty(value);
  } else if constexpr (requires {
                         { value.empty() } -> std::same_as<bool>;
                       }) {
    return value.empty();  // a record that says when it has nothing to write
  } else {
    return false;  // records and custom scalars without IsEmpty
  }
}

}  // namespace detail

// Decodes the first document of `text` into a fresh T. An empty text (or
// only comments) gives T{}.
template <typename T>
base::Result<T> Decode(std::string_view text) {
  T out{};
  base::Result<std::shared_ptr<const detail::Node>> root = detail::Parse(text);
  if (!root) return std::unexpected(root.error());
  if (*root == nullptr) return out;
  base::Status status = detail::DecodeValue(**root, out);
  if (!status) return std::unexpected(status.error());
  return out;
}

// Encodes a record (or any supported value) as a whole document.
template <typename T>
base::Result<std::string> Encode(const T& value) {
  base::Result<detail::Value> encoded = detail::EncodeValue(value);
  if (!encoded) return std::unexpected(encoded.error());
  return detail::Write(*encoded);
}

// How the writer represents one text as a scalar, for callers that need to
// know (e.g. to check a value cannot be mistaken for something else).
enum class ScalarStyle { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral };
ScalarStyle ChooseStyle(std::string_view text);

}  // namespace yaml

#endif  // TIDEWELL_YAML_YAML_H_
