#include "debug.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "debug_format.hpp"
#include "text/escape.hpp"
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

// Both writers escape what they are given, so a caller that forgot to escape a server's text
// cannot colour the terminal or forge a line; text already escaped, in either form, stays.
TEST(DebugLine, WritersEscapeEveryLineTheyAreHanded) {
  struct Case {
    std::string message;
    std::string written;
    // The debug writer keeps the message's own line breaks.
    std::string debug_written = written;
  };
  const Case cases[] = {
      {"plain caf\xc3\xa9 \xe2\x80\x94 [x]", "plain caf\xc3\xa9 \xe2\x80\x94 [x]"},
      {"hello\nworld", "hello\\nworld", "hello\nworld"},
      {"U1\x1b[31mRED\r\t\xc2\x85\xff", "U1\\x1b[31mRED\\r\\t\\u0085\\xff"},
      {"already \\x1b and " + debug_format::quoted("a\"\x1b\n"),
       "already \\x1b and \"a\\\"\\u{1b}\\n\""},
  };
  const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    write_stderr_line(c.message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written + "\n") << c.written;

    ::testing::internal::CaptureStderr();
    write_debug_line(c.message);
    const std::string out = ::testing::internal::GetCapturedStderr();
    std::smatch head;
    ASSERT_TRUE(std::regex_search(out, head, stamp, std::regex_constants::match_continuous)) << out;
    EXPECT_EQ(out.substr(head.length()), c.debug_written + "\n") << c.written;
  }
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

TEST(Escape, ControlsStrayBytesAndTheDebugForm) {
  struct Case {
    std::string text;
    std::string shown;   // escape_controls
    std::string quoted;  // debug_format::quoted
  };
  const Case cases[] = {
      {"plain caf\xc3\xa9 \\ \"q\" \xe2\x80\x94", "plain caf\xc3\xa9 \\ \"q\" \xe2\x80\x94",
       "\"plain caf\xc3\xa9 \\\\ \\\"q\\\" \xe2\x80\x94\""},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\"\\u{1b}[31mred\\u{1b}[0m\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td", "\"a\\nb\\rc\\td\""},
      {std::string("nul\0!", 5), "nul\\x00!", "\"nul\\0!\""},
      {"del\x7f \x01", "del\\x7f \\x01", "\"del\\u{7f} \\u{1}\""},
      // C1 controls as characters; U+00A0 is the first that is not one.
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\u0080\\u009b\\u009f\xc2\xa0",
       "\"\\u{80}\\u{9b}\\u{9f}\xc2\xa0\""},
      // Bytes that are not well-formed UTF-8 (a lone C1 byte, a cut sequence, an overlong).
      {"\x9b" "1m \xc3 \xc0\xaf\xff", "\\x9b1m \\xc3 \\xc0\\xaf\\xff",
       "\"\\x9b1m \\xc3 \\xc0\\xaf\\xff\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::escape_controls(c.text), c.shown) << c.shown;
    EXPECT_EQ(debug_format::quoted(c.text), c.quoted) << c.shown;
    EXPECT_TRUE(text::is_valid_utf8(text::escape_controls(c.text))) << c.shown;
  }
  EXPECT_EQ(text::escape_controls("it's \\", {.also = "'\\"}), "it\\'s \\\\");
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
