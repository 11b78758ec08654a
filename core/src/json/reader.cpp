/*
 * Turns JSON text into keys, scalars and whole values by moving one position, pos_, forward over
 * it. The inline steps in the header take the common case; the _slow functions here take over for
 * the rest and make the error messages. frames_ holds one entry per open container, whose pending
 * and colon flags say what is still owed before the next key or element; prepare_value() settles
 * them before a value is read. read_value() and skip() walk nested containers by recursion,
 * through the same begin and next calls a user makes. Failures go through error_at(), which
 * remembers the first one.
 */
#include "json/reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "json/scan.hpp"
#include "text/json_escape.hpp"
#include "text/utf8.hpp"

namespace tellaro::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal token that std::from_chars found out of range is too large (else too small):
// the decimal exponent of its first significant digit decides.
bool token_overflows(std::string_view token) {
  // The token has passed scan_number(), so at least one digit stands before a point or exponent.
  // Example: 123e400 gives 2 + 400 = 402, too large; 0.001e-400 gives -3 - 400 = -403, too small.
  std::size_t i = 0;
  if (i < token.size() && token[i] == '-') ++i;
  long long adjusted = 0;
  std::size_t int_digits = 0;
  while (i < token.size() && is_digit(token[i])) ++int_digits, ++i;
  const bool int_nonzero = !(int_digits == 1 && token[i - 1] == '0');
  if (int_nonzero) {
    adjusted = static_cast<long long>(int_digits) - 1;
  } else {
    long long zeros = 0;
    if (i < token.size() && token[i] == '.') {
      ++i;
      while (i < token.size() && token[i] == '0') ++zeros, ++i;
    }
    adjusted = -(zeros + 1);
  }
  while (i < token.size() && token[i] != 'e' && token[i] != 'E') ++i;
  if (i < token.size()) {
    ++i;
    bool neg = false;
    if (token[i] == '+' || token[i] == '-') neg = token[i++] == '-';
    long long e = 0;
    // The cap keeps a long run of exponent digits from overflowing e; only the sign of the sum is
    // used in the end.
    for (; i < token.size(); ++i) e = std::min(e * 10 + (token[i] - '0'), 1'000'000'000LL);
    adjusted += neg ? -e : e;
  }
  return adjusted > 0;
}

}  // namespace

TextPosition Reader::position_of(std::size_t index) const {
  // index counts the bytes up to and including the one reported: callers pass pos_ for the last
  // byte consumed and pos_ + 1 for the next. The clamp covers pos_ + 1 at the end of the text.
  index = std::min(index, text_.size());
  const std::string_view before = text_.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  TextPosition p;
  p.line = 1 + static_cast<std::size_t>(
                   std::count(before.begin(), before.begin() + start_of_line, '\n'));
  p.column = index - start_of_line;
  return p;
}

JsonError Reader::error_at(std::size_t index, std::string_view message) const {
  const TextPosition p = position_of(index);
  JsonError error{fmt::format("{} at line {} column {}", message, p.line, p.column)};
  // The caller gets each new error, but only the first is kept for failure(). Both fields are
  // mutable because this method is const.
  if (!failed_) {
    failed_ = true;
    failure_ = error.message;
  }
  return error;
}

JsonError Reader::error_here(std::string_view message) const { return error_at(pos_, message); }

JsonError Reader::error_at_next(std::string_view message) {
  skip_whitespace();
  return error_at(pos_ + 1, message);
}

JsonResult<void> Reader::consume_colon() {
  Frame& f = frames_.back();
  f.colon = false;
  skip_whitespace();
  if (at_end()) return error_at(pos_, "EOF while parsing an object");
  if (text_[pos_] != ':') return error_at(pos_ + 1, "expected `:`");
  ++pos_;
  return {};
}

JsonResult<void> Reader::prepare_value() {
  if (!frames_.empty() && frames_.back().pending) {
    Frame& f = frames_.back();
    // Clearing pending hands the value over to the caller: a later next_key() or next_element() no
    // longer skips it. A second call before the same value finds nothing pending and only passes
    // white space, so the slow paths can call this after a fast path has already done so.
    f.pending = false;
    if (f.colon) {
      if (auto c = consume_colon(); !c) return c;
    }
  }
  skip_whitespace();
  return {};
}


JsonResult<Reader::Kind> Reader::peek_slow() {
  // The value stays pending (a next_key() skips it), but its ':' is consumed.
  if (!frames_.empty() && frames_.back().colon) {
    if (auto c = consume_colon(); !c) return std::move(c).error();
  }
  skip_whitespace();
  if (at_end()) return error_at(pos_, "EOF while parsing a value");
  if (auto k = kind_of(text_[pos_])) return *k;
  return error_at(pos_ + 1, "expected value");
}

JsonResult<void> Reader::open_slow(bool object, char bracket) {
  if (auto p = prepare_value(); !p) return std::move(p).error();
  if (at_end()) return error_at(pos_, "EOF while parsing a value");
  if (text_[pos_] != bracket) return error_at(pos_ + 1, object ? "expected `{`" : "expected `[`");
  // Tested before the push, so a limit of 128 admits 128 open containers and refuses the next
  // bracket.
  if (frames_.size() >= max_depth_) return error_at(pos_ + 1, "recursion limit exceeded");
  ++pos_;
  frames_.push_back(Frame{object});
  return {};
}

JsonResult<bool> Reader::advance(bool object) {
  const char close = object ? '}' : ']';
  if (frames_.empty() || frames_.back().object != object) {
    return error_here(object ? "next_key outside an object" : "next_element outside an array");
  }
  if (frames_.back().pending) {
    if (auto s = skip_value(); !s) return std::move(s).error();
  }
  skip_whitespace();
  if (at_end()) {
    return error_at(pos_, object ? "EOF while parsing an object" : "EOF while parsing a list");
  }
  // Taken only after skip_value(), which may push frames and make the vector that holds the deeper
  // ones move them.
  Frame& f = frames_.back();
  const bool first = f.first;
  f.first = false;
  if (text_[pos_] == close) {
    ++pos_;
    frames_.pop_back();
    return false;
  }
  // Before the first member no comma is looked for, so in "[,1]" the comma is left for the value
  // read to refuse with "expected value".
  if (!first) {
    if (text_[pos_] != ',') {
      return error_at(pos_ + 1, object ? "expected `,` or `}`" : "expected `,` or `]`");
    }
    ++pos_;
    skip_whitespace();
    if (object && at_end()) return error_at(pos_, "EOF while parsing a value");
    if (!at_end() && text_[pos_] == close) return error_at(pos_ + 1, "trailing comma");
  }
  return true;
}

JsonResult<std::optional<std::string_view>> Reader::next_key_slow() {
  auto more = advance(true);
  if (!more) return std::move(more).error();
  if (!*more) return std::optional<std::string_view>();
  if (text_[pos_] != '"') return error_at(pos_ + 1, "key must be a string");
  auto key = parse_string();
  if (!key) return std::move(key).error();
  // The ':' is not looked at yet; a missing one is reported when the value is peeked at, read or
  // skipped.
  frames_.back().pending = true;
  frames_.back().colon = true;
  return std::optional<std::string_view>(*key);
}

JsonResult<bool> Reader::next_element_slow() {
  auto more = advance(false);
  if (more && *more) frames_.back().pending = true;
  return more;
}

JsonResult<void> Reader::expect_literal(std::string_view rest) {
  for (char c : rest) {
    if (at_end()) return error_at(pos_, "EOF while parsing a value");
    if (text_[pos_++] != c) return error_here("expected ident");
  }
  return {};
}

JsonResult<void> Reader::scan_number(NumberScan& scan) {
  // Example: -12.50e3 leaves negative set, mantissa 1250, digits 4 and scale -2 + 3 = 1, that is
  // 12500 before the sign.
  const auto digit_run = [this, &scan](bool fraction) {
    for (; !at_end() && is_digit(text_[pos_]); ++pos_) {
      // Past 19 digits this can wrap around without failing; the digit count tells parse_number()
      // to read the token again.
      scan.mantissa = scan.mantissa * 10 + static_cast<unsigned>(text_[pos_] - '0');
      ++scan.digits;
      if (fraction) --scan.scale;
    }
  };
  if (text_[pos_] == '-') {
    scan.negative = true;
    ++pos_;
  }
  if (at_end()) return error_at(pos_, "EOF while parsing a value");
  if (text_[pos_] == '0') {
    ++pos_;
    ++scan.digits;
    if (!at_end() && is_digit(text_[pos_])) return error_at(pos_ + 1, "invalid number");
  } else if (is_digit(text_[pos_])) {
    digit_run(false);
  } else {
    return error_at(pos_ + 1, "invalid number");
  }
  if (!at_end() && text_[pos_] == '.') {
    scan.is_integer = false;
    ++pos_;
    if (at_end()) return error_at(pos_, "EOF while parsing a value");
    if (!is_digit(text_[pos_])) return error_at(pos_ + 1, "invalid number");
    digit_run(true);
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    scan.is_integer = false;
    ++pos_;
    bool negative = false;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) negative = text_[pos_++] == '-';
    if (at_end()) return error_at(pos_, "EOF while parsing a value");
    if (!is_digit(text_[pos_])) return error_at(pos_ + 1, "invalid number");
    int exponent = 0;
    for (; !at_end() && is_digit(text_[pos_]); ++pos_) {
      // The cap keeps the int from overflowing. The exact exponent is not needed then: the scale
      // rules out the table of powers in parse_number(), and from_chars reads the token itself.
      exponent = std::min(exponent * 10 + (text_[pos_] - '0'), 100000);
    }
    scan.scale += negative ? -exponent : exponent;
  }
  return {};
}

JsonResult<Reader::Number> Reader::parse_number() {
  const std::size_t start = pos_;
  NumberScan scan;
  if (auto s = scan_number(scan); !s) return std::move(s).error();
  const std::string_view token = text_.substr(start, pos_ - start);
  Number n;
  if (scan.is_integer) {
    std::uint64_t magnitude = scan.mantissa;
    bool fits = scan.digits <= 19;  // below 10^19, no overflow
    // A 20-digit number may still fit, as 18446744073709551615 does, so from_chars decides. It
    // accepts no minus sign for an unsigned type, hence the substr(1).
    if (!fits) {
      const std::string_view digits = scan.negative ? token.substr(1) : token;
      const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      fits = res.ec == std::errc();
    }
    if (fits) {
      if (!scan.negative) {
        n.unsigned_value = magnitude;
        return n;
      }
      // Integers have no negative zero, so -0 becomes a double to keep its sign.
      if (magnitude == 0) {
        n.type = nlohmann::json::value_t::number_float;
        n.float_value = -0.0;
        return n;
      }
      if (magnitude <= (std::uint64_t{1} << 63)) {
        n.type = nlohmann::json::value_t::number_integer;
        // Negating in unsigned arithmetic also covers 2^63, which has no positive int64_t: it
        // wraps to itself and converts to -2^63.
        n.signed_value = static_cast<std::int64_t>(0 - magnitude);
        return n;
      }
    }
    // Beyond the integer ranges: a double.
  }
  n.type = nlohmann::json::value_t::number_float;
  // At most 15 digits scaled by a power of ten up to 10^22: both exact doubles, so one
  // multiplication or division rounds as the general conversion would.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (scan.digits <= 15 && scan.scale >= -22 && scan.scale <= 22) {
    double value = static_cast<double>(scan.mantissa);
    // 1.25 is 125 / 10^2, and -2.5e3 is 25 * 10^2 negated. The sign comes last, so that -0.0 keeps
    // it.
    value = scan.scale < 0 ? value / kPowers[-scan.scale] : value * kPowers[scan.scale];
    n.float_value = scan.negative ? -value : value;
    return n;
  }
  double value = 0;
  const auto res = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars reports too large and too small alike and leaves value unset. Too large fails, as
  // 1e400 does; too small becomes a zero with the token's sign, so 1e-400 gives 0.0.
  if (res.ec == std::errc::result_out_of_range) {
    if (token_overflows(token)) return error_here("number out of range");
    value = token[0] == '-' ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return error_here("invalid number");
  }
  n.float_value = value;
  return n;
}

JsonResult<unsigned> Reader::parse_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return error_at(pos_, "EOF while parsing a string");
    const int h = text::hex_value(text_[pos_++]);
    if (h < 0) return error_here("invalid escape");
    value = value * 16 + static_cast<unsigned>(h);
  }
  return value;
}

JsonResult<void> Reader::parse_escape() {
  if (at_end()) return error_at(pos_, "EOF while parsing a string");
  const char c = text_[pos_++];
  if (const char plain = text::json_escaped_char(c)) {
    scratch_ += plain;
    return {};
  }
  if (c != 'u') return error_here("invalid escape");
  auto first = parse_hex4();
  if (!first) return std::move(first).error();
  unsigned cp = *first;
  if (cp >= 0xdc00 && cp <= 0xdfff) return error_here("lone leading surrogate in hex escape");
  if (cp >= 0xd800 && cp <= 0xdbff) {
    if (at_end()) return error_at(pos_, "EOF while parsing a string");
    if (text_[pos_] != '\\') return error_at(pos_ + 1, "unexpected end of hex escape");
    ++pos_;
    if (at_end()) return error_at(pos_, "EOF while parsing a string");
    if (text_[pos_] != 'u') return error_at(pos_ + 1, "unexpected end of hex escape");
    ++pos_;
    auto second = parse_hex4();
    if (!second) return std::move(second).error();
    if (*second < 0xdc00 || *second > 0xdfff) {
      return error_here("lone leading surrogate in hex escape");
    }
    // Each half gives ten bits: d83d and de00 make 0x10000 + 0xf400 + 0x200 = 0x1f600.
    cp = 0x10000 + ((cp - 0xd800) << 10) + (*second - 0xdc00);
  }
  text::append_utf8(scratch_, cp);
  return {};
}

JsonResult<std::string_view> Reader::parse_string() {
  ++pos_;  // the opening quotation mark
  // run marks the first byte not yet copied to scratch_. Without an escape the result is a view of
  // the text itself; after one it is a view of scratch_, which the next parse_string() clears.
  std::size_t run = pos_;
  bool escaped = false;
  scratch_.clear();
  for (;;) {
    pos_ = find_string_stop(text_, pos_);
    if (at_end()) return error_at(pos_, "EOF while parsing a string");
    const char c = text_[pos_];
    if (c == '"') {
      const std::string_view tail = text_.substr(run, pos_ - run);
      ++pos_;
      if (!escaped) return tail;
      scratch_.append(tail);
      return std::string_view(scratch_);
    }
    if (c == '\\') {
      // The plain bytes before the escape go in first, as parse_escape() appends its character to
      // the same buffer.
      scratch_.append(text_.substr(run, pos_ - run));
      escaped = true;
      ++pos_;
      if (auto e = parse_escape(); !e) return std::move(e).error();
      run = pos_;
      continue;
    }
    ++pos_;
    return error_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

JsonResult<nlohmann::json> Reader::read_value() {
  if (auto p = prepare_value(); !p) return std::move(p).error();
  if (at_end()) return error_at(pos_, "EOF while parsing a value");
  const auto kind = kind_of(text_[pos_]);
  if (!kind) return error_at(pos_ + 1, "expected value");
  switch (*kind) {
    case Kind::Null:
      ++pos_;
      if (auto l = expect_literal("ull"); !l) return std::move(l).error();
      return nlohmann::json(nullptr);
    case Kind::Boolean: {
      const bool value = text_[pos_++] == 't';
      if (auto l = expect_literal(value ? "rue" : "alse"); !l) return std::move(l).error();
      return nlohmann::json(value);
    }
    case Kind::Number: {
      auto n = parse_number();
      if (!n) return std::move(n).error();
      return n->value();
    }
    case Kind::String: {
      auto s = parse_string();
      if (!s) return std::move(s).error();
      return nlohmann::json(std::string(*s));
    }
    case Kind::Array: {
      // The bracket is still unread here; begin_array() consumes it and checks the depth, which
      // bounds this recursion as well.
      if (auto b = begin_array(); !b) return std::move(b).error();
      nlohmann::json array(nlohmann::json::value_t::array);
      auto& elements = *array.get_ptr<nlohmann::json::array_t*>();
      for (;;) {
        auto more = next_element();
        if (!more) return std::move(more).error();
        if (!*more) break;
        auto element = read_value();
        if (!element) return std::move(element).error();
        elements.push_back(std::move(*element));
      }
      return array;
    }
    case Kind::Object: {
      if (auto b = begin_object(); !b) return std::move(b).error();
      nlohmann::json object(nlohmann::json::value_t::object);
      auto& members = *object.get_ptr<nlohmann::json::object_t*>();
      for (;;) {
        auto key = next_key();
        if (!key) return std::move(key).error();
        if (!*key) break;
        // Copied now, because the view may lie in scratch_, which read_value() can overwrite.
        std::string name(**key);
        auto member = read_value();
        if (!member) return std::move(member).error();
        members.insert_or_assign(std::move(name), std::move(*member));
      }
      return object;
    }
  }
  return nlohmann::json();
}

JsonResult<std::string_view> Reader::read_string_slow() {
  if (auto p = prepare_value(); !p) return std::move(p).error();
  if (at_end()) return error_at(pos_, "EOF while parsing a value");
  if (text_[pos_] != '"') return error_at(pos_ + 1, "expected value");
  return parse_string();
}

JsonResult<Reader::Number> Reader::read_number_slow() {
  if (auto p = prepare_value(); !p) return std::move(p).error();
  if (at_end()) return error_at(pos_, "EOF while parsing a value");
  // The kind is not tested first: scan_number() refuses a wrong first byte with "invalid number".
  return parse_number();
}

JsonResult<void> Reader::skip_value() { return skip(false); }

JsonResult<void> Reader::check_value() { return skip(true); }

JsonResult<std::size_t> Reader::value_start() {
  // This clears pending, so the caller must then read or skip the value itself; otherwise
  // next_key() would meet it where it expects a comma or a closing brace.
  if (auto p = prepare_value(); !p) return std::move(p).error();
  return pos_;
}

// Walks a value without building it. Each nested call settles the pending flag that next_key() or
// next_element() has just set. With check_numbers off, only the form of a number is checked, so
// 1e400 passes; with it on, the same number fails.
JsonResult<void> Reader::skip(bool check_numbers) {
  if (auto p = prepare_value(); !p) return std::move(p).error();
  if (at_end()) return error_at(pos_, "EOF while parsing a value");
  const auto kind = kind_of(text_[pos_]);
  if (!kind) return error_at(pos_ + 1, "expected value");
  switch (*kind) {
    case Kind::Null:
      ++pos_;
      return expect_literal("ull");
    case Kind::Boolean: {
      const bool value = text_[pos_++] == 't';
      return expect_literal(value ? "rue" : "alse");
    }
    case Kind::Number: {
      if (check_numbers) {
        auto n = parse_number();
        if (!n) return std::move(n).error();
        return {};
      }
      NumberScan scan;
      return scan_number(scan);
    }
    case Kind::String: {
      // Decoded only to check the escapes. This can overwrite scratch_ and so end the life of an
      // escaped key's view.
      auto s = parse_string();
      if (!s) return std::move(s).error();
      return {};
    }
    case Kind::Array: {
      if (auto b = begin_array(); !b) return b;
      for (;;) {
        auto more = next_element();
        if (!more) return std::move(more).error();
        if (!*more) return {};
        if (auto s = skip(check_numbers); !s) return s;
      }
    }
    case Kind::Object: {
      if (auto b = begin_object(); !b) return b;
      for (;;) {
        auto key = next_key();
        if (!key) return std::move(key).error();
        if (!*key) return {};
        if (auto s = skip(check_numbers); !s) return s;
      }
    }
  }
  return {};
}

JsonResult<void> Reader::finish() {
  skip_whitespace();
  // Points at the first byte left over: column 3 for "1 x".
  if (!at_end()) return error_at(pos_ + 1, "trailing characters");
  return {};
}

}  // namespace tellaro::json
