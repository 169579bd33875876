// JSON values built in field order, and their indented text.
//
// Records print their members in field order, so an object here is an
// ordered list of members, not a map. A record provides
//   output::Json ToJson() const;
// and output::ToJson turns it, and vectors, optionals and maps of such
// values, into a Json:
//
//   output::Json Route::ToJson() const {
//     return output::Json::Object()
//         .Set("id", id)
//         .Set("path", path)
//         .Set("created_at", created_at);   // base::Time: RFC 3339 text
//   }
//   output::PrintJSON(routes);               // std::vector<Route>
#ifndef TIDEWELL_OUTPUT_JSON_H_
#define TIDEWELL_OUTPUT_JSON_H_

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/time.h"

namespace output {

class Json {
 public:
  using Members = std::vector<std::pair<std::string, Json>>;

  // null
  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : value_(b) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Json(I i) {
    if constexpr (std::is_signed_v<I>) {
      value_ = static_cast<int64_t>(i);
    } else {
      value_ = static_cast<uint64_t>(i);
    }
  }
  // A char would otherwise become a truth value.
  Json(char) = delete;
  Json(std::string s) : value_(std::move(s)) {}
  Json(std::string_view s) : value_(std::string(s)) {}
  Json(const char* s) : value_(std::string(s)) {}
  // An RFC 3339 string in the time's own offset.
  Json(const base::Time& t);

  static Json Object() { return Json(Members{}); }
  static Json Array() { return Json(std::vector<Json>{}); }

  // Appends a member to an object (members print in the order they were
  // set; a key set twice appears twice) and returns *this for chaining.
  // Turns a null into an empty object first.
  Json& Set(std::string key, Json value) &;
  Json&& Set(std::string key, Json value) &&;
  // Appends an element to an array; turns a null into an empty array first.
  Json& Push(Json value) &;
  Json&& Push(Json value) &&;

  bool IsNull() const;
  // The members or elements; empty for other values.
  std::size_t Size() const;

  // The indented text: two blanks per level, each member and element on a
  // line of its own, "{}" and "[]" when empty, the escapes of
  // AppendJsonString, and one line feed after the last bracket.
  std::string Indented() const;

 private:
  explicit Json(Members m) : value_(std::move(m)) {}
  explicit Json(std::vector<Json> a) : value_(std::move(a)) {}
  void write(std::string& out, int depth) const;

  std::variant<std::nullptr_t, bool, int64_t, uint64_t, std::string,
               std::vector<Json>, Members>
      value_;
};

// Appends text as a JSON string in double quotes: `"` and `\` escaped with a
// backslash; \b \f \n \r \t; other control characters, `<`, `>`, `&`,
// U+2028 and U+2029 as \u00XX / \u2028 (lower-case hex); every byte of
// invalid UTF-8 as \ufffd; all other characters as UTF-8.
void AppendJsonString(std::string& out, std::string_view text);

// Conversions to Json, by type:
//   Json, bool, integers, texts, base::Time: as they are;
//   a type with `Json ToJson() const`: that;
//   std::optional<T>: null when empty, else its value (so an absent list
//     prints null and an empty one []);
//   std::vector<T>: an array;
//   std::map / std::unordered_map with text keys: an object, keys sorted in
//     byte order.
template <typename T>
Json ToJson(const T& value);

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsMap<std::map<std::string, V, C, A>> : std::true_type {};
template <typename V, typename H, typename E, typename A>
struct IsMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <typename T>
concept HasToJson = requires(const T& t) {
  { t.ToJson() } -> std::convertible_to<Json>;
};

}  // namespace detail

template <typename T>
Json ToJson(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (detail::HasToJson<T>) {
    return value.ToJson();
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) return Json();
    return ToJson(*value);
  } else if constexpr (detail::IsVector<T>::value) {
    Json array = Json::Array();
    for (const auto& element : value) array.Push(ToJson(element));
    return array;
  } else if constexpr (detail::IsMap<T>::value) {
    std::vector<const typename T::value_type*> entries;
    for (const auto& entry : value) entries.push_back(&entry);
    // std::string compares as unsigned bytes.
    std::sort(entries.begin(), entries.end(),
              [](auto* a, auto* b) { return a->first < b->first; });
    Json object = Json::Object();
    for (const auto* entry : entries) {
      object.Set(entry->first, ToJson(entry->second));
    }
    return object;
  } else {
    static_assert(std::is_constructible_v<Json, const T&>,
                  "no conversion to output::Json for this type");
    return Json(value);
  }
}

}  // namespace output

#endif  // TIDEWELL_OUTPUT_JSON_H_
