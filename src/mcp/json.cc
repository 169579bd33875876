#include "mcp/json.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

namespace mcp {
namespace {

// Builds the value from the reader's events; refuses a depth beyond
// kMaxDepth at once (returning false ends the parse), so a nesting bomb
// costs neither stack nor memory.
class Builder : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool b) override { return put(Json(b)); }
  bool number_integer(number_integer_t i) override { return put(Json(i)); }
  bool number_unsigned(number_unsigned_t u) override { return put(Json(u)); }
  bool number_float(number_float_t f, const string_t& text) override {
    return put(Json(f), &text);
  }
  bool string(string_t& s) override { return put(Json(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    error_ = fmt::format("{} at byte {}", reason(e.what()), position);
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }
  std::string& id_text() { return id_text_; }

 private:
  // "[json.exception.parse_error.101] parse error at line 1, column 2:
  // syntax error while parsing value - invalid literal; last read: 'x'":
  // the part after " - ", which says what was wrong, without the token it
  // quotes (which may be long and is the client's own text).
  static std::string reason(std::string_view what) {
    auto dash = what.find(" - ");
    if (dash != std::string_view::npos) what.remove_prefix(dash + 3);
    // "[json.exception.out_of_range.406] number overflow parsing '<the
    // number>'": the kind of error alone.
    if (what.starts_with("[json.exception.")) {
      const auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    if (const auto token = what.find(" parsing '");
        token != std::string_view::npos) {
      what = what.substr(0, token);
    }
    std::string text(what);
    auto quoted = text.find("; last read: ");
    if (quoted != std::string::npos) {
      auto after = text.rfind("'; expected ");
      text = after != std::string::npos && after > quoted
                 ? text.substr(0, quoted) + text.substr(after + 1)
                 : text.substr(0, quoted);
    }
    return text;
  }

  bool put(Json value, const string_t* number_text = nullptr) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Json& parent = *stack_.back();
    if (parent.is_object()) {
      if (stack_.size() == 1 && key_ == "id") {
        id_text_ = number_text != nullptr ? *number_text : std::string();
        if (value.is_number() && number_text == nullptr) {
          id_text_ = value.dump();
        }
      }
      parent[key_] = std::move(value);
    } else {
      parent.push_back(std::move(value));
    }
    return true;
  }

  bool open(Json value) {
    if (stack_.size() >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    if (stack_.empty()) {
      root_ = std::move(value);
      stack_.push_back(&root_);
      return true;
    }
    Json& parent = *stack_.back();
    if (parent.is_object()) {
      if (stack_.size() == 1 && key_ == "id") id_text_.clear();
      Json& slot = parent[key_];
      slot = std::move(value);
      stack_.push_back(&slot);
    } else {
      parent.push_back(std::move(value));
      stack_.push_back(&parent.back());
    }
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> stack_;
  std::string key_;
  std::string error_;
  std::string id_text_;
  bool too_deep_ = false;
};

}  // namespace

base::Result<ParsedMessage> ParseMessage(std::string_view text) {
  Builder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder,
                         Json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& e) {
    return base::Fail("invalid JSON: " + base::JsonErrorMessage(e),
                      base::ErrorKind::kInvalid);
  }
  if (builder.too_deep()) {
    return base::Fail(
        fmt::format("invalid JSON: nested deeper than {} levels", kMaxDepth),
        base::ErrorKind::kInvalid);
  }
  if (!ok) {
    return base::Fail("invalid JSON: " + builder.error(),
                      base::ErrorKind::kInvalid);
  }
  ParsedMessage message{std::move(builder.root()), {}};
  if (message.value.is_object()) {
    auto id = message.value.find("id");
    if (id != message.value.end() && id->is_number()) {
      message.id_number_text = std::move(builder.id_text());
    }
  }
  return message;
}

std::string Dump(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false,
                    Json::error_handler_t::replace);
}

std::optional<int64_t> AsInteger(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 is the first double past the range.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

}  // namespace mcp
