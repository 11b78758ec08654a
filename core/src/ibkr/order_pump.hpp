#pragma once

#include <atomic>
#include <memory>

#include "channel.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "ibkr/timings.hpp"
#include "ibkr/tws/client.hpp"

namespace tellaro::ibkr {

// Turns pushed order messages into one-order Orders events until the flag is set or a send
// fails; takes the subscription over and releases it on return.
void pump_ibkr_order_updates(tws::Stream<tws::OrderEvent> subscription,
                             std::shared_ptr<IbkrBroker> broker, const UpdateSender& sender,
                             std::shared_ptr<std::atomic<bool>> shutdown,
                             const Timings& timings = {});

}  // namespace tellaro::ibkr
