#include <gtest/gtest.h>

#include <string>

#include "text/escape.hpp"

namespace text = tellaro::text;

namespace {

// One input through the three notations: each must read back as the same text in its own
// language, and the bytes they leave alone (UTF-8 included) pass unchanged.
TEST(TextEscape, EachNotationEscapesWhatItMust) {
  const std::string input = std::string("a\"b\\c\b\t\n\f\r") + '\0' + "\x01\x1f\x7f" + "é";
  struct Case {
    const text::EscapeTable* table;
    std::string expected;
  };
  const Case cases[] = {
      {&text::kJsonEscapes, R"("a\"b\\c\b\t\n\f\r\u0000\u0001\u001f)" "\x7f" R"(é")"},
      {&text::kTomlEscapes, R"("a\"b\\c\b\t\n\f\r\u0000\u0001\u001F\u007Fé")"},
      {&text::kDebugEscapes, R"("a\"b\\c\u{8}\t\n\u{c}\r\0\u{1}\u{1f}\u{7f}é")"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    text::append_quoted(out, input, *c.table);
    EXPECT_EQ(out, "x" + c.expected);
  }
}

}  // namespace
