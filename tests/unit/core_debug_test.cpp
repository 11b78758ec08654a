#include "debug.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "debug_format.hpp"
#include "text/utf8.hpp"

namespace tellaro {
namespace {

// The switch is read once per process, so each case runs in a fresh child process.
int switch_in_child(const char* value) {
  if (value) {
    setenv("TELLARO_DEBUG", value, 1);
  } else {
    unsetenv("TELLARO_DEBUG");
  }
  bool first = debug_enabled();
  setenv("TELLARO_DEBUG", "", 1);  // later changes never count
  bool second = debug_enabled();
  std::_Exit(first == second ? (first ? 1 : 0) : 2);
}

TEST(DebugSwitch, ReadOnceFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{nullptr, 0}, {"", 1}, {"0", 1}, {"false", 1}, {"\xff\xfe", 0}};
  for (const auto& c : cases) {
    EXPECT_EXIT(switch_in_child(c.value), ::testing::ExitedWithCode(c.expected), "")
        << (c.value ? c.value : "(unset)");
  }
}

TEST(DebugLine, TimestampedWholeLine) {
  ::testing::internal::CaptureStderr();
  write_debug_line("hello\nworld");
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] hello\nworld\n)")))
      << out;
}

TEST(DebugFormat, Numbers) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1.0, "1.0"},         {0.5, "0.5"},          {1e16, "1e16"},
                        {1e15, "1000000000000000.0"}, {1e-7, "1e-7"}, {0.0001, "0.0001"},
                        {-0.0, "-0.0"},       {123.456, "123.456"},   {1.5e-7, "1.5e-7"}};
  for (const auto& c : cases) EXPECT_EQ(debug_format::number(c.value), c.text) << c.text;
  EXPECT_EQ(debug_format::optional_text(std::string("a\"b")), "Some(\"a\\\"b\")");
  EXPECT_EQ(debug_format::optional_number(std::nullopt), "None");
}

TEST(Utf8, ValidityAndBoundaryCut) {
  EXPECT_TRUE(text::is_valid_utf8("caf\xc3\xa9"));
  EXPECT_FALSE(text::is_valid_utf8("\xc3"));
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_EQ(text::cut_at_char_boundary("caf\xc3\xa9", 4), "caf");
  EXPECT_EQ(text::cut_at_char_boundary("caf\xc3\xa9", 5), "caf\xc3\xa9");
  EXPECT_EQ(text::cut_at_char_boundary("abc", 2), "ab");
}

}  // namespace
}  // namespace tellaro
