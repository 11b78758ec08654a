/*
 * Runs the client side of a WebSocket connection over a SocketStream. connect() sends the
 * handshake, checks the reply and hands a filled State to the WebSocket, whose methods are thin
 * calls on it. Received bytes gather in one buffer, from which read_message() cuts frames and
 * joins fragments, calling fill() when the buffer runs short. Reading and sending share State: a
 * ping leaves a pong there for the next read or send to write out. A failure kept in broken ends
 * both directions, one in write_failed just the sending.
 */
#include "net/websocket.hpp"

#include <algorithm>

#include "net/socket_stream.hpp"
#include "net/ws_frame.hpp"
#include "net/ws_handshake.hpp"
#include "net/ws_url.hpp"
#include "text/utf8.hpp"

namespace tellaro::net {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kMaxReadChunk = 1 << 20;
constexpr std::size_t kMaxReplyHead = 64 * 1024;

WsError request_error(std::string text) {
  return {WsErrorKind::Request, IoKind::Other, "bad request: " + std::move(text)};
}
WsError protocol_error(std::string text) {
  return {WsErrorKind::Protocol, IoKind::Other, "protocol error: " + std::move(text)};
}
WsError closed_error() { return {WsErrorKind::Closed, IoKind::Other, "connection is closed"}; }

// Accepts 1000 to 1003, 1007 to 1014 and 3000 to 4999. Codes such as 1005 and 1006 are reserved
// for local reporting and may not travel in a frame.
bool valid_close_code(std::uint16_t code) {
  if (code < 1000 || code >= 5000) return false;
  if (code >= 1004 && code <= 1006) return false;
  return !(code >= 1015 && code < 3000);
}

}  // namespace

// What a connection holds between calls. In the buffer, bytes before in_pos are spent and those
// from it on are unread, so in_pos never passes in.size().
struct WebSocket::State {
  std::unique_ptr<SocketStream> stream;
  WsOptions options;
  std::string in;  // bytes received and not yet taken; kept across time-outs
  std::size_t in_pos = 0;
  std::optional<WsOpcode> fragmented;  // opcode of the message whose fragments are arriving
  std::string message;
  // One slot: a second ping read before the pong went out replaces the first one's payload.
  std::optional<std::string> pending_pong;
  bool close_sent = false;
  bool close_received = false;
  // Set through fail(); later reads and sends return it again.
  std::optional<WsError> broken;
  // A write that failed: nothing more is sent, but what the peer sent before it went is still
  // read; the failure is the read's answer only once nothing more can be read.
  std::optional<WsError> write_failed;
  std::uint64_t received = 0;  // bytes received in all
  std::uint64_t settled = 0;   // of which those up to the end of the last whole message
  std::function<void(std::uint64_t)> on_received;

  std::string_view unread() const { return std::string_view(in).substr(in_pos); }
  // With 250 bytes received and 50 of them unread, settled becomes 200.
  void settle() { settled = received - unread().size(); }

  // Marks n unread bytes as spent. It may clear or shift the buffer, so views from unread() must
  // not be used afterwards.
  void take(std::size_t n) {
    in_pos += n;
    if (in_pos == in.size()) {
      in.clear();
      in_pos = 0;
    } else if (in_pos > kReadChunk && in_pos > in.size() / 2) {
      // Moving the tail down waits until over half the buffer is spent, so a move copies fewer
      // bytes than it frees: with 40000 bytes and in_pos at 20001, 19999 move.
      in.erase(0, in_pos);
      in_pos = 0;
    }
  }

  // Makes a failure permanent before returning it. Time-outs must not come through here, or the
  // next read could not resume.
  template <class T>
  Result<T, WsError> fail(WsError error) {
    broken = error;
    return error;
  }

  // Reads more bytes, at least wanting more; a time-out leaves everything as it was.
  Result<void, WsError> fill(std::size_t wanted, std::optional<SocketStream::Deadline> deadline) {
    // A frame missing 5 MiB is read in pieces of at most 1 MiB, so callers loop until they have
    // enough.
    std::size_t chunk = std::clamp(wanted, kReadChunk, kMaxReadChunk);
    std::size_t old = in.size();
    in.resize(old + chunk);
    auto got = stream->read_some(in.data() + old, chunk, deadline);
    // Cuts the buffer back to what really arrived; without this, unread() would serve the zero
    // bytes resize() added. The resize above may also move the buffer, which ends earlier views.
    in.resize(old + (got.ok() ? got.value() : 0));
    if (got.ok()) received += got.value();
    if (got.ok() && got.value() > 0 && on_received) on_received(received);
    if (!got.ok()) {
      if (got.error().timed_out()) return std::move(got).error();
      // An earlier write failure is the first sign that the connection went, so it is reported in
      // place of the read's own error.
      return fail<void>(write_failed ? *write_failed : std::move(got).error());
    }
    if (got.value() == 0) {
      if (write_failed) return fail<void>(*write_failed);
      return fail<void>({WsErrorKind::Io, IoKind::Other,
                         "I/O error: connection closed without a closing handshake"});
    }
    return {};
  }

  Result<void, WsError> write_frame(WsOpcode opcode, std::string_view payload) {
    // Once a write has failed, part of a frame may have gone out, so another frame could not be
    // told apart from its rest.
    if (write_failed) return *write_failed;
    auto written = stream->write_all(encode_client_frame(opcode, payload));
    if (!written.ok()) {
      write_failed = written.error();
      return std::move(written).error();
    }
    return {};
  }

  Result<void, WsError> usable_for_sending() {
    if (broken) return *broken;
    if (close_sent || close_received) return closed_error();
    return {};
  }

  Result<void, WsError> flush_pending_pong() {
    if (!pending_pong || close_sent) return {};
    // The slot is emptied before writing, so a failed pong is not tried again.
    std::string payload = std::move(*pending_pong);
    pending_pong.reset();
    return write_frame(WsOpcode::Pong, payload);
  }

  Result<WsMessage, WsError> on_close(std::string_view payload) {
    WsMessage msg{WsMessageKind::Close, {}, std::nullopt, {}};
    // A close payload is either empty or starts with a two-byte code.
    if (payload.size() == 1) return fail<WsMessage>(protocol_error("close frame of one byte"));
    if (payload.size() >= 2) {
      // High byte first: 0x03 0xE8 gives 1000. The casts to unsigned keep a byte above 0x7F from
      // becoming negative.
      auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                             static_cast<std::uint8_t>(payload[1]));
      if (!valid_close_code(code)) return fail<WsMessage>(protocol_error("invalid close code"));
      if (!text::is_valid_utf8(payload.substr(2))) {
        return fail<WsMessage>(protocol_error("close reason is not valid UTF-8"));
      }
      msg.close_code = code;
      msg.close_reason = std::string(payload.substr(2));
    }
    // Set only after the payload passed its checks; a malformed Close goes to broken instead and
    // gets no answering Close.
    close_received = true;
    pending_pong.reset();
    if (!close_sent) {
      // Set before the write, so that even a failed answer counts as sent and close() will not
      // send a second one.
      close_sent = true;
      (void)write_frame(WsOpcode::Close, {});  // a peer already gone does not undo its Close
    }
    return msg;
  }

  Result<WsMessage, WsError> read_message(std::optional<SocketStream::Deadline> deadline) {
    if (broken) return *broken;
    if (close_received) return closed_error();
    // A pong the peer can no longer take is no reason to stop reading what it sent.
    (void)flush_pending_pong();
    for (;;) {
      // Nothing is taken from the buffer until the frame is whole, so after a time-out the same
      // head is simply parsed again from its first byte.
      auto parsed = read_frame_head(unread());
      if (!parsed.ok()) return fail<WsMessage>(protocol_error(std::move(parsed).error()));
      if (!parsed.value()) {
        if (auto more = fill(kReadChunk, deadline); !more.ok()) return std::move(more).error();
        continue;
      }
      const WsFrameHead head = *parsed.value();
      const bool control = is_control(head.opcode);
      if (!control) {
        if (head.opcode == WsOpcode::Continuation && !fragmented) {
          return fail<WsMessage>(protocol_error("continuation frame without a message"));
        }
        if (head.opcode != WsOpcode::Continuation && fragmented) {
          return fail<WsMessage>(protocol_error("new message inside a fragmented one"));
        }
        // Tested on the announced length, before the payload is buffered. The subtraction cannot
        // wrap, since message never grows past the limit: with 60 of 64 MiB gathered, a fragment
        // of 5 MiB is refused. Control frames need no such test, as read_frame_head() holds them
        // to 125 bytes.
        if (head.length > options.max_message_size - message.size()) {
          return fail<WsMessage>(
              {WsErrorKind::Capacity, IoKind::Other,
               "message is larger than " + std::to_string(options.max_message_size) + " bytes"});
        }
      }
      const std::size_t frame_size = head.head_size + static_cast<std::size_t>(head.length);
      // unread() is asked anew on each round because fill() can move the buffer; the payload view
      // is made only after the last fill.
      while (unread().size() < frame_size) {
        if (auto more = fill(frame_size - unread().size(), deadline); !more.ok()) {
          return std::move(more).error();
        }
      }
      std::string_view payload = unread().substr(head.head_size, head.length);

      if (control) {
        // The payload is copied first, since take() ends the view. The kind stays Ping unless a
        // case below changes it.
        WsMessage msg{WsMessageKind::Ping, std::string(payload), std::nullopt, {}};
        take(frame_size);
        // Inside a fragmented message the bytes before this control frame belong to a message
        // still unfinished, so settled must stay where it is.
        if (!fragmented) settle();
        switch (head.opcode) {
          case WsOpcode::Ping:
            pending_pong = msg.payload;
            return msg;
          case WsOpcode::Pong:
            msg.kind = WsMessageKind::Pong;
            return msg;
          default: {
            auto closed = on_close(msg.payload);
            // RFC 6455 lets a Close come between fragments, but the message they began is lost.
            if (closed.ok() && fragmented) {
              return fail<WsMessage>({WsErrorKind::Io, IoKind::Other,
                                      "connection closed inside a fragmented message"});
            }
            return closed;
          }
        }
      }

      message.append(payload);
      take(frame_size);
      // Set for single-frame messages too, so the code below finds the kind in one place.
      // Continuations keep the first frame's opcode.
      if (head.opcode != WsOpcode::Continuation) fragmented = head.opcode;
      if (!head.fin) continue;

      WsMessage msg{*fragmented == WsOpcode::Text ? WsMessageKind::Text : WsMessageKind::Binary,
                    std::move(message),
                    std::nullopt,
                    {}};
      // A moved-from string has unspecified content, and the next message must start empty.
      message.clear();
      fragmented.reset();
      settle();
      // Checked on the joined text, because a character's bytes may be split between two
      // fragments.
      if (msg.kind == WsMessageKind::Text && !text::is_valid_utf8(msg.payload)) {
        return fail<WsMessage>(protocol_error("text message is not valid UTF-8"));
      }
      return msg;
    }
  }
};

// These members are defined here because destroying the unique_ptr needs the complete State.
WebSocket::WebSocket(std::unique_ptr<State> state) : state_(std::move(state)) {}
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&&) noexcept = default;
WebSocket::~WebSocket() = default;

Result<WebSocket, WsError> WebSocket::connect(const WsRequest& request, WsOptions options) {
  auto url = parse_ws_url(request.url);
  if (!url.ok()) return request_error(std::move(url).error());
  // Points into the request's own headers, which outlive this call; the reply is checked against
  // this value.
  const std::string* key = nullptr;
  for (const auto& h : request.headers) {
    if (auto problem = header_problem(h)) return request_error(*problem);
    if (header_name_equals(h.name, "Sec-WebSocket-Key")) key = &h.value;
  }
  if (key == nullptr) return request_error("no Sec-WebSocket-Key header");

  // One deadline covers opening the stream, sending the request and waiting for the reply, so a
  // slow step leaves less time for the next.
  const auto deadline = std::chrono::steady_clock::now() + options.connect_limit;
  auto opened = SocketStream::open(url.value(), options.ca_file, deadline);
  if (!opened.ok()) return std::move(opened).error();
  auto state = std::make_unique<State>();
  state->stream = std::move(opened).value();
  state->options = std::move(options);

  const WsError no_reply{WsErrorKind::Handshake, IoKind::TimedOut,
                         "handshake failed: timed out waiting for the server's reply"};
  if (!state->stream->limit_until(deadline)) return no_reply;
  auto sent = state->stream->write_all(handshake_request_text(url->target, request.headers));
  if (!sent.ok()) return sent.error().timed_out() ? no_reply : std::move(sent).error();

  std::size_t head_end;
  while ((head_end = state->in.find("\r\n\r\n")) == std::string::npos) {
    // Tested before each further read of up to 16 KiB, so a reply without a blank line stops
    // growing at 80 KiB at most.
    if (state->in.size() > kMaxReplyHead) {
      return WsError{WsErrorKind::Handshake, IoKind::Other,
                     "handshake failed: reply head too long"};
    }
    if (!state->stream->limit_until(deadline)) return no_reply;
    auto more = state->fill(kReadChunk, deadline);
    if (!more.ok()) {
      WsError error = std::move(more).error();
      if (error.timed_out()) continue;  // the deadline test above ends the wait
      // Only the kind and text change; io_kind still tells what the socket reported.
      error.kind = WsErrorKind::Handshake;
      error.text = "handshake failed: " + error.text;
      return error;
    }
  }
  (void)state->stream->limit_until(std::nullopt);
  auto checked = check_handshake_reply(std::string_view(state->in).substr(0, head_end + 4), *key);
  if (!checked.ok()) return std::move(checked).error();
  state->broken.reset();
  state->take(head_end + 4);  // what follows is already frames
  state->settle();
  return WebSocket(std::move(state));
}

Result<WsMessage, WsError> WebSocket::read(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  return state_->read_message(deadline);
}

std::uint64_t WebSocket::bytes_received() const { return state_->received; }

// Both counts include the handshake reply. With a mark of 1000 and a message ending at byte 1200,
// this turns true once that message is read.
bool WebSocket::caught_up(std::uint64_t mark) const { return state_->settled >= mark; }

std::uint64_t WebSocket::bytes_settled() const { return state_->settled; }

void WebSocket::on_received(std::function<void(std::uint64_t)> listener) {
  state_->on_received = std::move(listener);
}

// A waiting pong goes out before the text; if it cannot be written, the text is not sent either.
Result<void, WsError> WebSocket::send_text(std::string_view text) {
  if (auto usable = state_->usable_for_sending(); !usable.ok()) return usable;
  if (auto flushed = state_->flush_pending_pong(); !flushed.ok()) return flushed;
  return state_->write_frame(WsOpcode::Text, text);
}

Result<void, WsError> WebSocket::send_pong(std::string_view payload) {
  if (auto usable = state_->usable_for_sending(); !usable.ok()) return usable;
  state_->pending_pong.reset();  // this pong answers the ping the client would have answered
  return state_->write_frame(WsOpcode::Pong, payload);
}

// Asking again after a Close was sent or answered succeeds and writes nothing, even when the
// connection has since failed.
Result<void, WsError> WebSocket::close() {
  if (state_->close_sent) return {};
  if (state_->broken) return *state_->broken;
  state_->close_sent = true;
  state_->pending_pong.reset();
  return state_->write_frame(WsOpcode::Close, {});
}

Result<void, WsError> WebSocket::set_read_timeout(std::optional<std::chrono::milliseconds> limit) {
  return state_->stream->set_read_timeout(limit);
}

}  // namespace tellaro::net
