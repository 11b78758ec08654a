#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "channel.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/session_secrets.hpp"
#include "net/websocket.hpp"

namespace tellaro::dxtrade {

// What the reader thread owns.
struct PushReaderContext {
  net::WebSocket socket;
  UpdateSender sender;
  std::string base_url;
  std::string csrf_token;
  std::string tracking_id;
  CookieJarHandle cookie_jar;
  std::shared_ptr<const SessionSecrets> secrets;  // the session's; never null
  // A message that has begun arriving and gets no byte for this long has stalled.
  std::chrono::milliseconds frame_silence{15000};
};

// The reader thread's body: frames become updates on the channel, pings get pongs, each read
// time-out (a silence of the read limit, never a frame still arriving) sends one Idle. It keeps
// the channel told how far the stream has come in and been handled, and when a message under
// way has stalled. Ends on a Close, a read error or a failed send, closing the socket.
void run_push_reader(PushReaderContext context);

}  // namespace tellaro::dxtrade
