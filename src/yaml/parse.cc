// The reader: libyaml events into a node tree with line numbers.
#include <yaml.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "yaml/scalar.h"
#include "yaml/yaml.h"

namespace yaml::detail {
namespace {

// Deeper nesting than any file of ours needs; bounds recursion on hostile
// input.
constexpr size_t kMaxDepth = 1000;
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(
        &parser_, reinterpret_cast<const unsigned char*>(text.data()),
        text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  base::Result<std::shared_ptr<const Node>> Run();

 private:
  // Wraps an event so it is always released.
  struct Event {
    yaml_event_t event{};
    ~Event() { yaml_event_delete(&event); }
  };

  base::Status next(Event& e);
  base::Error libyamlError() const;
  base::Result<std::shared_ptr<Node>> node(Event& first, size_t depth);
  void open(const yaml_char_t* name) {
    if (name != nullptr) open_.insert(reinterpret_cast<const char*>(name));
  }
  // A node is given its anchor once it is complete; a later definition of
  // the same name replaces an earlier one.
  void define(const yaml_char_t* name, const std::shared_ptr<Node>& n);
  static base::Status checkDuplicates(const Node& mapping);

  std::string_view text_;
  yaml_parser_t parser_;
  std::unordered_map<std::string, std::shared_ptr<Node>> anchors_;
  // Anchors on collections still being read: an alias to one would make the
  // tree hold itself (a reference cycle, and endless recursion when decoded).
  std::unordered_set<std::string> open_;
};

base::Error Parser::libyamlError() const {
  size_t line = parser_.problem_mark.line + 1;
  if (parser_.error == YAML_READER_ERROR) {
    // Reader errors carry a byte offset, not a mark.
    size_t offset = std::min(parser_.problem_offset, text_.size());
    line = 1 + std::count(text_.begin(), text_.begin() + offset, '\n');
  }
  std::string problem =
      parser_.problem != nullptr ? parser_.problem : "unknown error";
  return LineError(static_cast<int>(line), problem);
}

base::Status Parser::next(Event& e) {
  if (!yaml_parser_parse(&parser_, &e.event)) {
    // The event is left empty on failure; zero it so the destructor is safe.
    e.event = yaml_event_t{};
    return std::unexpected(libyamlError());
  }
  return {};
}

void Parser::define(const yaml_char_t* name, const std::shared_ptr<Node>& n) {
  if (name == nullptr) return;
  std::string key = reinterpret_cast<const char*>(name);
  open_.erase(key);
  anchors_[key] = n;
}

base::Status Parser::checkDuplicates(const Node& mapping) {
  std::unordered_map<std::string_view, int> seen;
  for (const Node::Entry& entry : mapping.entries) {
    if (entry.key->kind != Node::Kind::kScalar) continue;
    auto [it, inserted] = seen.emplace(entry.key->value, entry.key->line);
    if (!inserted) {
      return std::unexpected(
          LineError(entry.key->line,
                    fmt::format("mapping key \"{}\" already defined at line {}",
                                entry.key->value, it->second)));
    }
  }
  return {};
}

base::Result<std::shared_ptr<Node>> Parser::node(Event& first, size_t depth) {
  const yaml_event_t& ev = first.event;
  const int line = static_cast<int>(ev.start_mark.line) + 1;
  if (depth > kMaxDepth) {
    return std::unexpected(
        LineError(line, fmt::format("exceeded max depth of {}", kMaxDepth)));
  }
  auto n = std::make_shared<Node>();
  n->line = line;
  auto setTag = [&](const yaml_char_t* tag) {
    if (tag != nullptr) n->tag = reinterpret_cast<const char*>(tag);
  };
  switch (ev.type) {
    case YAML_ALIAS_EVENT: {
      std::string name = reinterpret_cast<const char*>(ev.data.alias.anchor);
      if (open_.contains(name)) {
        return std::unexpected(LineError(
            line, fmt::format("anchor '{}' value contains itself", name)));
      }
      auto it = anchors_.find(name);
      if (it == anchors_.end()) {
        return std::unexpected(LineError(
            line, fmt::format("unknown anchor '{}' referenced", name)));
      }
      return it->second;
    }
    case YAML_SCALAR_EVENT: {
      n->kind = Node::Kind::kScalar;
      n->value.assign(reinterpret_cast<const char*>(ev.data.scalar.value),
                      ev.data.scalar.length);
      n->plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
      setTag(ev.data.scalar.tag);
      define(ev.data.scalar.anchor, n);
      return n;
    }
    case YAML_SEQUENCE_START_EVENT: {
      n->kind = Node::Kind::kSequence;
      setTag(ev.data.sequence_start.tag);
      open(ev.data.sequence_start.anchor);
      for (;;) {
        Event e;
        TW_TRY_STATUS(next(e));
        if (e.event.type == YAML_SEQUENCE_END_EVENT) break;
        TW_TRY(std::shared_ptr<Node> item, node(e, depth + 1));
        n->items.push_back(std::move(item));
      }
      define(ev.data.sequence_start.anchor, n);
      return n;
    }
    case YAML_MAPPING_START_EVENT: {
      n->kind = Node::Kind::kMapping;
      setTag(ev.data.mapping_start.tag);
      open(ev.data.mapping_start.anchor);
      for (;;) {
        Event k;
        TW_TRY_STATUS(next(k));
        if (k.event.type == YAML_MAPPING_END_EVENT) break;
        TW_TRY(std::shared_ptr<Node> key, node(k, depth + 1));
        Event v;
        TW_TRY_STATUS(next(v));
        TW_TRY(std::shared_ptr<Node> value, node(v, depth + 1));
        n->entries.push_back({std::move(key), std::move(value)});
      }
      TW_TRY_STATUS(checkDuplicates(*n));
      define(ev.data.mapping_start.anchor, n);
      return n;
    }
    default:
      return std::unexpected(LineError(line, "unexpected event"));
  }
}

base::Result<std::shared_ptr<const Node>> Parser::Run() {
  for (;;) {
    Event e;
    TW_TRY_STATUS(next(e));
    switch (e.event.type) {
      case YAML_STREAM_END_EVENT:
        return std::shared_ptr<const Node>();
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_START_EVENT:
        continue;
      default: {
        // The first document's root; later documents are not read.
        TW_TRY(std::shared_ptr<Node> root, node(e, 0));
        return std::shared_ptr<const Node>(std::move(root));
      }
    }
  }
}

// The type a scalar stands for: its explicit core tag, else str when quoted
// and the resolved type when plain.
std::string scalarTag(const Node& n) {
  if (!n.tag.empty() && n.tag != "!") {
    if (n.tag.starts_with(kCoreTagPrefix))
      return n.tag.substr(kCoreTagPrefix.size());
    return n.tag;
  }
  if (!n.plain || n.tag == "!") return "str";
  return TagName(Resolve(n.value));
}

}  // namespace

base::Result<std::shared_ptr<const Node>> Parse(std::string_view text) {
  Parser parser(text);
  return parser.Run();
}

base::Error LineError(int line, std::string_view message) {
  return base::Error(fmt::format("yaml: line {}: {}", line, message),
                     base::ErrorKind::kInvalid);
}

std::string NodeName(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kSequence:
      return "!!seq";
    case Node::Kind::kMapping:
      return "!!map";
    case Node::Kind::kScalar:
      break;
  }
  std::string tag = scalarTag(node);
  std::string_view value = node.value;
  std::string shown(value.substr(0, 40));
  if (value.size() > 40) shown += "...";
  return fmt::format("{}{} `{}`", tag.starts_with("!") ? "" : "!!", tag, shown);
}

bool IsNull(const Node& node) {
  return node.kind == Node::Kind::kScalar && scalarTag(node) == "null";
}

base::Error MismatchError(const Node& node, std::string_view into) {
  return LineError(node.line, fmt::format("cannot unmarshal {} into {}",
                                          NodeName(node), into));
}

base::Status DecodeScalar(const Node& node, std::string& out) {
  if (node.kind != Node::Kind::kScalar)
    return std::unexpected(MismatchError(node, "string"));
  if (IsNull(node)) return {};
  out = node.value;
  return {};
}

base::Status DecodeScalar(const Node& node, bool& out) {
  if (IsNull(node)) return {};
  if (node.kind != Node::Kind::kScalar || scalarTag(node) != "bool") {
    return std::unexpected(MismatchError(node, "bool"));
  }
  out = BoolValue(node.value);
  return {};
}

base::Status DecodeInteger(const Node& node, int64_t min, uint64_t max,
                           bool is_signed, int64_t& signed_out,
                           uint64_t& unsigned_out) {
  if (IsNull(node)) return {};
  const char* into = is_signed ? "int" : "uint";
  if (node.kind != Node::Kind::kScalar || scalarTag(node) != "int" ||
      Resolve(node.value) != PlainType::kInt) {
    return std::unexpected(MismatchError(node, into));
  }
  std::optional<IntValue> v = ParseInt(node.value);
  bool fits = v.has_value();
  if (fits && v->negative) {
    // -min as an unsigned magnitude, without overflowing int64.
    uint64_t limit = is_signed ? static_cast<uint64_t>(-(min + 1)) + 1 : 0;
    fits = v->magnitude <= limit;
    if (fits)
      signed_out =
          v->magnitude == 0 ? 0 : -static_cast<int64_t>(v->magnitude - 1) - 1;
  } else if (fits) {
    fits = v->magnitude <= max;
    if (fits) {
      unsigned_out = v->magnitude;
      signed_out = static_cast<int64_t>(v->magnitude);
    }
  }
  if (!fits) return std::unexpected(MismatchError(node, into));
  return {};
}

}  // namespace yaml::detail

namespace yaml {

const detail::Node* Mapper::lookup(std::string_view key) const {
  const detail::Node* found = nullptr;
  for (const detail::Node::Entry& entry : node_->entries) {
    if (entry.key->kind == detail::Node::Kind::kScalar &&
        entry.key->value == key) {
      found = entry.value.get();
    }
  }
  return found;
}

}  // namespace yaml
