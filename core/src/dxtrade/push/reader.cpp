#include "dxtrade/push/reader.hpp"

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
  net::WebSocket& socket = context.socket;
  while (true) {
    auto read = socket.read();
    if (!read) {
      if (read.error().timed_out()) {
        if (context.sender.send(update::Idle{})) break;
        continue;
      }
      write_stderr_line("[ws] Stream error (closing): " + read.error().text);
      // Whatever the receiver collects from here on is not the whole answer.
      context.sender.release_lost(read.error().text);
      break;
    }
    net::WsMessage& message = read.value();
    if (message.kind == net::WsMessageKind::Text) {
      if (!send_frame(context.sender, message.payload, *context.secrets)) break;
    } else if (message.kind == net::WsMessageKind::Ping) {
      (void)socket.send_pong(message.payload);
    } else if (message.kind == net::WsMessageKind::Close) {
      write_stderr_line("[ws] Server sent Close frame \u2014 stream ending");
      break;
    }
  }
  (void)socket.close();
}

}  // namespace tellaro::dxtrade
