/*
 * Writes JSON text by appending to a string the caller owns, either compact by recursion over a
 * value or pretty through a writer driven call by call. The pretty writer keeps a stack of open
 * containers, each with its member count, and derives commas, line breaks and indentation from it.
 * Both forms share the same escaping for strings and keys.
 */
#include "json/writer.hpp"

#include "json/number_text.hpp"
#include "text/escape.hpp"

namespace tellaro::json {

void append_json_string(std::string& out, std::string_view text) {
  text::append_quoted(out, text, text::kJsonEscapes);
}

void append_compact_json(std::string& out, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    // Binary and discarded values have no JSON form; null keeps the surrounding text well formed.
    case T::null:
    case T::discarded:
    case T::binary:
      out += "null";
      return;
    case T::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case T::number_unsigned:
    case T::number_integer:
    case T::number_float:
      append_json_number_text(out, value);
      return;
    case T::string:
      append_json_string(out, *value.get_ptr<const std::string*>());
      return;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& element : *value.get_ptr<const nlohmann::json::array_t*>()) {
        if (!first) out += ',';
        first = false;
        append_compact_json(out, element);
      }
      out += ']';
      return;
    }
    case T::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : *value.get_ptr<const nlohmann::json::object_t*>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, k);
        out += ':';
        append_compact_json(out, v);
      }
      out += '}';
      return;
    }
  }
}

std::string json_value_compact_text(const nlohmann::json& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

void PrettyWriter::new_line() {
  out_ += '\n';
  // With base depth 1 and one open container the line starts with 4 spaces.
  out_.append(static_cast<std::size_t>(2 * depth()), ' ');
}

// Runs before each value: at top level it adds nothing, in an array it counts the element and
// starts its line, with a comma from the second one on.
void PrettyWriter::before_value() {
  if (frames_.empty()) return;
  Frame& top = frames_.back();
  if (top.object) return;  // the key has placed the separator
  if (top.count > 0) out_ += ',';
  ++top.count;
  new_line();
}

void PrettyWriter::open(bool object, char bracket) {
  // Must come before the push, so that the container counts as an element of its parent and its
  // bracket is indented at the parent's depth.
  before_value();
  out_ += bracket;
  frames_.push_back(Frame{object, 0});
}

void PrettyWriter::close(char bracket) {
  if (frames_.empty()) return;
  // The count is read before the frame goes, and the new line is started after it, so that the
  // bracket is indented at the parent's depth; an empty container closes on the line it was opened
  // on.
  const bool had_members = frames_.back().count > 0;
  frames_.pop_back();
  if (had_members) new_line();
  out_ += bracket;
}

void PrettyWriter::begin_object() { open(true, '{'); }
void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::begin_array() { open(false, '['); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::key(std::string_view key) {
  if (frames_.empty() || !frames_.back().object) return;
  Frame& top = frames_.back();
  if (top.count > 0) out_ += ',';
  ++top.count;
  new_line();
  append_json_string(out_, key);
  out_ += ": ";
}

void PrettyWriter::null() {
  before_value();
  out_ += "null";
}

void PrettyWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void PrettyWriter::integer(std::int64_t value) {
  before_value();
  append_integer_text(out_, value);
}

void PrettyWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  append_unsigned_text(out_, value);
}

void PrettyWriter::number(double value) {
  before_value();
  append_double_text(out_, value);
}

void PrettyWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void PrettyWriter::value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::array:
      begin_array();
      for (const auto& element : *value.get_ptr<const nlohmann::json::array_t*>()) {
        // The parameter hides the method of the same name, hence this->.
        this->value(element);
      }
      end_array();
      return;
    case T::object:
      begin_object();
      for (const auto& [k, v] : *value.get_ptr<const nlohmann::json::object_t*>()) {
        key(k);
        this->value(v);
      }
      end_object();
      return;
    default:
      // Arrays and objects do not get here: open() places their separator, and a second call would
      // count them twice.
      before_value();
      append_compact_json(out_, value);
  }
}

}  // namespace tellaro::json
