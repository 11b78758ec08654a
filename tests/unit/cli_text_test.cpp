/*
 * Pins down the text helpers under the reports: number formatting, padding, upper-casing, and
 * quoting for CSV and the shell. They are called directly with literal inputs, without a console
 * or broker, and the tests share no state beyond two constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "locate_commands.hpp"
#include "order_output.hpp"
#include "text_layout.hpp"
#include "text/upper.hpp"

namespace tellaro::cli {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38. 2.675 is stored slightly
// below its decimal form, so 2.67 is no tie at all.
TEST(TextLayout, FixedRoundsTheExactValueToNearestEven) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {-12.5, 2, "-12.50"}, {0.125, 2, "0.12"},    {0.375, 2, "0.38"},
      {2.675, 2, "2.67"},   {0.0125, 4, "0.0125"}, {1e21, 1, "1000000000000000000000.0"},
      {0, 1, "0.0"},        {kNaN, 2, "NaN"},      {kInf, 4, "inf"},
      {-kInf, 1, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value;
}

TEST(TextLayout, PlainNumberIsShortestWithoutExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.01, "0.01"},
      {100, "100"},
      {1, "1"},
      {0.0000001, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_number(c.value), c.text);
  // The smallest double prints as 0. followed by 323 zeros and a single 5, since one digit is
  // enough to read the same value back.
  EXPECT_EQ(plain_number(std::numeric_limits<double>::denorm_min()).size(), 2 + 323 + 1);
}

TEST(TextLayout, WidthsCountCharactersNotBytes) {
  // Six characters in seven bytes: padding to 8 adds two spaces, where counting bytes would add
  // one.
  EXPECT_EQ(pad_right("Zürich", 8), "Zürich  ");
  EXPECT_EQ(pad_left("€5", 4), "  €5");
  EXPECT_EQ(pad_right("LONGERTHANTEN", 10), "LONGERTHANTEN");
  EXPECT_EQ(pad_left("", 2), "  ");
}

// Upper-casing may change the length, as with ß becoming SS, and bytes that are not valid UTF-8
// pass through unchanged. ascii_iequal folds ASCII letters alone, so é and É differ.
TEST(UpperCase, FullUnicodeMappingAndAsciiMatching) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"aapl", "AAPL"},
      {"brk.b", "BRK.B"},
      {"straße", "STRASSE"},
      {"ﬁx", "FIX"},
      {"ǆ", "Ǆ"},
      {"ΐ", "\u0399\u0308\u0301"},
      {"µ", "Μ"},
      {"ÿ", "Ÿ"},
      {"ꞵ", "Ꞵ"},
      {"𐐨", "𐐀"},
      {"ok\xff\xc3", "OK\xff\xc3"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::to_upper_full(c.in), c.out) << c.in;

  EXPECT_TRUE(text::ascii_iequal("Aapl", "AAPL"));
  EXPECT_FALSE(text::ascii_iequal("AAPL.A", "AAPL"));
  EXPECT_FALSE(text::ascii_iequal("é", "É"));
  EXPECT_TRUE(text::ascii_iequal("é", "é"));
}

TEST(Quoting, CsvFieldsAndShellWords) {
  EXPECT_EQ(csv_field("plain text"), "plain text");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("line\nbreak"), "\"line\nbreak\"");
  EXPECT_EQ(csv_field("cr\r"), "\"cr\r\"");

  EXPECT_EQ(shell_word("SL-1.a_B9"), "SL-1.a_B9");
  EXPECT_EQ(shell_word("a b"), "'a b'");
  // Single quotes cannot contain a quote, so the word is closed, an escaped quote added, and the
  // word reopened.
  EXPECT_EQ(shell_word("it's;rm"), "'it'\\''s;rm'");
  EXPECT_EQ(shell_word("$(x)"), "'$(x)'");
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ(shell_word(""), "''");
}

}  // namespace
}  // namespace tellaro::cli
