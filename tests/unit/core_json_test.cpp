// The JSON layer: number text, writers, parsing, lenient rules, epoch text, the pull reader and the
// generic record reader.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/epoch_text.hpp"
#include "json/lenient.hpp"
#include "json/number_text.hpp"
#include "json/parse.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace {

using nlohmann::json;
using namespace tellaro::json;

// A failed parse is recorded without stopping the test, and a null value is returned so that the
// caller's own comparison can still run.
json parsed(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().message);
  return v.ok() ? std::move(*v) : json();
}

// An unexpected success is recorded and gives an empty string, which matches none of the expected
// messages.
std::string parse_failure(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_FALSE(v.ok()) << text;
  return v.ok() ? std::string() : v.error().message;
}

// ---------------------------------------------------------------------------------- number text

struct TextCase {
  // Inputs are C strings, so a NUL byte cannot appear in a row; the string writer test checks that
  // case separately.
  const char* input;
  const char* expected;
};

TEST(JsonNumberText, NumbersReadFromText) {
  // Integers stay exact while they fit 64 bits, signed or unsigned; 18446744073709551616 is one
  // too many and becomes a double. Doubles print in plain form from 1e-5 up to just below 1e16 and
  // with an exponent outside that, signed when positive. Underflow gives a zero that keeps its
  // sign, as in -1e-400.
  const TextCase cases[] = {
      {"0", "0"},
      {"42", "42"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"0.1", "0.1"},
      {"0.5", "0.5"},
      {"4.0", "4.0"},
      {"12.0", "12.0"},
      {"100.0", "100.0"},
      {"1e3", "1000.0"},
      {"12.34", "12.34"},
      {"0.001234", "0.001234"},
      {"1e-5", "0.00001"},
      {"1.5e-5", "0.000015"},
      {"1e-6", "1e-6"},
      {"1.5e-7", "1.5e-7"},
      {"1e15", "1000000000000000.0"},
      {"1.5e15", "1500000000000000.0"},
      {"123456789012345.6", "123456789012345.6"},
      {"1e16", "1e+16"},
      {"1e21", "1e+21"},
      {"-1e21", "-1e+21"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"123456789012345680000", "1.2345678901234568e+20"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"-1.7976931348623157e308", "-1.7976931348623157e+308"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"2.5E+2", "250.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_number_text(parsed(c.input)), c.expected) << c.input;
  }
}

// Builds the values directly instead of parsing them, which is the way to reach NaN and infinity:
// JSON text cannot express them, and they are written as null.
TEST(JsonNumberText, DoublesAndIntegers) {
  EXPECT_EQ(json_number_text(json(100.0)), "100.0");
  EXPECT_EQ(json_number_text(json(-0.0)), "-0.0");
  EXPECT_EQ(json_number_text(json(std::numeric_limits<double>::denorm_min())), "5e-324");
  EXPECT_EQ(json_number_text(json(std::numeric_limits<double>::max())), "1.7976931348623157e+308");
  // This is 2 to the power 64 held as a double, so it prints in exponent form although the integer
  // just below it prints in full.
  EXPECT_EQ(json_number_text(json(18446744073709551616.0)), "1.8446744073709552e+19");
  EXPECT_EQ(json_number_text(json(std::int64_t{-5})), "-5");
  EXPECT_EQ(json_number_text(json(std::int64_t{5})), "5");
  EXPECT_EQ(json_number_text(json(std::numeric_limits<std::int64_t>::min())),
            "-9223372036854775808");
  EXPECT_EQ(json_number_text(json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(json_number_text(json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(double_text(1e-5), "0.00001");
  EXPECT_EQ(double_text(1e-6), "1e-6");
  EXPECT_EQ(double_text(1e15), "1000000000000000.0");
  EXPECT_EQ(double_text(1e16), "1e+16");
  EXPECT_EQ(double_text(0.1 + 0.2), "0.30000000000000004");
}

TEST(JsonNumberText, EveryTextReadsBackTheSameDouble) {
  const double values[] = {0.1,           1.0 / 3,
                           2.0 / 3,       1e-300,
                           123.456,       9007199254740993.0,
                           6.02214076e23, 1e-7,
                           299792458.0,   4.9406564584124654e-324};
  for (double v : values) {
    const std::string text = double_text(v);
    const json back = parsed(text);
    // The text must come back as a float, not just as an equal number. That is why a whole double
    // such as 299792458.0 has to keep its ".0"; without it the parser would make an integer.
    ASSERT_TRUE(back.is_number_float()) << text;
    EXPECT_EQ(back.get<double>(), v) << text;
  }
}

// ---------------------------------------------------------------------------------- writers

TEST(JsonCompactText, Strings) {
  // Just the quote, the backslash and control characters below 0x20 are escaped. The slash, 0x7f
  // and bytes that are not valid UTF-8 pass through unchanged, so the output is as well formed as
  // the input was.
  const TextCase cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\t\x01", "\"\\t\\u0001\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"\x1f", "\"\\u001f\""},
      {"\x0b", "\"\\u000b\""},
      {"a/b", "\"a/b\""},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xff\xfe bad \xc3", "\"\xff\xfe bad \xc3\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_value_compact_text(json(std::string(c.input))), c.expected) << c.input;
  }
  // U+0000 inside a string.
  EXPECT_EQ(json_value_compact_text(json(std::string("a\0b", 3))), "\"a\\u0000b\"");
}

TEST(JsonCompactText, EveryControlCharacter) {
  for (int c = 0; c < 0x20; ++c) {
    std::string expected;
    switch (c) {
      case '\b':
        expected = "\\b";
        break;
      case '\t':
        expected = "\\t";
        break;
      case '\n':
        expected = "\\n";
        break;
      case '\f':
        expected = "\\f";
        break;
      case '\r':
        expected = "\\r";
        break;
      default: {
        // Six characters and the terminating NUL need seven bytes, so eight are enough.
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        expected = buf;
      }
    }
    // The count-and-character constructor is needed for c = 0, where a C string would be empty.
    EXPECT_EQ(json_value_compact_text(json(std::string(1, static_cast<char>(c)))),
              "\"" + expected + "\"")
        << c;
  }
}

TEST(JsonCompactText, Values) {
  // Object keys come out in byte order, not input order: "B" (0x42) goes before "z", and "e"
  // before the two-byte character that starts with 0xc3.
  const TextCase cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[1, \"a\"]", "[1,\"a\"]"},
      {"{\"b\": 1, \"a\": null}", "{\"a\":null,\"b\":1}"},
      {" { \"z\" : [ 1.0 , -0 , {\"y\": {}} ], \"B\": false } ",
       "{\"B\":false,\"z\":[1.0,-0.0,{\"y\":{}}]}"},
      {"{\"\xc3\xa9\": 1, \"e\": 2}", "{\"e\":2,\"\xc3\xa9\":1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_value_compact_text(parsed(c.input)), c.expected) << c.input;
  }
  json nan_in_array = json::array({std::numeric_limits<double>::quiet_NaN(), 1.5});
  EXPECT_EQ(json_value_compact_text(nan_in_array), "[null,1.5]");
}

TEST(JsonPrettyWriter, ValuesAndDepth) {
  std::string out;
  // The writer appends to the string it is given, so that string must outlive it and can be read
  // once the outermost value is closed.
  PrettyWriter w(out);
  w.value(parsed("{\"b\": [1, {}, []], \"a\": {\"c\": \"x\"}}"));
  EXPECT_EQ(out,
            "{\n"
            "  \"a\": {\n"
            "    \"c\": \"x\"\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ]\n"
            "}");

  std::string deep;
  // The second argument is the depth the value starts at. With 1, the member is indented by 2 * 2
  // = 4 spaces and the closing brace by 2, while the opening brace gets no indent because it
  // continues a line the caller has begun.
  PrettyWriter at_one(deep, 1);
  at_one.value(parsed("{\"a\": 1}"));
  EXPECT_EQ(deep, "{\n    \"a\": 1\n  }");

  std::string arr;
  PrettyWriter a(arr);
  // The step-by-step calls leave commas, line breaks and indents to the writer; the caller
  // supplies a key before each value in an object and closes what it opened.
  a.begin_array();
  a.begin_object();
  a.key("a");
  a.integer(1);
  a.end_object();
  a.begin_object();
  a.key("b\n");
  a.number(std::numeric_limits<double>::infinity());
  a.key("c");
  // The method decides the form, not the argument: number turns the int 100 into 100.0, while
  // integer above writes a bare 1.
  a.number(100);
  a.end_object();
  a.end_array();
  EXPECT_EQ(arr, "[\n  {\n    \"a\": 1\n  },\n  {\n    \"b\\n\": null,\n    \"c\": 100.0\n  }\n]");

  // A container closed without elements stays on one line instead of gaining an empty row.
  std::string empty;
  PrettyWriter e(empty);
  e.begin_array();
  e.end_array();
  EXPECT_EQ(empty, "[]");
}

// ---------------------------------------------------------------------------------- parsing

TEST(JsonParse, NumberKinds) {
  const json minus_zero = parsed("-0");
  ASSERT_TRUE(minus_zero.is_number_float());
  // The sign bit has to be tested on its own, because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(minus_zero.get<double>()));
  EXPECT_TRUE(parsed("0").is_number_unsigned());
  EXPECT_TRUE(parsed("5").is_number_unsigned());
  // is_number_integer is also true for unsigned values, so the second half is what shows that -5
  // is stored as signed.
  EXPECT_TRUE(parsed("-5").is_number_integer() && !parsed("-5").is_number_unsigned());
  EXPECT_TRUE(parsed("5.0").is_number_float());
  EXPECT_TRUE(parsed("5e0").is_number_float());
  EXPECT_TRUE(parsed("18446744073709551616").is_number_float());
  EXPECT_EQ(parsed("-9223372036854775808").get<std::int64_t>(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(parsed("-9223372036854775809").is_number_float());
  const json nested = parsed("[-0]");
  EXPECT_TRUE(nested[0].is_number_float());
  EXPECT_TRUE(std::signbit(nested[0].get<double>()));
}

// Short decimals take a shortcut; every number must still read as the general conversion reads it.
TEST(JsonParse, NumbersReadAsTheGeneralConversion) {
  // The fixed seed keeps the generated texts the same from run to run, so a failing one can be
  // reproduced.
  std::mt19937_64 rng(7);
  // Chosen edge cases come first. 1e22 is the largest power of ten a double holds exactly and 1e23
  // is not exact, so a shortcut that multiplies or divides by powers of ten has to give up between
  // them. 9007199254740993.0 is 2 to the power 53 plus 1, which must be rounded.
  std::vector<std::string> texts = {"0.1", "4.35", "-0.0", "0e0", "1E+2", "1e22", "1e23",
                                    "123456789012345.6", "9007199254740993.0", "0.000001",
                                    "1e-22", "1e-23", "999999999999999e22", "5e-324", "0.5e1"};
  const auto digits = [&rng](int count) {
    std::string out;
    for (int d = 0; d < count; ++d) out += static_cast<char>('0' + rng() % 10);
    return out;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string t = rng() % 2 ? "-" : "";
    const int whole = static_cast<int>(rng() % 10);
    // The first digit is drawn from 1 to 9 because the parser refuses leading zeros. With whole =
    // 3, one such digit is followed by two free ones; with whole = 0 the integer part is a single
    // 0.
    t += whole == 0 ? "0" : static_cast<char>('1' + rng() % 9) + digits(whole - 1);
    if (rng() % 4 != 0) t += "." + digits(1 + static_cast<int>(rng() % 17));
    // The exponent runs from -30 to 30. With at most nine whole digits the value stays below 1e39,
    // so no generated text can be out of range.
    if (rng() % 2) t += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    auto v = parse_json(t);
    ASSERT_TRUE(v.ok()) << t;
    double expected = 0;
    // The standard conversion serves as the reference; it reads the same text without going
    // through the parser.
    std::from_chars(t.data(), t.data() + t.size(), expected);
    // The lenient reader widens integers to double, so texts without a fraction or exponent can be
    // compared in the same way as the rest.
    const double got = lenient_optional_number(*v).value_or(-1);
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << t;
    EXPECT_EQ(got, expected) << t;
  }
}

TEST(JsonParse, StringsAndObjects) {
  EXPECT_EQ(parsed("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"").get<std::string>(),
            "a\"\\/\b\f\n\r\t\xc3\xa9");
  // The two escapes form one surrogate pair: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, a single
  // character of four UTF-8 bytes.
  EXPECT_EQ(parsed("\"\\ud83d\\ude00\"").get<std::string>(), "\xf0\x9f\x98\x80");
  // The parser does not check strings for valid UTF-8; a stray byte is kept as it is.
  EXPECT_EQ(parsed("\"\xff raw\"").get<std::string>(), "\xff raw");
  // A repeated key is no parse error here, and the last value wins.
  EXPECT_EQ(parsed("{\"a\": 1, \"a\": 2}"), json::parse("{\"a\": 2}"));
  EXPECT_EQ(parsed(" \t\r\n[ ] \n"), json::array());
}

TEST(JsonParse, Failures) {
  const TextCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"[\n1,\n\n  2 3]", "expected `,` or `]` at line 4 column 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_failure(c.input), c.expected) << c.input;
  }
}

TEST(JsonParse, NestingLimit) {
  // A depth of 128 is the last one accepted. The next bracket fails as soon as it is read, hence
  // column 129, before the closing ones are reached.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse_failure(deep), "recursion limit exceeded at line 1 column 129");
  // Hostile input does not exhaust the stack.
  const std::string hostile(1'000'000, '[');
  EXPECT_FALSE(parse_json(hostile).ok());
  // Objects have to be bounded as well as arrays. The text is never closed, so it must fail in any
  // case; what matters is that the call returns at 100000 levels.
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s;
  }();
  EXPECT_FALSE(parse_json(objects).ok());
}

// ---------------------------------------------------------------------------------- lenient rules

TEST(JsonLenient, Text) {
  struct Case {
    const char* input;
    // The optional keeps null, which has no text, apart from the empty string, which does.
    std::optional<std::string> expected;
  };
  // Null is the one input here without a text. Strings are taken as they stand, padding included,
  // numbers use their JSON number text (1e3 gives 1000.0), and containers become compact text with
  // sorted keys.
  const Case cases[] = {
      {"42", "42"},
      {"\"42\"", "42"},
      {"4.0", "4.0"},
      {"1e3", "1000.0"},
      {"-0", "-0.0"},
      {"true", "true"},
      {"false", "false"},
      {"[1, \"a\"]", "[1,\"a\"]"},
      {"{\"b\": 1, \"a\": null}", "{\"a\":null,\"b\":1}"},
      {"null", std::nullopt},
      {"\"\"", ""},
      {"\"NaN\"", "NaN"},
      {"\" padded \"", " padded "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lenient_optional_text(parsed(c.input)), c.expected) << c.input;
  }
}

TEST(JsonLenient, Number) {
  struct Case {
    const char* input;
    std::optional<double> expected;
  };
  // Nothing but a JSON number counts, so the quoted "5" gives no value. The largest unsigned
  // 64-bit integer needs more bits than a double's 53 and rounds up to 18446744073709551616.
  const Case cases[] = {
      {"5", 5.0},
      {"2.5", 2.5},
      {"-3", -3.0},
      {"18446744073709551615", 18446744073709551616.0},
      {"\"5\"", std::nullopt},
      {"\"NaN\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"true", std::nullopt},
      {"[]", std::nullopt},
      {"{}", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lenient_optional_number(parsed(c.input)), c.expected) << c.input;
  }
}

TEST(JsonLenient, TextFromReader) {
  Reader r("[7, {\"b\": [true], \"a\": \"x\"}, \"s\", null]");
  ASSERT_TRUE(r.begin_array().ok());
  std::vector<std::optional<std::string>> got;
  for (;;) {
    // The result has two layers: a failure means bad text, while a false value means the array has
    // ended.
    auto more = r.next_element();
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    auto text = lenient_optional_text_from_reader(r);
    ASSERT_TRUE(text.ok());
    got.push_back(*text);
  }
  EXPECT_TRUE(r.finish().ok());
  const std::vector<std::optional<std::string>> expected = {"7", "{\"a\":\"x\",\"b\":[true]}", "s",
                                                            std::nullopt};
  EXPECT_EQ(got, expected);

  Reader bad("[1, tru]");
  ASSERT_TRUE(bad.begin_array().ok());
  ASSERT_TRUE(bad.next_element().ok());
  ASSERT_TRUE(lenient_optional_text_from_reader(bad).ok());
  // Moving on to the second element succeeds although its literal is cut short; the error appears
  // when the text call reads it, at the bracket in column 8 where an "e" was due.
  ASSERT_TRUE(bad.next_element().ok());
  auto failure = lenient_optional_text_from_reader(bad);
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error().message, "expected ident at line 1 column 8");
}

TEST(JsonLenient, TolerantFloatExpectation) {
  EXPECT_EQ(kTolerantFloatExpectation, "a float or the string \"NaN\"");
  // There are 22 characters before the quoted word and 5 in it, quotes included, so a counted
  // terminating NUL would show up here.
  EXPECT_EQ(kTolerantFloatExpectation.size(), 27u);
}

// ---------------------------------------------------------------------------------- epoch text

TEST(JsonEpochText, Cases) {
  // From zero on, milliseconds are dropped: 999 still gives second 0. Before the epoch the value
  // must be a whole number of seconds, so -1000 gives 23:59:59 on the day before, but -1 and -1500
  // give an empty text.
  struct Case {
    std::int64_t millis;
    const char* expected;
  };
  // Years 0 to 9999 have four digits and no sign; beyond them a sign is added, as in +10000 and
  // -0001. The supported span runs from the start of year -262144 to the end of 262143, and one
  // second past either end gives an empty text, as do the extremes of the integer type.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {86'399'999, "1970-01-01T23:59:59Z"},
      {86'400'000, "1970-01-02T00:00:00Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-86'400'000, "1969-12-31T00:00:00Z"},
      {-1, ""},
      {-999, ""},
      {-1500, ""},
      {1'700'000'000'000, "2023-11-14T22:13:20Z"},
      {951'782'400'000, "2000-02-29T00:00:00Z"},
      {253'402'300'799'000, "9999-12-31T23:59:59Z"},
      {253'402'300'800'000, "+10000-01-01T00:00:00Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
      {-62'167'219'201'000, "-0001-12-31T23:59:59Z"},
      {8'210'298'412'799'000, "+262143-12-31T23:59:59Z"},
      {8'210'298'412'800'000, ""},
      {-8'334'632'851'200'000, "-262144-01-01T00:00:00Z"},
      {-8'334'632'851'201'000, ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
      {-9'223'372'036'854'775'000, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_epoch_millis(c.millis), c.expected) << c.millis;
  }
}

// ---------------------------------------------------------------------------------- pull reader

TEST(JsonReader, WalksObjectsAndArraysWithPositions) {
  Reader r("{\"a\": [1, 2], \"b\": {\"c\": null}, \"skip\": [[{}]], \"d\": \"x\\ty\"}");
  // Peeking reports the kind without consuming the value, so begin_object can still open it.
  ASSERT_EQ(*r.peek(), Reader::Kind::Object);
  ASSERT_TRUE(r.begin_object().ok());
  auto key = r.next_key();
  // The outer layer tells a parse failure and the inner one the end of the object, so both are
  // checked before the key is read through two dereferences.
  ASSERT_TRUE(key.ok() && *key);
  EXPECT_EQ(**key, "a");
  // The position is just behind the key's closing quote, the fourth character; the colon has not
  // been taken yet.
  EXPECT_EQ(r.position(), (TextPosition{1, 4}));
  ASSERT_EQ(*r.peek(), Reader::Kind::Array);
  ASSERT_TRUE(r.begin_array().ok());
  std::vector<json> elements;
  while (*r.next_element()) elements.push_back(*r.read_value());
  EXPECT_EQ(elements, (std::vector<json>{1, 2}));
  // The last next_element call, which returned false, also closed the array, so the reader is back
  // in the outer object here.
  key = r.next_key();
  EXPECT_EQ(**key, "b");
  EXPECT_EQ(*r.read_value(), json::parse("{\"c\": null}"));
  key = r.next_key();
  EXPECT_EQ(**key, "skip");
  ASSERT_TRUE(r.skip_value().ok());
  key = r.next_key();
  EXPECT_EQ(**key, "d");
  ASSERT_EQ(*r.peek(), Reader::Kind::String);
  EXPECT_EQ(*r.read_value(), json("x\ty"));
  key = r.next_key();
  ASSERT_TRUE(key.ok());
  EXPECT_FALSE(*key);
  // Finishing succeeds when nothing but whitespace is left after the top-level value.
  EXPECT_TRUE(r.finish().ok());
}

TEST(JsonReader, UnreadValuesAreSkipped) {
  Reader r("{\"a\": {\"deep\": [1, 2]}, \"b\": 2}   ");
  ASSERT_TRUE(r.begin_object().ok());
  EXPECT_EQ(**r.next_key(), "a");
  EXPECT_EQ(*r.peek(), Reader::Kind::Object);  // peeked but not read
  // The reader passes over the whole unread value first; otherwise "deep" would be mistaken for
  // the next key.
  EXPECT_EQ(**r.next_key(), "b");
  EXPECT_EQ(*r.read_value(), json(2));
  EXPECT_FALSE(*r.next_key());
  EXPECT_TRUE(r.finish().ok());

  Reader a("[[1], 2, 3]");
  ASSERT_TRUE(a.begin_array().ok());
  // No element is read, yet each call moves past one. The nested [1] counts once and is not
  // entered, giving 3.
  int count = 0;
  while (*a.next_element()) ++count;
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(a.finish().ok());
}

TEST(JsonReader, Failures) {
  Reader trailing("{\"a\": 1}\n  x");
  ASSERT_TRUE(trailing.skip_value().ok());
  auto end = trailing.finish();
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().message, "trailing characters at line 2 column 3");

  Reader r("{\"id\": 1,\n \"id\": 2}");
  ASSERT_TRUE(r.begin_object().ok());
  ASSERT_TRUE(r.next_key().ok());
  ASSERT_TRUE(r.read_value().ok());
  auto again = r.next_key();
  ASSERT_TRUE(again.ok());
  // The reader itself accepts a repeated key and leaves the refusal to its caller, who builds the
  // message with error_here. The position is the end of the second key, column 5 after the leading
  // space.
  EXPECT_EQ(r.error_here("duplicate field `id`").message,
            "duplicate field `id` at line 2 column 5");

  Reader colon("{\"a\" 1}");
  ASSERT_TRUE(colon.begin_object().ok());
  ASSERT_TRUE(colon.next_key().ok());
  // The missing colon is noticed when the value is looked at, not when the key is read, so
  // next_key above still succeeds.
  auto kind = colon.peek();
  ASSERT_FALSE(kind.ok());
  EXPECT_EQ(kind.error().message, "expected `:` at line 1 column 6");

  const std::string five(5, '[');
  // The second argument lowers the nesting limit to 4, and the fifth bracket breaks it at column
  // 5.
  Reader deep(five, 4);
  auto skipped = deep.skip_value();
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error().message, "recursion limit exceeded at line 1 column 5");
}

// ---------------------------------------------------------------------------------- record reader

// A record exercising every absence rule, a setter and nesting, the way wire records declare
// themselves.
struct Inner {
  std::string name;
  std::optional<double> size;
  // Memberwise equality lets the tests compare whole records, nested lists included.
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string symbol;                 // required
  std::optional<std::int64_t> count;  // optional
  std::int64_t zero = 0;              // absent: stays 0
  std::vector<Inner> inners;          // absent: empty list
  std::optional<Inner> current;       // optional in objects, required in arrays
  std::string upper;                  // through a setter
  bool operator==(const Outer&) const = default;
};

// A null or absent text arrives as an empty optional and is stored as "". The cast to unsigned
// char is needed because std::toupper is undefined for negative values, which plain char may hold.
void set_upper(Outer& o, std::optional<std::string>&& text) {
  o.upper = text.value_or("");
  for (char& c : o.upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

namespace tellaro::json {
// These specializations belong to the namespace of the primary template and must be declared
// before the tests first use them, so the unnamed namespace is closed above and reopened
// afterwards.
template <>
struct RecordTable<Inner> {
  // This text ends up in the messages, as in "invalid type: integer `5`, expected struct Inner".
  static constexpr std::string_view expecting = "struct Inner";
  // std::array deduces a single element type, so all field calls must yield the same type whatever
  // member and rule they are given.
  static constexpr std::array fields = {
      field<&Inner::name, rule::Text>("name"),
      field<&Inner::size, rule::OptionalF64>("size"),
  };
};
template <>
struct RecordTable<Outer> {
  static constexpr std::string_view expecting = "struct Outer";
  // The order here gives the positions in the array form, and the number of entries appears in the
  // length messages. For ["S"], positions 1 to 3 may be absent, but current at position 4 is
  // required in arrays, so the failure reads "invalid length 4". Adding or moving a field changes
  // both.
  static constexpr std::array fields = {
      field<&Outer::symbol, rule::Text>("symbol"),
      field<&Outer::count, rule::OptionalI64>("count"),
      field<&Outer::zero, rule::I64, Absence::Default>("zero"),
      field<&Outer::inners, rule::List<rule::Record<Inner>>, Absence::Default>("inners"),
      field<&Outer::current, rule::OptionalRecord<Inner>, Absence::RequiredInArray>("current"),
      field_set<&set_upper, rule::OptionalText>("upper"),
  };
};
}  // namespace tellaro::json

namespace {

// The same input goes through both readers. A parsed value has no positions left, so its messages
// lack the line and column that the text reader adds.
struct RecordCase {
  const char* input;
  const char* from_value;  // the failure, or nullptr for success
  const char* from_text;
};

TEST(JsonRecord, ObjectAndArrayForms) {
  // Covers an undeclared key, which is ignored, and a list that mixes the object form of Inner
  // with its array form, ["m", 2].
  auto v = record_from_value<Outer>(parsed(
      "{\"zero\": 3, \"symbol\": \"S\", \"other\": {\"x\": [1]}, \"inners\": [{\"name\": \"n\"}, "
      "[\"m\", 2]], \"upper\": \"abc\", \"current\": null}"));
  ASSERT_TRUE(v.ok()) << v.error().message;
  Outer expected;
  expected.symbol = "S";
  expected.zero = 3;
  expected.inners = {Inner{"n", std::nullopt}, Inner{"m", 2.0}};
  expected.upper = "ABC";
  EXPECT_EQ(*v, expected);

  auto t = record_from_text<Outer>(
      "[\"S\", null, 3, [{\"name\": \"n\"}, [\"m\", 2]], {\"name\": \"c\"}, \"abc\"]");
  ASSERT_TRUE(t.ok()) << t.error().message;
  // The array text describes the same record as the object above apart from current, so the
  // expected value is reused with that one change.
  expected.current = Inner{"c", std::nullopt};
  EXPECT_EQ(*t, expected);

  // In the object form just symbol has to be present.
  auto minimal = record_from_text<Outer>("{\"symbol\": \"S\"}");
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->zero, 0);
  EXPECT_TRUE(minimal->inners.empty());
}

TEST(JsonRecord, Failures) {
  // Columns mark the end of the offending value or key. The two readers differ on an array that is
  // too long: the value reader knows its size and reports length 7, while the text reader stops at
  // the seventh element and calls it trailing characters.
  const RecordCase cases[] = {
      {"{}", "missing field `symbol`", "missing field `symbol` at line 1 column 2"},
      {"{\"symbol\": 1}", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 1 column 12"},
      {"{\"symbol\": null}", "invalid type: unit value, expected a string",
       "invalid type: unit value, expected a string at line 1 column 15"},
      {"\"x\"", "invalid type: string \"x\", expected struct Outer",
       "invalid type: string \"x\", expected struct Outer at line 1 column 3"},
      {"null", "invalid type: unit value, expected struct Outer",
       "invalid type: unit value, expected struct Outer at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Outer",
       "invalid type: boolean `true`, expected struct Outer at line 1 column 4"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Outer",
       "invalid type: floating point `1.5`, expected struct Outer at line 1 column 3"},
      {"[]", "invalid length 0, expected struct Outer with 6 elements",
       "invalid length 0, expected struct Outer with 6 elements at line 1 column 2"},
      {"[\"S\"]", "invalid length 4, expected struct Outer with 6 elements",
       "invalid length 4, expected struct Outer with 6 elements at line 1 column 5"},
      {"[\"S\", 1, 2, [], {\"name\": \"c\"}, null, 7]",
       "invalid length 7, expected fewer elements in array",
       "trailing characters at line 1 column 38"},
      {"[\"S\", 1, 2, [], {\"name\": \"c\"}, null, ]", nullptr,
       "trailing comma at line 1 column 38"},
      {"{\"symbol\": \"S\", \"count\": 1.0}", "invalid type: floating point `1.0`, expected i64",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 28"},
      {"{\"symbol\": \"S\", \"count\": 9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 44"},
      {"{\"symbol\": \"S\", \"inners\": null}", "invalid type: unit value, expected a sequence",
       "invalid type: unit value, expected a sequence at line 1 column 30"},
      {"{\"symbol\": \"S\", \"inners\": [{\"name\": \"a\"}, 5]}",
       "invalid type: integer `5`, expected struct Inner",
       "invalid type: integer `5`, expected struct Inner at line 1 column 43"},
      {"{\"symbol\": \"S\", \"inners\": [{}]}", "missing field `name`",
       "missing field `name` at line 1 column 29"},
      {"{\"symbol\": \"S\", \"symbol\": \"T\"}", nullptr,
       "duplicate field `symbol` at line 1 column 24"},
      {"{\"symbol\": \"S\", \"inners\": [{\"name\": \"a\", \"name\": \"b\"}]}", nullptr,
       "duplicate field `name` at line 1 column 47"},
      {"{\"symbol\": \"S\"} x", nullptr, "trailing characters at line 1 column 17"},
  };
  for (const auto& c : cases) {
    // Rows without a value message skip this half. Some of them, such as the one with a trailing
    // comma, are not valid JSON, so parsing them for it would already fail.
    if (c.from_value != nullptr) {
      auto v = record_from_value<Outer>(parsed(c.input));
      ASSERT_FALSE(v.ok()) << c.input;
      EXPECT_EQ(v.error().message, c.from_value) << c.input;
    }
    auto t = record_from_text<Outer>(c.input);
    ASSERT_FALSE(t.ok()) << c.input;
    EXPECT_EQ(t.error().message, c.from_text) << c.input;
  }
}

TEST(JsonRecord, RepeatedUnknownKeysAndLastWinsInValues) {
  // Repeats are refused for declared fields alone; the unknown "x" may occur twice.
  auto t = record_from_text<Outer>("{\"x\": 1, \"x\": 2, \"symbol\": \"S\"}");
  ASSERT_TRUE(t.ok()) << t.error().message;
  // Parsing has already dropped the first symbol, so the value reader sees no duplicate, whereas
  // the text reader refuses the same input.
  auto v = record_from_value<Outer>(parsed("{\"symbol\": \"S\", \"symbol\": \"T\"}"));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->symbol, "T");
}

}  // namespace
