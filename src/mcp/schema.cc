#include "mcp/schema.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "base/utf8.h"

namespace mcp {
namespace {

bool hasType(const Json& value, std::string_view type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  if (type == "integer") return AsInteger(value).has_value();
  return false;
}

std::string typeName(const Json& value) {
  if (value.is_number_integer()) return "integer";
  if (value.is_number()) return "number";
  return value.type_name();
}

base::Status misfit(std::string_view place, std::string message) {
  return base::Fail(fmt::format("{}: {}", place, message),
                    base::ErrorKind::kInvalid);
}

base::Status check(const Json& schema, const Json& value,
                   const std::string& place) {
  if (!schema.is_object()) return {};
  if (auto t = schema.find("type"); t != schema.end()) {
    bool fits = false;
    std::string wanted;
    if (t->is_string()) {
      fits = hasType(value, t->get<std::string>());
      wanted = t->get<std::string>();
    } else if (t->is_array()) {
      for (const Json& name : *t) {
        if (!name.is_string()) continue;
        fits = fits || hasType(value, name.get<std::string>());
        wanted += (wanted.empty() ? "" : " or ") + name.get<std::string>();
      }
    } else {
      fits = true;
    }
    if (!fits) {
      // A whole number too large for the integers the tools take: say so,
      // rather than that an integer is no integer.
      const bool whole =
          value.is_number_integer() ||
          (value.is_number_float() &&
           std::trunc(value.get<double>()) == value.get<double>());
      const bool wants_integer =
          wanted == "integer" || wanted.starts_with("integer or ") ||
          wanted.find(" or integer") != std::string::npos;
      if (whole && wants_integer) {
        return misfit(place, value.get<double>() > 0
                                 ? "must be at most 9223372036854775807"
                                 : "must be at least -9223372036854775808");
      }
      return misfit(place, fmt::format("must be of type {}, not {}", wanted,
                                       typeName(value)));
    }
  }
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array()) {
    bool found = false;
    std::string choices;
    for (const Json& choice : *e) {
      found = found || choice == value;
      choices += (choices.empty() ? "" : ", ") + Dump(choice);
    }
    if (!found) return misfit(place, "must be one of " + choices);
  }
  if (auto c = schema.find("const"); c != schema.end() && *c != value) {
    return misfit(place, "must be " + Dump(*c));
  }
  if (value.is_number()) {
    const double number = value.get<double>();
    if (auto m = schema.find("minimum");
        m != schema.end() && m->is_number() && number < m->get<double>()) {
      return misfit(place, "must be at least " + Dump(*m));
    }
    if (auto m = schema.find("maximum");
        m != schema.end() && m->is_number() && number > m->get<double>()) {
      return misfit(place, "must be at most " + Dump(*m));
    }
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto length = base::utf8::Length(text);
    if (auto m = schema.find("minLength"); m != schema.end()) {
      if (auto n = AsInteger(*m); n && static_cast<int64_t>(length) < *n) {
        return misfit(place, fmt::format("must be at least {} characters", *n));
      }
    }
    if (auto m = schema.find("maxLength"); m != schema.end()) {
      if (auto n = AsInteger(*m); n && static_cast<int64_t>(length) > *n) {
        return misfit(place, fmt::format("must be at most {} characters", *n));
      }
    }
  }
  if (value.is_array()) {
    if (auto m = schema.find("minItems"); m != schema.end()) {
      if (auto n = AsInteger(*m);
          n && static_cast<int64_t>(value.size()) < *n) {
        return misfit(place, fmt::format("must have at least {} items", *n));
      }
    }
    if (auto m = schema.find("maxItems"); m != schema.end()) {
      if (auto n = AsInteger(*m);
          n && static_cast<int64_t>(value.size()) > *n) {
        return misfit(place, fmt::format("must have at most {} items", *n));
      }
    }
    if (auto items = schema.find("items"); items != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        auto status = check(*items, value[i], fmt::format("{}[{}]", place, i));
        if (!status) return status;
      }
    }
  }
  if (value.is_object()) {
    if (auto required = schema.find("required");
        required != schema.end() && required->is_array()) {
      for (const Json& key : *required) {
        if (key.is_string() && !value.contains(key.get<std::string>())) {
          return misfit(place + "." + key.get<std::string>(), "is required");
        }
      }
    }
    const auto properties = schema.find("properties");
    const auto additional = schema.find("additionalProperties");
    for (const auto& [key, member] : value.items()) {
      std::string member_place = place;
      member_place += '.';
      member_place += key;
      if (properties != schema.end() && properties->is_object() &&
          properties->contains(key)) {
        auto status = check((*properties)[key], member, member_place);
        if (!status) return status;
      } else if (additional != schema.end()) {
        if (additional->is_boolean() && !additional->get<bool>()) {
          return misfit(member_place, "is not a known field");
        }
        auto status = check(*additional, member, member_place);
        if (!status) return status;
      }
    }
  }
  if (auto any = schema.find("anyOf"); any != schema.end() && any->is_array()) {
    base::Status first;
    for (const Json& option : *any) {
      auto status = check(option, value, place);
      if (status) return {};
      if (first) first = status;
    }
    if (!first) return first;
  }
  return {};
}

}  // namespace

base::Status Validate(const Json& schema, const Json& value,
                      std::string_view name) {
  return check(schema, value, std::string(name));
}

}  // namespace mcp
