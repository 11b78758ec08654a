#pragma once

// A small pull reader over JSON text, for records read straight from reply text (the instrument
// reply, the symbol-suggest reply, push envelopes): a key met twice can fail the record, and every
// failure names the point where reading stopped as " at line L column C" (both from 1; the
// column counts bytes, and is that of the last byte consumed, or of the offending byte where the
// failure is about the next character: "trailing characters", "expected value", ...).
//
// Usage. Each value is read by exactly one call: peek() tells what comes, then read_value(),
// skip_value(), or begin_object()/begin_array() followed by the loop below.
//
//   Reader r(text);
//   if (auto b = r.begin_object(); !b) return b.error();
//   for (;;) {
//     auto key = r.next_key();           // none once the closing '}' has been consumed
//     if (!key) return key.error();
//     if (!*key) break;
//     ... read or skip the value of **key (the view lives until the next call) ...
//   }
//   // arrays: begin_array(), then `while (next_element()) { read one value }`
//   if (auto f = r.finish(); !f) return f.error();   // only white space may follow
//
// A key or element whose value was not read is skipped by the next next_key()/next_element().
// Numbers keep their kind: an integer without fraction and exponent is unsigned (0..2^64-1) or,
// when negative, signed (>= -2^63); everything else is a double, "-0" the double -0.0. Strings
// are decoded (escapes, surrogate pairs); raw bytes >= 0x80 pass through unchecked. Object values
// read with read_value() keep the last value of a repeated key. Containers nest at most
// max_depth deep ("recursion limit exceeded"). Syntax failures use the usual reader words
// ("expected value", "EOF while parsing a string", "trailing comma", ...). After a failure the
// reader must not be used again (failed() tells, failure() keeps the first one). The reader views
// `text`, which must outlive it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/failure.hpp"
#include "json/scan.hpp"

// The reader's common steps are inlined where they are called, so that their results stay in
// registers; the rest (failures, escapes, long numbers) is out of line.
#define TELLARO_READER_INLINE [[gnu::always_inline]] inline

namespace tellaro::json {

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const TextPosition&) const = default;
};

class Reader {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  // A number as read, with its kind.
  struct Number {
    nlohmann::json::value_t type = nlohmann::json::value_t::number_unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
    // The number as a double, integers converted to the nearest one (what a value's get<double>()
    // gives).
    double as_double() const {
      switch (type) {
        case nlohmann::json::value_t::number_unsigned:
          return static_cast<double>(unsigned_value);
        case nlohmann::json::value_t::number_integer:
          return static_cast<double>(signed_value);
        default:
          return float_value;
      }
    }
    nlohmann::json value() const {
      switch (type) {
        case nlohmann::json::value_t::number_unsigned:
          return nlohmann::json(unsigned_value);
        case nlohmann::json::value_t::number_integer:
          return nlohmann::json(signed_value);
        default:
          return nlohmann::json(float_value);
      }
    }
  };
  static constexpr std::size_t kDefaultMaxDepth = 128;

  explicit Reader(std::string_view text, std::size_t max_depth = kDefaultMaxDepth)
      : text_(text), max_depth_(max_depth) {}

  // The kind of the value that starts here (white space and a pending ':' are consumed).
  TELLARO_READER_INLINE JsonResult<Kind> peek() {
    if (!frames_.empty() && frames_.back().colon && !consume_colon_fast()) return peek_slow();
    skip_whitespace();
    if (!at_end()) {
      const Kind* k = kind_of(text_[pos_]);
      if (k != nullptr) return *k;
    }
    return peek_slow();
  }

  // Consume '{' / '['. The value here must be of that kind.
  JsonResult<void> begin_object() { return open(true, '{'); }
  JsonResult<void> begin_array() { return open(false, '['); }
  // The next key of the innermost object (its ':' is consumed when the value is read), or none
  // once its '}' has been consumed.
  TELLARO_READER_INLINE JsonResult<std::optional<std::string_view>> next_key() {
    // The common case here; anything else (a value to skip, a failure, an escaped key) from the
    // start again in next_key_slow().
    if (frames_.empty() || !frames_.back().object || frames_.back().pending) return next_key_slow();
    const std::size_t start = pos_;
    skip_whitespace();
    Frame& f = frames_.back();
    if (!at_end()) {
      char c = text_[pos_];
      if (c == '}') {
        ++pos_;
        frames_.pop_back();
        return std::optional<std::string_view>();
      }
      bool ok = true;
      if (!f.first) {
        ok = c == ',';
        ++pos_;
        skip_whitespace();
        ok = ok && !at_end();
        if (ok) c = text_[pos_];
      }
      if (ok && c == '"') {
        const std::size_t stop = find_string_stop(text_, pos_ + 1);
        if (stop < text_.size() && text_[stop] == '"') {
          const std::string_view key(text_.data() + pos_ + 1, stop - pos_ - 1);
          pos_ = stop + 1;
          f.first = false;
          f.pending = true;
          f.colon = true;
          return std::optional<std::string_view>(key);
        }
      }
    }
    pos_ = start;
    return next_key_slow();
  }
  // True when another element of the innermost array follows; false once its ']' has been consumed.
  TELLARO_READER_INLINE JsonResult<bool> next_element() {
    if (frames_.empty() || frames_.back().object || frames_.back().pending) {
      return next_element_slow();
    }
    const std::size_t start = pos_;
    skip_whitespace();
    Frame& f = frames_.back();
    if (!at_end()) {
      if (text_[pos_] == ']') {
        ++pos_;
        frames_.pop_back();
        return false;
      }
      if (f.first) {
        f.first = false;
        f.pending = true;
        return true;
      }
      if (text_[pos_] == ',') {
        ++pos_;
        skip_whitespace();
        if (!at_end() && text_[pos_] != ']') {
          f.pending = true;
          return true;
        }
      }
    }
    pos_ = start;
    return next_element_slow();
  }

  // One complete value into a dynamic value.
  JsonResult<nlohmann::json> read_value();
  // A string value, decoded (the view lives until the next call), and a number value. The value
  // here must be of that kind; each gives what read_value() would hold.
  TELLARO_READER_INLINE JsonResult<std::string_view> read_string() {
    if (!prepare_value_fast()) return read_string_slow();
    if (!at_end() && text_[pos_] == '"') {
      const std::size_t stop = find_string_stop(text_, pos_ + 1);
      if (stop < text_.size() && text_[stop] == '"') {
        const std::string_view text(text_.data() + pos_ + 1, stop - pos_ - 1);
        pos_ = stop + 1;
        return text;
      }
    }
    return read_string_slow();
  }
  TELLARO_READER_INLINE JsonResult<Number> read_number() {
    if (!prepare_value_fast()) return read_number_slow();
    Number n;
    if (short_number(n)) return n;
    return read_number_slow();
  }
  // One complete value, checked for syntax only.
  JsonResult<void> skip_value();
  // One complete value, checked as read_value() checks it (numbers in range too), not built.
  JsonResult<void> check_value();
  // Where the next value starts (a pending ':' and white space are consumed); text_from() then
  // gives the text from there to the last byte consumed.
  JsonResult<std::size_t> value_start();
  std::string_view text_from(std::size_t start) const { return text_.substr(start, pos_ - start); }
  // After the top-level value: only spaces, tabs, line feeds and carriage returns may follow.
  JsonResult<void> finish();

  // `message` + " at line L column C" for the last byte consumed.
  JsonError error_here(std::string_view message) const;
  // `message` + the position of the next byte after white space (the end of the text at its end).
  JsonError error_at_next(std::string_view message);
  TextPosition position() const { return position_of(pos_); }
  // How many bytes of the text have been consumed, and how many are left.
  std::size_t consumed() const { return pos_; }
  std::size_t remaining() const { return text_.size() - pos_; }

  // Whether a failure was made here (syntax, or one built with error_here()/error_at_next()).
  bool failed() const { return failed_; }
  // The first such failure.
  JsonError failure() const { return JsonError{failure_}; }

 private:
  struct Frame {
    bool object = false;
    bool first = true;
    bool pending = false;  // a key/element was announced whose value has not been read
    bool colon = false;    // ... and its key's ':' is still to come
  };
  // The open containers, innermost last; the first few held without allocating. The innermost
  // is kept at hand, as nearly every step looks at it.
  class Frames {
   public:
    Frames() = default;
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    Frame& back() { return *top_; }
    const Frame& back() const { return *top_; }
    void push_back(Frame frame) {
      if (size_ < kInline) {
        inline_[size_] = frame;
      } else {
        more_.push_back(frame);
      }
      ++size_;
      point_at_top();
    }
    void pop_back() {
      if (size_ > kInline) more_.pop_back();
      --size_;
      point_at_top();
    }

   private:
    void point_at_top() {
      top_ = size_ == 0 ? nullptr : size_ <= kInline ? &inline_[size_ - 1] : &more_.back();
    }
    static constexpr std::size_t kInline = 16;
    std::array<Frame, kInline> inline_;
    std::vector<Frame> more_;
    std::size_t size_ = 0;
    Frame* top_ = nullptr;
  };

  // Every byte that is not white space and not a control character fails the first test.
  static bool is_space(char c) {
    return static_cast<unsigned char>(c) <= ' ' &&
           (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // The kind a value that starts with `c` has, or null when none starts so.
  TELLARO_READER_INLINE static const Kind* kind_of(char c) {
    static constexpr Kind kinds[] = {Kind::Null,   Kind::Boolean, Kind::Number,
                                     Kind::String, Kind::Array,   Kind::Object};
    switch (c) {
      case 'n':
        return &kinds[0];
      case 't':
      case 'f':
        return &kinds[1];
      case '"':
        return &kinds[3];
      case '[':
        return &kinds[4];
      case '{':
        return &kinds[5];
      default:
        return c == '-' || is_digit(c) ? &kinds[2] : nullptr;
    }
  }

  JsonResult<void> prepare_value();
  // prepare_value() where the pending ':' is there: false (nothing consumed) when it is not.
  TELLARO_READER_INLINE bool prepare_value_fast() {
    if (!frames_.empty() && frames_.back().pending) {
      Frame& f = frames_.back();
      if (f.colon && !consume_colon_fast()) return false;
      f.pending = false;
    }
    skip_whitespace();
    return true;
  }
  // consume_colon() where the ':' is there: false (nothing consumed) when it is not.
  TELLARO_READER_INLINE bool consume_colon_fast() {
    std::size_t i = pos_;
    while (i < text_.size() && is_space(text_[i])) ++i;
    if (i >= text_.size() || text_[i] != ':') return false;
    pos_ = i + 1;
    frames_.back().colon = false;
    return true;
  }
  JsonResult<void> consume_colon();
  TELLARO_READER_INLINE void skip_whitespace() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // A number here with at most 15 digits and no exponent, read as parse_number() reads it; false
  // (nothing consumed) for any other text.
  TELLARO_READER_INLINE bool short_number(Number& n) {
    static constexpr double kScales[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* const d = text_.data();
    const std::size_t size = text_.size();
    std::size_t i = pos_;
    const bool negative = i < size && d[i] == '-';
    if (negative) ++i;
    const std::size_t first = i;
    std::uint64_t mantissa = 0;
    if (i < size && d[i] == '0') {
      ++i;
    } else {
      for (; i < size && is_digit(d[i]); ++i) mantissa = mantissa * 10 + (d[i] - '0');
    }
    std::size_t digits = i - first;
    if (digits == 0 || (i < size && is_digit(d[i]))) return false;
    std::size_t fraction = 0;
    if (i < size && d[i] == '.') {
      const std::size_t point = ++i;
      for (; i < size && is_digit(d[i]); ++i) mantissa = mantissa * 10 + (d[i] - '0');
      fraction = i - point;
      if (fraction == 0) return false;
      digits += fraction;
    }
    if (digits > 15 || (i < size && (d[i] == 'e' || d[i] == 'E'))) return false;
    if (fraction == 0) {
      if (!negative) {
        n.type = nlohmann::json::value_t::number_unsigned;
        n.unsigned_value = mantissa;
      } else if (mantissa == 0) {
        n.type = nlohmann::json::value_t::number_float;
        n.float_value = -0.0;
      } else {
        n.type = nlohmann::json::value_t::number_integer;
        n.signed_value = -static_cast<std::int64_t>(mantissa);
      }
    } else {
      const double value = static_cast<double>(mantissa) / kScales[fraction];
      n.type = nlohmann::json::value_t::number_float;
      n.float_value = negative ? -value : value;
    }
    pos_ = i;
    return true;
  }
  JsonResult<Kind> peek_slow();
  // What next_key() and next_element() share: past a value not read, then the closing bracket
  // (false) or, after the first, the ',' before the next member or element (true).
  JsonResult<bool> advance(bool object);
  JsonResult<std::optional<std::string_view>> next_key_slow();
  JsonResult<bool> next_element_slow();
  JsonResult<std::string_view> read_string_slow();
  JsonResult<Number> read_number_slow();
  JsonResult<void> open_slow(bool object, char bracket);
  TELLARO_READER_INLINE JsonResult<void> open(bool object, char bracket) {
    if (prepare_value_fast() && !at_end() && text_[pos_] == bracket &&
        frames_.size() < max_depth_) {
      ++pos_;
      frames_.push_back(Frame{object});
      return {};
    }
    return open_slow(object, bracket);
  }
  TextPosition position_of(std::size_t index) const;
  JsonError error_at(std::size_t index, std::string_view message) const;

  JsonResult<void> expect_literal(std::string_view rest);
  JsonResult<Number> parse_number();
  // What a number's digits give as they are checked: its value is mantissa * 10^scale, the
  // mantissa being exact while there are at most 19 digits.
  struct NumberScan {
    bool is_integer = true;
    bool negative = false;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int scale = 0;
  };
  JsonResult<void> scan_number(NumberScan& scan);
  JsonResult<void> skip(bool check_numbers);
  JsonResult<std::string_view> parse_string();
  JsonResult<void> parse_escape();
  JsonResult<unsigned> parse_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t max_depth_;
  Frames frames_;
  std::string scratch_;
  mutable bool failed_ = false;
  mutable std::string failure_;
};

}  // namespace tellaro::json
