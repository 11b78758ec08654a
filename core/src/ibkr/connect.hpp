#pragma once

#include "broker.hpp"
#include "config/config.hpp"
#include "ibkr/timings.hpp"

namespace tellaro::ibkr {

// Connects to TWS / IB Gateway, builds the first state and opens the two subscriptions that
// the stream starter hands to the worker threads.
Result<BrokerSession> ibkr_connect(const config::Config& config, const Timings& timings);
Result<BrokerSession> ibkr_connect(const config::Config& config);

// The hint appended to a connect failure whose error text is `error`; empty when none fits.
std::string_view ibkr_connect_hint(std::string_view error);

}  // namespace tellaro::ibkr
