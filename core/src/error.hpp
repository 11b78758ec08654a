#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.hpp"

namespace tellaro {

// One step from a value to the part of it that failed: a record's field (its key) or a list's
// element (its index, from 0, when key is empty). Keys are the records' own, never the
// sender's, so they outlive the error.
struct JsonStep {
  std::string_view key;
  std::size_t index = 0;
};

// A failure of the JSON reader, with its own message. `where` leads to what failed, innermost
// step first; the message never includes it, so texts that are shown as they are stay the same.
struct JsonError {
  std::string message;
  std::vector<JsonStep> where = {};
};

enum class IoKind { InvalidData, TimedOut, WouldBlock, NotFound, Other };

// An I/O failure: a kind and its message (an operating-system failure keeps its text).
struct IoError {
  IoKind kind = IoKind::Other;
  std::string message;
};

struct LiveAccountGuardError {
  std::string account;
  std::optional<bool> paper_money;
};

enum class ErrorKind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

// The core library's one error type.
class BrokerError {
 public:
  static BrokerError config(std::string text);
  static BrokerError login(std::string text);
  static BrokerError http(std::string text);
  static BrokerError websocket(std::string text);
  static BrokerError json(JsonError error);
  static BrokerError io(IoError error);
  static BrokerError live_account_guard(std::string account, std::optional<bool> paper_money);

  ErrorKind kind() const { return kind_; }
  // The payload text of Config, Login, Http and WebSocket; the message of Json and Io.
  const std::string& text() const;
  const IoError* io_error() const { return std::get_if<IoError>(&payload_); }
  const LiveAccountGuardError* guard() const {
    return std::get_if<LiveAccountGuardError>(&payload_);
  }

  // The one text form, e.g. "config error: ...".
  std::string display() const;

 private:
  using Payload = std::variant<std::string, JsonError, IoError, LiveAccountGuardError>;
  BrokerError(ErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  ErrorKind kind_;
  Payload payload_;
};

}  // namespace tellaro
