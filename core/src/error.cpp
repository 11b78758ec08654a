/*
 * Builds the library's errors and turns them into text. Each factory pairs a kind with the payload
 * type that belongs to it, and the private constructor makes the factories the way in from
 * outside. The text functions rely on that pairing.
 */
#include "error.hpp"

#include "text/escape.hpp"

namespace tellaro {

BrokerError BrokerError::config(std::string text) { return {ErrorKind::Config, std::move(text)}; }
BrokerError BrokerError::login(std::string text) { return {ErrorKind::Login, std::move(text)}; }
BrokerError BrokerError::http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
BrokerError BrokerError::websocket(std::string text) {
  return {ErrorKind::WebSocket, std::move(text)};
}
BrokerError BrokerError::json(JsonError error) { return {ErrorKind::Json, std::move(error)}; }
BrokerError BrokerError::io(IoError error) { return {ErrorKind::Io, std::move(error)}; }
BrokerError BrokerError::live_account_guard(std::string account,
                                            std::optional<bool> paper_money) {
  return {ErrorKind::LiveAccountGuard,
          LiveAccountGuardError{std::move(account), paper_money}};
}

// Returns a reference, valid as long as the error itself. The guard error has no single message,
// so it yields the static empty string, which outlives the call.
const std::string& BrokerError::text() const {
  static const std::string empty;
  if (auto* s = std::get_if<std::string>(&payload_)) return *s;
  if (auto* j = std::get_if<JsonError>(&payload_)) return j->message;
  if (auto* i = std::get_if<IoError>(&payload_)) return i->message;
  return empty;
}

std::string BrokerError::display() const {
  switch (kind_) {
    case ErrorKind::Config:
      return "config error: " + text();
    case ErrorKind::Login:
      return "login failed: " + text();
    case ErrorKind::Http:
      return "HTTP error: " + text();
    case ErrorKind::WebSocket:
      return "WebSocket error: " + text();
    case ErrorKind::Json:
      return "JSON error: " + text();
    case ErrorKind::Io:
      return "IO error: " + text();
    case ErrorKind::LiveAccountGuard: {
      // std::get throws on a payload of another type; the live_account_guard factory keeps kind
      // and payload matched.
      const auto& g = std::get<LiveAccountGuardError>(payload_);
      // An unknown flag stays distinct from false: no value prints None, while false prints
      // Some(false).
      std::string flag = !g.paper_money ? "None" : (*g.paper_money ? "Some(true)" : "Some(false)");
      // The id is the server's; the text reaches the terminal.
      return "live account guard: account " + text::escape_controls(g.account) +
             " is not a paper account (paperMoney=" + flag +
             "). Set allow_live = true to trade on live accounts.";
    }
  }
  // Each kind returns inside the switch, so this serves only a value outside the enumeration.
  return {};
}

}  // namespace tellaro
