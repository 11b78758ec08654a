#pragma once

#include <memory>
#include <string>

#include "broker.hpp"
#include "dxtrade/account_cell.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/session_secrets.hpp"
#include "dxtrade/timings.hpp"
#include "net/websocket.hpp"

namespace tellaro::dxtrade {

// What the starter owns until it is called.
struct EventPumpParts {
  net::WebSocket socket;
  std::string base_url;
  std::string csrf_token;
  std::string tracking_id;
  CookieJarHandle cookie_jar;
  AccountCellHandle account_cell;
  std::shared_ptr<const SessionSecrets> secrets;  // never null
};

// The one-shot starter: sets the reader's read limit, makes the channel and runs the push
// reader on a thread of its own.
StreamStarter make_event_pump(EventPumpParts parts, const Timings& timings = {});

}  // namespace tellaro::dxtrade
