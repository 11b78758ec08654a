/*
 * Checks the texts and kinds that BrokerError's factories produce, and how Result carries either a
 * value or such an error. The display text is a prefix for the kind followed by the message, while
 * the guard error builds its sentence from an account and an optional paper flag. Result<void>
 * gets its own test because it has no value to show which side it is on.
 */
#include "error.hpp"

#include <gtest/gtest.h>

namespace tellaro {
namespace {

TEST(BrokerError, DisplayTexts) {
  struct Case {
    BrokerError error;
    const char* display;
    ErrorKind kind;
  };
  const Case cases[] = {
      {BrokerError::config("Cannot determine APPDATA directory"),
       "config error: Cannot determine APPDATA directory", ErrorKind::Config},
      {BrokerError::login("Login failed: {\"x\": 1}"), "login failed: Login failed: {\"x\": 1}",
       ErrorKind::Login},
      {BrokerError::http("HTTP 404 from http://h/b: nope"),
       "HTTP error: HTTP 404 from http://h/b: nope", ErrorKind::Http},
      {BrokerError::websocket("closed"), "WebSocket error: closed", ErrorKind::WebSocket},
      {BrokerError::json({"bad"}), "JSON error: bad", ErrorKind::Json},
      {BrokerError::io({IoKind::InvalidData, "Failed to read JSON: eof"}),
       "IO error: Failed to read JSON: eof", ErrorKind::Io},
      {BrokerError::live_account_guard("unknown", std::nullopt),
       "live account guard: account unknown is not a paper account (paperMoney=None). Set "
       "allow_live = true to trade on live accounts.",
       ErrorKind::LiveAccountGuard},
      {BrokerError::live_account_guard("A1", false),
       "live account guard: account A1 is not a paper account (paperMoney=Some(false)). Set "
       "allow_live = true to trade on live accounts.",
       ErrorKind::LiveAccountGuard},
      // The account id is the server's: its controls are escaped, the payload keeps them.
      {BrokerError::live_account_guard("U1\x1b[31mRED\n", false),
       "live account guard: account U1\\x1b[31mRED\\n is not a paper account "
       "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts.",
       ErrorKind::LiveAccountGuard},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.kind(), c.kind);
  }
  // The index points at the row with control characters in the account, the ninth, so a row added
  // above it shifts this check.
  EXPECT_EQ(cases[8].error.guard()->account, "U1\x1b[31mRED\n");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 5;
  // Converting from a BrokerError is what selects the failure side; a plain int selects the value.
  Result<int> bad = BrokerError::config("x");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "config error: x");
  Result<void> done;
  EXPECT_TRUE(done.ok());
}

// A failure without a value keeps its side through copies, moves and assignments; a moved-from
// failure must not turn into a success.
TEST(Result, VoidResultKeepsItsSideWhenCopiedOrMoved) {
  const Result<void> failed = BrokerError::config("x");
  Result<void> copy = failed;
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().display(), "config error: x");
  // The copy must own its error: changing it to "y" may not reach the failure it was copied from.
  copy.error() = BrokerError::config("y");
  EXPECT_EQ(failed.error().display(), "config error: x");

  Result<void> moved = std::move(copy);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "config error: y");
  EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): what is left must still fail

  Result<void> target;
  target = failed;
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().display(), "config error: x");
  // Assigning a success over a failure has to drop the old error as well.
  target = Result<void>();
  EXPECT_TRUE(target);
  // The source still carries "y" from the edited copy, which tells this assignment apart from the
  // earlier one that brought "x".
  target = std::move(moved);
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().display(), "config error: y");
  EXPECT_FALSE(moved);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace tellaro
