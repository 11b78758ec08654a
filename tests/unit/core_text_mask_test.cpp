#include <gtest/gtest.h>

#include "text/mask_secrets.hpp"

namespace tellaro::text {
namespace {

struct Case {
  std::vector<std::string> secrets;
  std::string text;
  std::string masked;
};

void expect_masked(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, c.secrets), c.masked) << c.text;
}

TEST(MaskSecrets, RawAndJsonEscapedForms) {
  expect_masked({
      {{"hunter2"}, "pw=hunter2! hunter2", "pw=***! ***"},
      {{"hunter2"}, "hunter hunter", "hunter hunter"},
      {{"s3cr\"et\\pw"}, R"({"password":"s3cr\"et\\pw"})", R"({"password":"***"})"},
      {{"s3cr\"et\\pw"}, R"(raw s3cr"et\pw)", "raw ***"},
      {{"s3cr\"et\\pw"}, R"("s3cr\u0022et\u005Cpw")", R"("***")"},
      {{"\xc3\xa9/x"}, R"("\u00E9\/x" "\u00e9/x")", R"("***" "***")"},
      {{"\U0001F600a"}, R"("\ud83d\ude00a")", R"("***")"},
      {{"tab\there"}, R"("tab\there")", R"("***")"},
      {{"ab\\"}, R"("ab\\")", R"("***")"},
      {{"ab\\"}, R"(ab\ )", "*** "},
      {{"abc", "abcdef"}, "xabcdefx abc", "x***x ***"},
      {{"", "a"}, "a-a", "***-***"},
      {{""}, "abc", "abc"},
      {{"\xff"}, "a\xff-", "a***-"},
      {{"s3cret"}, R"("s3\cret" "s3\u0063re")", R"("s3\cret" "s3\u0063re")"},
      // Overlapping occurrences are one masked stretch: no piece of either shows.
      {{"abab"}, "xabababx", "x***x"},
      {{"\xed\xa0\x80"}, R"(\uD800 )", R"(\uD800 )"},
      // An escape of two bytes that ends the text is read like any other.
      {{"pw\""}, R"(x pw\")", "x ***"},
      {{"pw\n"}, R"("pw\n)", R"("***)"},
  });
}

// Each backslash of a secret may stand raw or escaped, so these once took time doubling with
// every backslash; the results are the ones that search gave.
TEST(MaskSecrets, BackslashHeavySecretsAndTexts) {
  const std::string bs21(21, '\\');
  expect_masked({
      {{bs21 + "x"}, "[" + std::string(42, '\\') + "x]", "[***]"},
      {{bs21 + "x"}, "[" + bs21 + "x]", "[***]"},
      {{bs21 + "x"}, "[" + std::string(20, '\\') + "x]", "[" + std::string(20, '\\') + "x]"},
      {{"a\\\\b"},
       R"(raw a\\b, json "a\\\\b", mixed "a\\\u005Cb" "a\u005c\u005Cb")",
       R"(raw ***, json "***", mixed "***" "***")"},
      {{"p\\\"w"},
       R"(raw p\"w json "p\\\"w" unicode "p\u005c\u0022w")",
       R"(raw *** json "***" unicode "***")"},
      // A peer that escapes the quote but leaves the backslash raw.
      {{"ab\\nc\"d"}, R"(naive "ab\nc\"d" json "ab\\nc\"d")", R"(naive "***" json "***")"},
      // The same peer, with a raw backslash of its own just before the secret.
      {{"b\"c"}, R"(naive "x\b\"c" json "x\\b\"c")", R"(naive "x\***" json "x\\***")"},
      {{"\\u0041"}, R"(A "A" \u0041 "\\u0041")", R"(A "A" *** "***")"},
      // The last is the secret written as JSON twice over.
      {{"end\\"}, R"("end\\" end\ "end\\\\")", R"("***" *** "***")"},
      {{"\\\\"}, R"(one \ two \\ four \\\\)", R"(one \ two *** four ***)"},
      {{"x\\/y"}, R"(x\/y "x\\/y" "x\\\/y")", R"(*** "***" "***")"},
      {{"s3cret"},
       std::string(400, '\\') + "s3cret" + std::string(300, '\\'),
       std::string(400, '\\') + "***" + std::string(300, '\\')},
      // The text writes the secret's escape another way, with as many backslashes.
      {{"ab\\ncd"}, R"(raw ab\u000acd "ab\u000acd")", R"(raw *** "***")"},
      {{"x\\u004ay"}, R"(x\u004Ay "x\u004Ay")", R"(*** "***")"},
      // A form that ends with a shorter secret's form needs no more backslashes than that one.
      {{"\\u0041", "\\u0078\\u0041"}, R"(\u0078A xA)", R"(*** xA)"},
      // A raw backslash is a piece of one byte, and its backslash counts like an escape's.
      {{"\\\"\\z"}, R"(id=\u0022\z; id=\u0022z;)", R"(id=***; id=\u0022z;)"},
  });
}

// A peer that quotes our JSON request as a string of its own JSON reply escapes every escape
// again: the secret is found in the text read as JSON twice over.
TEST(MaskSecrets, DoublyEncodedForms) {
  expect_masked({
      {{"pa\"ss\\w0rd"},
       R"({"request":"{\"password\":\"pa\\\"ss\\\\w0rd\"}"})",
       R"({"request":"{\"password\":\"***\"}"})"},
      {{"p\xc3\xa4\"ss"}, R"("p\\u00e4\\\"ss" "p\u00E4\\\"ss")", R"("***" "***")"},
      {{"a\"b"}, R"("a\u005c"b" "a\u005C\u0022b" "a\\\u0022b")", R"("***" "***" "***")"},
      {{"s3cret"}, R"("s3\\cret" "s3\\u0063ret")", R"("s3\\cret" "***")"},
      {{"\U0001F600x"}, R"("\\ud83d\\ude00x" "\\uD83D\\uDE00x")", R"("***" "***")"},
      // The backslash the first reading gives may be one it left as it stood.
      {{"pw\"x"}, R"(pw\u\u0030022x)", "***"},
      // The doubly encoded quote ends the text.
      {{"pw\""}, R"(x pw\\\")", "x ***"},
  });
}

// Thirty backslashes gave the old search about 2^30 paths to try: this ends at once or never.
TEST(MaskSecrets, ManyBackslashesEndQuickly) {
  const std::string secret = std::string(30, '\\') + "x";
  const std::string run(2000, '\\');
  EXPECT_EQ(mask_secrets(run + "y", {secret}), run + "y");
  // Read as JSON twice, the last 120 backslashes are the secret's 30.
  EXPECT_EQ(mask_secrets(run + "x", {secret}), std::string(1880, '\\') + "***");
}

}  // namespace
}  // namespace tellaro::text
