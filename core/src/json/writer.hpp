#pragma once

// Our own JSON writers (nlohmann's dump() gets the number text wrong and throws on bad UTF-8).
// Strings escape only the quotation mark, the backslash and characters below U+0020 (\b \t \n \f
// \r, else \u00xx in lower-case hex); every other byte, invalid UTF-8 included, is copied
// unchanged. Numbers follow number_text.hpp; a double that is not finite is written null.
// Object members come in the value's own order (ascending byte order for nlohmann objects).
// The writers never throw and never fail.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tellaro::json {

// Appends `text` as a JSON string, quotation marks included.
void append_json_string(std::string& out, std::string_view text);

// Compact text: no white space anywhere.
void append_compact_json(std::string& out, const nlohmann::json& value);
std::string json_value_compact_text(const nlohmann::json& value);

// Pretty text: one member or element per line, two spaces per nesting level, ": " after each
// key, empty containers as "[]" and "{}", nothing after the last closing bracket.
//
// The writer places separators itself: every value written while an array is open becomes its
// next element, and inside an object each key() is followed by exactly one value. A writer made
// with depth k writes its top-level value as if it stood k levels deep (an order written as an
// element of an array written elsewhere uses depth 1).
//
//   std::string out;
//   PrettyWriter w(out);
//   w.begin_array();
//   w.begin_object(); w.key("a"); w.integer(1); w.end_object();
//   w.end_array();                         // "[\n  {\n    \"a\": 1\n  }\n]"
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out, int depth = 0) : out_(out), base_depth_(depth) {}

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void number(double value);  // not finite: null
  void string(std::string_view value);
  // Any JSON value, containers written pretty at the current depth.
  void value(const nlohmann::json& value);

  // The nesting depth the next line is indented for (base depth plus open containers).
  int depth() const { return base_depth_ + static_cast<int>(frames_.size()); }
  std::string& out() { return out_; }

 private:
  struct Frame {
    bool object;
    std::size_t count;
  };
  void before_value();
  void new_line();
  void open(bool object, char bracket);
  void close(char bracket);

  std::string& out_;
  int base_depth_;
  std::vector<Frame> frames_;
};

}  // namespace tellaro::json
