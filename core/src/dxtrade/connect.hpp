#pragma once

#include "broker.hpp"
#include "config/config.hpp"
#include "dxtrade/timings.hpp"
#include "net/websocket.hpp"

namespace tellaro::dxtrade {

// Logs in, opens the push channel, moves to the target account, applies the live-account
// guard and the default stock route, and gives the session with its stream starter.
Result<BrokerSession> dxtrade_connect(const config::Config& config, const Timings& timings = {},
                                      const net::WsOptions& ws_options = {});

}  // namespace tellaro::dxtrade
