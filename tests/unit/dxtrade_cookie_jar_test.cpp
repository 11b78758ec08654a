/*
 * Checks how Set-Cookie lines are folded into a cookie jar, how a jar is written back as a Cookie
 * header, and which headers an API request carries, in which order. Each merge case starts from an
 * empty jar, so the expected jar is the whole result of its list.
 */
#include "dxtrade/auth/cookie_jar.hpp"

#include <gtest/gtest.h>

#include "dxtrade/auth/headers.hpp"

namespace tellaro::dxtrade {
namespace {

TEST(CookieJar, MergeSetCookies) {
  struct Case {
    std::vector<std::string> set_cookies;
    CookieJar expected;
  };
  // Only the text before the first semicolon counts, and it is split at its first equals sign:
  // "a=b=c; Path=/" stores a as "b=c", while "novalue; a=b" stores nothing. Outer whitespace is
  // trimmed, no-break and ideographic spaces included. Attributes are not acted on, so Max-Age=0
  // or a past Expires still leaves the cookie in the jar.
  const Case cases[] = {
      {{"a=b=c; Path=/; HttpOnly"}, {{"a", "b=c"}}},
      {{"  sp ace = v a l  ; Max-Age=0"}, {{"sp ace", "v a l"}}},
      {{"\xc2\xa0nb\xc2\xa0=\xe3\x80\x80v"}, {{"nb", "v"}}},
      {{"novalue; a=b"}, {}},
      {{"=empty-name"}, {{"", "empty-name"}}},
      {{"empty-value="}, {{"empty-value", ""}}},
      {{"x=1", "x=2", "X=3"}, {{"x", "2"}, {"X", "3"}}},
      {{"old=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, {{"old", "1"}}},
      // The quotes belong to the value a browser sends back.
      {{"SESSION=\"Zq8vN3kLp0aR7tXw2YbC\"; Path=/"}, {{"SESSION", "\"Zq8vN3kLp0aR7tXw2YbC\""}}},
  };
  for (const auto& c : cases) {
    CookieJar jar;
    merge_set_cookies(jar, c.set_cookies);
    EXPECT_EQ(jar, c.expected) << c.set_cookies.front();
  }
}

TEST(CookieJar, HeaderAndNames) {
  EXPECT_EQ(cookie_header({}), "");
  CookieJar two{{"a", "1"}, {"b", "2"}};
  std::string h = cookie_header(two);
  // Either order passes, so the test does not depend on how the jar iterates.
  EXPECT_TRUE(h == "a=1; b=2" || h == "b=2; a=1") << h;

  // An empty header still yields one name, the empty one, not an empty list.
  EXPECT_EQ(cookie_names(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(cookie_names("a=1; noeq; c=x=y"),
            (std::vector<std::string_view>{"a", "noeq", "c"}));
}

TEST(ApiHeaders, SixteenInOrder) {
  auto jar = std::make_shared<SharedCookieJar>();
  HeaderList h = api_headers({"https://t.example", "", "TRK", jar});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-CSRF-Token", ""},
      {"X-Atmosphere-tracking-id", "TRK"},
      {"Sec-CH-UA",
       "\"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\""},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", "https://t.example"},
      {"Referer", "https://t.example/"},
      {"Cookie", ""},
  };
  // Stops here on a mismatch, because the loop indexes both lists by the length of the first.
  ASSERT_EQ(h.size(), expected.size());
  for (std::size_t i = 0; i < h.size(); ++i) {
    EXPECT_EQ(h[i].name, expected[i].first);
    EXPECT_EQ(h[i].value, expected[i].second);
  }
  EXPECT_EQ(BROWSER_SEC_CH_UA.size(), 65u);
  EXPECT_EQ(BROWSER_USER_AGENT.size(), 101u);
}

}  // namespace
}  // namespace tellaro::dxtrade
