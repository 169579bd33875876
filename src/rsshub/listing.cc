#include "rsshub/listing.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

namespace rsshub {

namespace {

using nlohmann::json;

// Reads the listing as a stream of events and keeps only the three members
// of each entry: the real listing is large and mostly links, and building
// the whole document first costs more than the rest of a sync together.
class ListingReader : public nlohmann::json_sax<json> {
 public:
  std::vector<GitHubContent> entries;
  std::optional<base::Error> error;

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("boolean"); }
  bool number_integer(number_integer_t) override { return scalar("number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("number"); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar("number");
  }
  bool binary(binary_t&) override { return scalar("binary"); }
  bool string(string_t& value) override {
    if (depth_ == 2 && field_ != nullptr) *field_ = std::move(value);
    return scalar("string");
  }

  bool start_object(std::size_t) override {
    if (!enter("object")) return false;
    if (depth_ == 2) entries.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == 2) {
      key_ = key;
      GitHubContent& entry = entries.back();
      field_ = key == "name"   ? &entry.name
               : key == "path" ? &entry.path
               : key == "type" ? &entry.type
                               : nullptr;
    }
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter("array"); }
  bool end_array() override { return leave(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& e) override {
    return fail(base::JsonErrorMessage(e));
  }

 private:
  // A value at the current depth: the listing itself, an entry, or a member.
  bool scalar(std::string_view type) {
    if (depth_ == 0) return notArray(type);
    if (depth_ == 1) return notObject(type);
    if (depth_ == 2 && field_ != nullptr) {
      // A member we read must be a text; null leaves it empty.
      if (type != "string" && type != "null") return wrongMember(type);
      field_ = nullptr;
    }
    return true;
  }
  bool enter(std::string_view type) {
    if (depth_ == 0 && type != "array") return notArray(type);
    if (depth_ == 1 && type != "object") return notObject(type);
    if (depth_ == 2 && field_ != nullptr) return wrongMember(type);
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    if (depth_ == 2) field_ = nullptr;
    return true;
  }
  bool notArray(std::string_view type) {
    return fail(fmt::format("listing is {}, not an array", type));
  }
  bool notObject(std::string_view type) {
    return fail(fmt::format("listing entry {}: {}, not an object",
                            entries.size(), type));
  }
  bool wrongMember(std::string_view type) {
    return fail(
        fmt::format("listing entry {}: member \"{}\" is {}, not a string",
                    entries.size() - 1, key_, type));
  }
  bool fail(std::string message) {
    if (!error)
      error = base::Error(std::move(message), base::ErrorKind::kInvalid);
    return false;
  }

  int depth_ = 0;
  std::string key_;
  std::string* field_ = nullptr;
};

// The quick pass of readPlainListing. Strict JSON, but it gives up rather
// than decide anything the general decoder might decide otherwise: bytes
// above 0x7f (UTF-8 checks), backslashes (escapes), fractions and exponents
// and long integers (overflow), deep nesting, and every error.
class PlainListing {
 public:
  explicit PlainListing(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<std::vector<GitHubContent>> read() {
    std::vector<GitHubContent> entries;
    // A listing entry takes several hundred bytes (mostly links); room
    // taken once spares the copies of a growing list.
    entries.reserve(static_cast<size_t>(end_ - p_) / kEntryBytesGuess);
    space();
    if (!eat('[')) return std::nullopt;
    space();
    if (!eat(']')) {
      do {
        space();
        if (!eat('{') || !entry(entries.emplace_back())) return std::nullopt;
        space();
      } while (eat(','));
      if (!eat(']')) return std::nullopt;
    }
    space();
    if (p_ != end_) return std::nullopt;
    return entries;
  }

 private:
  static constexpr int kMaxDepth = 64;
  static constexpr size_t kEntryBytesGuess = 256;

  // The members of an object after its "{", each value read by
  // `value(key)`.
  template <typename ReadValue>
  bool members(ReadValue value) {
    space();
    if (eat('}')) return true;
    do {
      space();
      std::string_view key;
      if (!string(&key)) return false;
      space();
      if (!eat(':')) return false;
      space();
      if (!value(key)) return false;
      space();
    } while (eat(','));
    return eat('}');
  }

  // An entry, after its "{". A later member of the same name wins; null
  // leaves what an earlier one set.
  bool entry(GitHubContent& out) {
    return members([&](std::string_view key) {
      std::string* field = key == "name"   ? &out.name
                           : key == "path" ? &out.path
                           : key == "type" ? &out.type
                                           : nullptr;
      if (field == nullptr) return skipValue(0);
      if (p_ < end_ && *p_ == '"') {
        std::string_view value;
        if (!string(&value)) return false;
        field->assign(value);
        return true;
      }
      return literal("null");
    });
  }

  bool skipValue(int depth) {
    if (p_ == end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '"': {
        std::string_view ignored;
        return string(&ignored);
      }
      case '{':
        ++p_;
        return members([&](std::string_view) { return skipValue(depth + 1); });
      case '[':
        ++p_;
        space();
        if (eat(']')) return true;
        do {
          space();
          if (!skipValue(depth + 1)) return false;
          space();
        } while (eat(','));
        return eat(']');
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return integer();
    }
  }

  bool string(std::string_view* out) {
    if (!eat('"')) return false;
    const char* start = p_;
    for (; p_ < end_; ++p_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        *out = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    return false;
  }

  // -?(0|[1-9][0-9]*), at most 18 digits; what follows must not continue a
  // number.
  bool integer() {
    eat('-');
    const char* digits = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const auto count = p_ - digits;
    if (count == 0 || count > 18 || (count > 1 && *digits == '0')) {
      return false;
    }
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  void space() {
    while (p_ < end_ &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  bool eat(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<std::vector<GitHubContent>> readPlainListing(
    std::string_view body) {
  return PlainListing(body).read();
}

base::Result<std::vector<GitHubContent>> decodeListing(std::string_view body) {
  ListingReader reader;
  bool ok = false;
  try {
    ok = json::sax_parse(body, &reader);
  } catch (const json::exception& e) {
    return base::Fail(base::JsonErrorMessage(e), base::ErrorKind::kInvalid);
  }
  if (!ok) {
    return std::unexpected(reader.error.value_or(
        base::Error("invalid listing", base::ErrorKind::kInvalid)));
  }
  return std::move(reader.entries);
}

namespace {

base::Result<json> parseDocument(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return base::Fail(base::JsonErrorMessage(e), base::ErrorKind::kInvalid);
  }
}

base::Error invalid(std::string message) {
  return base::Error(std::move(message), base::ErrorKind::kInvalid);
}

// A text member of `object`, or nullptr when it is missing or not a text.
const std::string* textMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

base::Result<std::string> folderSha(std::string_view listing,
                                    std::string_view name) {
  TW_TRY(json value, parseDocument(listing));
  if (!value.is_array()) {
    return std::unexpected(
        invalid(fmt::format("listing is {}, not an array", value.type_name())));
  }
  for (const json& entry : value) {
    if (!entry.is_object()) continue;
    const std::string* entry_name = textMember(entry, "name");
    const std::string* type = textMember(entry, "type");
    if (entry_name == nullptr || *entry_name != name || type == nullptr ||
        *type != "dir") {
      continue;
    }
    const std::string* sha = textMember(entry, "sha");
    // The sha goes into the next request's path.
    if (sha == nullptr || sha->empty() ||
        sha->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return std::unexpected(
          invalid(fmt::format("folder \"{}\" has no valid sha", name)));
    }
    return *sha;
  }
  return std::unexpected(
      invalid(fmt::format("listing has no folder \"{}\"", name)));
}

base::Result<std::vector<GitHubContent>> parseGitTree(std::string_view body,
                                                      std::string_view folder) {
  TW_TRY(json value, parseDocument(body));
  if (!value.is_object()) {
    return std::unexpected(
        invalid(fmt::format("tree is {}, not an object", value.type_name())));
  }
  auto truncated = value.find("truncated");
  if (truncated != value.end() && !truncated->is_boolean() &&
      !truncated->is_null()) {
    return std::unexpected(invalid(fmt::format(
        "member \"truncated\" is {}, not a boolean", truncated->type_name())));
  }
  if (truncated != value.end() && truncated->is_boolean() &&
      truncated->get<bool>()) {
    return std::unexpected(
        invalid("tree is truncated: the API left entries out"));
  }
  auto tree = value.find("tree");
  if (tree == value.end() || !tree->is_array()) {
    return std::unexpected(invalid(
        fmt::format("member \"tree\" is {}, not an array",
                    tree == value.end() ? "missing" : tree->type_name())));
  }
  std::vector<GitHubContent> entries;
  entries.reserve(tree->size());
  for (std::size_t i = 0; i < tree->size(); ++i) {
    const json& item = (*tree)[i];
    const std::string* path =
        item.is_object() ? textMember(item, "path") : nullptr;
    const std::string* type =
        item.is_object() ? textMember(item, "type") : nullptr;
    if (path == nullptr || type == nullptr) {
      return std::unexpected(invalid(fmt::format(
          "tree entry {}: want an object with texts \"path\" and \"type\"",
          i)));
    }
    GitHubContent& entry = entries.emplace_back();
    entry.name = *path;
    entry.path = fmt::format("{}/{}", folder, *path);
    entry.type = *type == "tree" ? "dir" : *type == "blob" ? "file" : *type;
  }
  return entries;
}

base::Result<std::vector<GitHubContent>> parseRouteList(std::string_view body) {
  // The general decoder reads a character at a time and costs most of a
  // sync's CPU time on a real listing; the quick pass reads the usual one.
  if (auto plain = readPlainListing(body)) return std::move(*plain);
  return decodeListing(body);
}

}  // namespace rsshub
