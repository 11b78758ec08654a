/*
 * Runs the small readers that turn single JSON values and clock times into numbers, text and
 * lists, without going through a message. Each test walks a table of inputs and expected results.
 * Where a reader can refuse its input, success is checked first and the value is looked at only
 * after that. The tables separate three outcomes that are easily confused: a refusal, a good read
 * with no value, and a good read with an empty or not-a-number value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dxtrade/push/field_readers.hpp"
#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::parse;

TEST(PushFieldReaders, NanTolerantF64) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string json;
    bool ok;
    std::optional<double> value;  // NaN stands for "a not-a-number value"
  };
  // Exactly "NaN" and "nan" mean no value; other spellings are read as a not-a-number value.
  // Out-of-range text is accepted: 1e400 becomes infinity and 1e-400 becomes zero. The whole text
  // must form the number, so blanks, a decimal comma, hexadecimal and a bare exponent are refused.
  const Case cases[] = {
      {"null", true, std::nullopt},
      {R"("NaN")", true, std::nullopt},
      {R"("nan")", true, std::nullopt},
      {R"("NAN")", true, nan},
      {R"("Nan")", true, nan},
      {R"("-nan")", true, nan},
      {R"("inf")", true, inf},
      {R"("-Infinity")", true, -inf},
      {R"("+2.5e1")", true, 25.0},
      {R"("1.5")", true, 1.5},
      {R"("-3")", true, -3.0},
      {R"("12.")", true, 12.0},
      {R"(".5")", true, 0.5},
      {R"("1E-2")", true, 0.01},
      {R"("1e400")", true, inf},
      {R"("-1e400")", true, -inf},
      {R"("1e-400")", true, 0.0},
      {"7", true, 7.0},
      {"-2.5", true, -2.5},
      {R"("")", false, {}},
      {R"(" 25")", false, {}},
      {R"("25 ")", false, {}},
      {R"("1,5")", false, {}},
      {R"("0x10")", false, {}},
      {R"(".")", false, {}},
      {R"("1e")", false, {}},
      {R"("1.2.3")", false, {}},
      {R"x("nan(1)")x", false, {}},
      {R"("infin")", false, {}},
      {R"("++1")", false, {}},
      {"true", false, {}},
      {"[]", false, {}},
      {"{}", false, {}},
  };
  for (const auto& c : cases) {
    const auto r = nan_tolerant_f64(parse(c.json));
    // Must stop the test on a mismatch, because the lines below use the error or the value
    // according to this flag.
    ASSERT_EQ(r.ok(), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_NE(r.error().message.find("a float or the string \"NaN\""), std::string::npos)
          << r.error().message;
      continue;
    }
    ASSERT_EQ(r->has_value(), c.value.has_value()) << c.json;
    if (!c.value) continue;
    // Not-a-number is unequal to itself, so an equality check would fail even on the right result.
    if (std::isnan(*c.value)) {
      EXPECT_TRUE(std::isnan(**r)) << c.json;
    } else {
      EXPECT_EQ(**r, *c.value) << c.json;
    }
  }
}

TEST(PushFieldReaders, JsonValueToText) {
  // 18446744073709551615 is the largest unsigned 64-bit integer; passing it through a signed
  // integer or a double would change its digits.
  const std::pair<std::string, std::string> cases[] = {
      {"null", ""},
      {"42", "42"},
      {"-7", "-7"},
      {"12.0", "12.0"},
      {"12.5", "12.5"},
      {"18446744073709551615", "18446744073709551615"},
      {R"("a \"b\"")", "a \"b\""},
      {"true", "true"},
      {"false", "false"},
      {R"({"b":1, "a":[1, "x"]})", R"({"a":[1,"x"],"b":1})"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(json_value_to_text(parse(json)), text) << json;
}

TEST(PushFieldReaders, OptionalTextList) {
  using List = std::vector<std::string>;
  struct Case {
    std::string json;
    bool ok;
    std::optional<List> value;
  };
  // Null means no list and [] an empty one, and the two must stay distinct. One element that is
  // not text refuses the whole list.
  const Case cases[] = {
      {"null", true, std::nullopt},
      {"[]", true, List{}},
      {R"(["a","b"])", true, List{"a", "b"}},
      {R"(["a",null])", false, {}},
      {R"("a")", false, {}},
      {"{}", false, {}},
      {"5", false, {}},
  };
  for (const auto& c : cases) {
    const auto r = optional_text_list_from_json_value(parse(c.json));
    ASSERT_EQ(r.ok(), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(*r, c.value) << c.json;
    }
  }
}

TEST(PushFieldReaders, FormatUtcTimestampDropsFraction) {
  using namespace std::chrono;
  // The fraction is dropped towards the earlier second: -500 ms lies in the second that starts at
  // 23:59:59, whereas cutting towards zero would give the epoch. The last case is a leap day in a
  // century year, which exists because 2000 is divisible by 400.
  const std::pair<system_clock::time_point, std::string> cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {system_clock::time_point{milliseconds(999)}, "1970-01-01T00:00:00Z"},
      {system_clock::time_point{milliseconds(-500)}, "1969-12-31T23:59:59Z"},
      {system_clock::time_point{seconds(951782400)}, "2000-02-29T00:00:00Z"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(format_utc_timestamp(time), text);
}

}  // namespace
}  // namespace tellaro::dxtrade
