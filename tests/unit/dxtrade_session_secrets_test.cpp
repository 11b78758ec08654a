#include <gtest/gtest.h>

#include "dxtrade/auth/session_secrets.hpp"

namespace tellaro::dxtrade {
namespace {

// What a session counts as secret: the password whatever its length, and only cookie values
// long enough to be a credential, each kept after the cookie is set anew.
TEST(SessionSecretsTest, PasswordAndCredentialLengthCookies) {
  struct Case {
    std::string password;
    std::vector<std::vector<std::string>> set_cookies;  // one list per reply, in order
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"x", {}, "a x b", "a *** b"},
      {"pw-long-enough",
       {{"lang=en", "consent=1; Path=/", "tz=e", "flag=false", "seven77=1234567"}},
       "lang=en consent=1 tz=e flag=false 1234567",
       "lang=en consent=1 tz=e flag=false 1234567"},
      {"pw", {{"SESSION=12345678; HttpOnly"}}, "SESSION=12345678", "SESSION=***"},
      {"pw",
       {{"SESSION=first-session-id"}, {"SESSION=second-session-id"}},
       "first-session-id then second-session-id",
       "*** then ***"},
      {"pw",
       {{" SID =  padded-value-1 ; Path=/", "no-equals-sign-here"}},
       "padded-value-1 no-equals-sign-here",
       "*** no-equals-sign-here"},
      {"pw", {{"SESSION=line\nbreak-id"}}, "SESSION=line\nbreak-id\x1b", "SESSION=***\\x1b"},
      // A quoted value is the id between the quotes, and its length is the id's.
      {"pw",
       {{"SESSION=\"Zq8vN3kLp0aR7tXw2YbC\"; Path=/", "short=\"1234567\""}},
       "session Zq8vN3kLp0aR7tXw2YbC expired; SESSION=\"Zq8vN3kLp0aR7tXw2YbC\" short=\"1234567\"",
       "session *** expired; SESSION=\"***\" short=\"1234567\""},
      // A quote on one side only is part of the value.
      {"pw",
       {{"SID=\"leading-only-id", "TID=trailing-only-id\""}},
       "SID=\"leading-only-id TID=trailing-only-id\"",
       "SID=*** TID=***"},
  };
  for (const auto& c : cases) {
    SessionSecrets secrets(c.password);
    for (const auto& reply : c.set_cookies) secrets.add_set_cookies(reply);
    EXPECT_EQ(secrets.shown(c.text), c.shown) << c.text;
  }
}

TEST(SessionSecretsTest, MaskedErrorsKeepTheirKind) {
  SessionSecrets secrets("hunter2");
  const std::vector<BrokerError> errors = {
      BrokerError::http("HTTP 400: hunter2"), BrokerError::websocket("handshake hunter2"),
      BrokerError::io(IoError{IoKind::TimedOut, "hunter2 timed out"}),
      BrokerError::login("Login failed: hunter2")};
  for (const auto& error : errors) {
    const BrokerError masked = secrets.masked(error);
    EXPECT_EQ(masked.kind(), error.kind());
    EXPECT_EQ(masked.text().find("hunter2"), std::string::npos) << masked.text();
    EXPECT_NE(masked.text().find("***"), std::string::npos) << masked.text();
    if (error.io_error()) {
      EXPECT_EQ(masked.io_error()->kind, IoKind::TimedOut);
    }
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
