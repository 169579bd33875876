// The writer: the project's file layout, with scalar styles chosen so each
// text reads back as itself.
#include <string>

#include "base/utf8.h"
#include "yaml/scalar.h"
#include "yaml/yaml.h"

namespace yaml::detail {
namespace {

// The indentation of content nested under a key or dash at `column`: the
// next multiple of four.
int nestedIndent(int column) { return (column + 4) / 4 * 4; }

void indent(std::string& out, int column) {
  out.append(static_cast<size_t>(column), ' ');
}

// A text as a scalar after "key: " or "- " at `column`; ends the line.
void writeText(std::string& out, std::string_view raw, int column) {
  std::string valid = base::utf8::ToValid(raw);
  std::string_view text = valid;
  switch (ChooseStyle(text)) {
    case ScalarStyle::kPlain:
      out.append(text);
      break;
    case ScalarStyle::kSingleQuoted:
      out += SingleQuoted(text);
      break;
    case ScalarStyle::kDoubleQuoted:
      out += DoubleQuoted(text);
      break;
    case ScalarStyle::kLiteral: {
      // Chomping keeps exactly the trailing line feeds the text has.
      size_t trailing = 0;
      while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n')
        ++trailing;
      out += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
      out += '\n';
      const int content = nestedIndent(column);
      std::string_view body = text.substr(0, text.size() - trailing);
      size_t start = 0;
      for (;;) {
        size_t end = body.find('\n', start);
        std::string_view line = body.substr(
            start, end == std::string_view::npos ? end : end - start);
        if (!line.empty()) {
          indent(out, content);
          out.append(line);
        }
        out += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
      // The line feed of the last line is written; the rest are empty lines.
      if (trailing > 1) out.append(trailing - 1, '\n');
      return;
    }
  }
  out += '\n';
}

// A mapping key: never a block, so texts with line breaks go double-quoted.
void writeKey(std::string& out, std::string_view raw) {
  std::string valid = base::utf8::ToValid(raw);
  switch (ChooseStyle(valid)) {
    case ScalarStyle::kPlain:
      out += valid;
      break;
    case ScalarStyle::kSingleQuoted:
      out += SingleQuoted(valid);
      break;
    default:
      out += DoubleQuoted(valid);
      break;
  }
}

void writeSequence(std::string& out, const Value& seq, int column,
                   bool first_inline);
void writeMapping(std::string& out, const Value& map, int column,
                  bool first_inline);

// A value after "key:" (or after "- " when `item`), the key or dash at
// `column`.
void writeNested(std::string& out, const Value& v, int column, bool item) {
  switch (v.kind) {
    case Value::Kind::kRaw:
      out += ' ';
      out += v.text;
      out += '\n';
      return;
    case Value::Kind::kText:
      out += ' ';
      writeText(out, v.text, column);
      return;
    case Value::Kind::kSequence:
      if (v.items.empty()) {
        out += " []\n";
      } else if (item) {
        out += ' ';
        writeSequence(out, v, column + 2, true);
      } else {
        out += '\n';
        writeSequence(out, v, nestedIndent(column), false);
      }
      return;
    case Value::Kind::kMapping:
      if (v.entries.empty()) {
        out += " {}\n";
      } else if (item) {
        out += ' ';
        writeMapping(out, v, column + 2, true);
      } else {
        out += '\n';
        writeMapping(out, v, nestedIndent(column), false);
      }
      return;
  }
}

void writeSequence(std::string& out, const Value& seq, int column,
                   bool first_inline) {
  bool first = true;
  for (const Value& item : seq.items) {
    if (!(first && first_inline)) indent(out, column);
    first = false;
    out += '-';
    writeNested(out, item, column, true);
  }
}

void writeMapping(std::string& out, const Value& map, int column,
                  bool first_inline) {
  bool first = true;
  for (const Value::Entry& entry : map.entries) {
    if (!(first && first_inline)) indent(out, column);
    first = false;
    writeKey(out, entry.key);
    out += ':';
    writeNested(out, entry.value, column, false);
  }
}

}  // namespace

std::string Write(const Value& root) {
  std::string out;
  switch (root.kind) {
    case Value::Kind::kMapping:
      if (root.entries.empty()) return "{}\n";
      writeMapping(out, root, 0, false);
      return out;
    case Value::Kind::kSequence:
      if (root.items.empty()) return "[]\n";
      writeSequence(out, root, 0, false);
      return out;
    case Value::Kind::kRaw:
      return root.text + "\n";
    case Value::Kind::kText:
      writeText(out, root.text, 0);
      return out;
  }
  return out;
}

}  // namespace yaml::detail
