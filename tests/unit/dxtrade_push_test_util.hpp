#pragma once

// Helpers shared by the push-channel tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/auth/session_secrets.hpp"
#include "dxtrade/push/decode.hpp"
#include "json/parse.hpp"

namespace tellaro::dxtrade::testing {

inline nlohmann::json parse(std::string_view text) {
  auto value = json::parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : nlohmann::json();
}

// Decodes one envelope built from JSON texts; `account` is the accountId text ("" for absent).
inline PushMessage decode(std::string type, std::string_view body, std::string_view account = "") {
  return decode_push_message(
      {std::move(type), account.empty() ? nlohmann::json() : parse(account), parse(body)});
}

// A session that has no secret to mask, for tests about everything else.
inline const SessionSecrets& no_secrets() {
  static const SessionSecrets none("");
  return none;
}

// An absent optional field of an expected value.
inline constexpr auto none = std::nullopt;

}  // namespace tellaro::dxtrade::testing

namespace tellaro::dxtrade::push {
inline void PrintTo(const Unread& u, std::ostream* os) {
  *os << "Unread{" << static_cast<int>(u.data) << ", \"" << u.account << "\", \"" << u.why << "\"}";
}
}  // namespace tellaro::dxtrade::push

namespace tellaro::dxtrade::testing {

inline bool is_unknown(const PushMessage& m) { return std::holds_alternative<push::Unknown>(m); }

// The payload of variant T, or a test failure naming `what`.
template <class T>
const T& as(const PushMessage& m, std::string_view what) {
  static const T empty{};
  const T* p = std::get_if<T>(&m);
  EXPECT_NE(p, nullptr) << what << " (variant " << m.index() << ")";
  return p ? *p : empty;
}

}  // namespace tellaro::dxtrade::testing
