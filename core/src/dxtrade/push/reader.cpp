/*
 * Runs the loop that reads a web socket and passes what arrives to an update channel. Each text
 * message is parsed into push messages, each of those is expanded into updates, and the updates
 * are sent one by one. Beside them the channel gets two running byte counts, received and handled.
 * A send that returns true means the receiver is gone, and the loop ends.
 */
#include "dxtrade/push/reader.hpp"

#include <fmt/format.h>

#include "debug.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/updates.hpp"

namespace tellaro::dxtrade {

namespace {

// Sends every update of a frame in order; false once nobody listens.
bool send_frame(const UpdateSender& sender, std::string_view text, const SessionSecrets& secrets) {
  PushFrame frame = parse_push_frame(text, secrets);
  for (auto& message : frame.messages) {
    for (auto& update : push_message_to_updates(std::move(message))) {
      if (sender.send(std::move(update))) return false;
    }
  }
  return true;
}

}  // namespace

void run_push_reader(PushReaderContext context) {
  using clock = std::chrono::steady_clock;
  net::WebSocket& socket = context.socket;
  const UpdateSender& sender = context.sender;
  clock::time_point last_bytes = clock::now();
  socket.on_received([&](std::uint64_t bytes) {
    last_bytes = clock::now();
    sender.received(bytes);
  });
  // Starting counts, taken before the first read, so that the channel does not begin from zero
  // when the socket has already received bytes.
  sender.received(socket.bytes_received());
  sender.handled(socket.bytes_settled());
  while (true) {
    auto read = socket.read();
    if (!read) {
      if (read.error().timed_out()) {
        // Both conditions are needed: bytes received but not yet settled mean a message is under
        // way, and the silence is measured from the last byte. With the default 15000 ms, a
        // time-out 10 s after that byte reports no stall. The loop reads on after reporting one.
        if (!socket.caught_up(socket.bytes_received()) &&
            clock::now() - last_bytes >= context.frame_silence) {
          sender.stalled(
              fmt::format("no data for {} ms inside a frame", context.frame_silence.count()));
        }
        if (sender.send(update::Idle{})) break;
        continue;
      }
      write_stderr_line("[ws] Stream error (closing): " + read.error().text);
      // Whatever the receiver collects from here on is not the whole answer.
      context.sender.release_lost(read.error().text);
      break;
    }
    net::WsMessage& message = read.value();
    if (message.kind == net::WsMessageKind::Text) {
      if (!send_frame(sender, message.payload, *context.secrets)) break;
    } else if (message.kind == net::WsMessageKind::Ping) {
      (void)socket.send_pong(message.payload);
    } else if (message.kind == net::WsMessageKind::Close) {
      write_stderr_line("[ws] Server sent Close frame \u2014 stream ending");
      break;
    }
    // Sent after the message's updates, so they are counted as its own.
    sender.handled(socket.bytes_settled());
  }
  (void)socket.close();
}

}  // namespace tellaro::dxtrade
