#include <gtest/gtest.h>

#include "text/mask_secrets.hpp"

namespace tellaro::text {
namespace {

TEST(MaskSecrets, RawAndJsonEscapedForms) {
  struct Case {
    std::vector<std::string> secrets;
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases = {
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
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, c.secrets), c.masked) << c.text;
}

}  // namespace
}  // namespace tellaro::text
