#include "output/json.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace output {
namespace {

void appendIndent(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void appendEscape(std::string& out, char32_t c) {
  fmt::format_to(std::back_inserter(out), "\\u{:04x}",
                 static_cast<uint32_t>(c));
}

}  // namespace

Json::Json(const base::Time& t) : value_(base::FormatRFC3339(t)) {}

Json& Json::Set(std::string key, Json value) & {
  if (IsNull()) value_ = Members{};
  if (auto* members = std::get_if<Members>(&value_)) {
    members->emplace_back(std::move(key), std::move(value));
  }
  return *this;
}

Json&& Json::Set(std::string key, Json value) && {
  Set(std::move(key), std::move(value));
  return std::move(*this);
}

Json& Json::Push(Json value) & {
  if (IsNull()) value_ = std::vector<Json>{};
  if (auto* elements = std::get_if<std::vector<Json>>(&value_)) {
    elements->push_back(std::move(value));
  }
  return *this;
}

Json&& Json::Push(Json value) && {
  Push(std::move(value));
  return std::move(*this);
}

bool Json::IsNull() const {
  return std::holds_alternative<std::nullptr_t>(value_);
}

std::size_t Json::Size() const {
  if (auto* members = std::get_if<Members>(&value_)) return members->size();
  if (auto* elements = std::get_if<std::vector<Json>>(&value_)) {
    return elements->size();
  }
  return 0;
}

std::string Json::Indented() const {
  std::string out;
  write(out, 0);
  out.push_back('\n');
  return out;
}

void Json::write(std::string& out, int depth) const {
  if (IsNull()) {
    out += "null";
  } else if (auto* b = std::get_if<bool>(&value_)) {
    out += *b ? "true" : "false";
  } else if (auto* i = std::get_if<int64_t>(&value_)) {
    fmt::format_to(std::back_inserter(out), "{}", *i);
  } else if (auto* u = std::get_if<uint64_t>(&value_)) {
    fmt::format_to(std::back_inserter(out), "{}", *u);
  } else if (auto* s = std::get_if<std::string>(&value_)) {
    AppendJsonString(out, *s);
  } else if (auto* elements = std::get_if<std::vector<Json>>(&value_)) {
    if (elements->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t k = 0; k < elements->size(); ++k) {
      appendIndent(out, depth + 1);
      (*elements)[k].write(out, depth + 1);
      out += k + 1 < elements->size() ? ",\n" : "\n";
    }
    appendIndent(out, depth);
    out += "]";
  } else if (auto* members = std::get_if<Members>(&value_)) {
    if (members->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t k = 0; k < members->size(); ++k) {
      appendIndent(out, depth + 1);
      AppendJsonString(out, (*members)[k].first);
      out += ": ";
      (*members)[k].second.write(out, depth + 1);
      out += k + 1 < members->size() ? ",\n" : "\n";
    }
    appendIndent(out, depth);
    out += "}";
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size();) {
    base::utf8::Decoded d = base::utf8::DecodeAt(text, pos);
    char32_t c = d.code_point;
    if (!d.valid) {
      out += "\\ufffd";
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x2028 ||
               c == 0x2029) {
      appendEscape(out, c);
    } else {
      out.append(text.substr(pos, d.length));
    }
    pos += d.length;
  }
  out.push_back('"');
}

}  // namespace output
