// What a test scripts: the reply of one HTTP route and the steps of a push connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tellaro::sim {

using Header = std::pair<std::string, std::string>;
using Millis = std::chrono::milliseconds;

// One step of a push connection, run after waiting `delay`.
struct WsStep {
  enum class Kind {
    text,      // a text frame holding `payload`
    tracking,  // the Atmosphere handshake frame carrying this connection's tracking id
    ping,      // a ping with `payload`
    close,     // a Close frame: `close_code` (none: no code at all) and `payload` as reason
    reset,     // abort the TCP connection (RST)
    end,       // end the TCP stream (FIN) without a Close frame
    gone,      // close the socket at once, as a platform that has gone: later client bytes get RST
    pause,     // nothing but the delay
    raw,       // `payload` as bytes straight onto the TCP stream, then `fill` bytes of 'x'
  };
  Kind kind = Kind::text;
  std::string payload;
  std::optional<std::uint16_t> close_code;
  Millis delay{0};
  std::size_t fill = 0;

  static WsStep text(std::string frame, Millis delay = Millis{0});
  static WsStep envelopes(const std::vector<nlohmann::ordered_json>& envelopes,
                          Millis delay = Millis{0});
  static WsStep tracking(Millis delay = Millis{0});
  static WsStep ping(std::string payload = {}, Millis delay = Millis{0});
  static WsStep close(std::optional<std::uint16_t> code = std::nullopt, std::string reason = {},
                      Millis delay = Millis{0});
  static WsStep reset(Millis delay = Millis{0});
  static WsStep end(Millis delay = Millis{0});
  static WsStep gone(Millis delay = Millis{0});
  static WsStep pause(Millis delay);
  // Bytes that need not be a frame at all: broken heads, announced lengths, invalid text.
  static WsStep raw(std::string bytes, std::size_t fill = 0, Millis delay = Millis{0});
};

// A text frame's bytes on the wire, head included.
std::string frame_bytes(const std::string& text);

// `text` as one message in `count` fragments (a text frame, then continuations, the last with
// FIN), as raw steps; only the first `sent` of them when fewer.
std::vector<WsStep> fragmented_text(const std::string& text, std::size_t count,
                                    std::size_t sent = SIZE_MAX);

// A text frame sent `piece` bytes per gap after its head: no single receive waits long, yet
// the whole frame takes its number of pieces times the gap.
std::vector<WsStep> trickled_text(const std::string& text, Millis gap, std::size_t piece = 1);

// The reply of one HTTP route.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json;charset=UTF-8";  // empty: no Content-Type
  std::vector<std::string> set_cookies;  // one Set-Cookie header each, in order
  std::vector<Header> headers;           // further headers, in order; "{port}" is the sim's port
  bool echo = false;                     // the body is the request's own body
  bool echo_head = false;                // the body is the request's line and headers
  // Non-empty: the body's JSON object gains this member, the request's body as a JSON string
  // with every non-ASCII character escaped (a platform that quotes the request it refuses).
  std::string echo_member;
  bool gzip = false;                     // send the body gzip-encoded
  Millis delay{0};                       // wait before answering
  bool reset = false;                    // abort the TCP connection instead of answering
  std::vector<WsStep> push;              // queued once answered (SimCore::push_reply says where)

  static Reply json(const nlohmann::ordered_json& body, int status = 200);
  static Reply text(std::string body, int status = 200,
                    std::string content_type = "text/plain;charset=UTF-8");
  static Reply redirect(std::string location, int status = 302);
  static Reply tcp_reset();
};

}  // namespace tellaro::sim
