#pragma once

#include <atomic>
#include <memory>

#include "broker.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "ibkr/timings.hpp"
#include "ibkr/tws/client.hpp"

namespace tellaro::ibkr {

// What the stream starter hands to the worker threads.
struct IbkrStreamParts {
  tws::Stream<tws::OrderEvent> order_updates;
  tws::Stream<tws::PnlRecord> pnl;
  std::shared_ptr<IbkrBroker> broker;
  std::shared_ptr<std::atomic<bool>> shutdown;
};

// The one-shot starter: a channel and the poller thread, which starts the other two.
// Releasing it uncalled releases both subscriptions.
StreamStarter start_ibkr_threads(IbkrStreamParts parts, const Timings& timings = {});

void run_position_poller(UpdateSender sender, tws::Stream<tws::OrderEvent> order_updates,
                         tws::Stream<tws::PnlRecord> pnl, std::shared_ptr<IbkrBroker> broker,
                         std::shared_ptr<std::atomic<bool>> shutdown, Timings timings);
void run_order_stream(UpdateSender sender, tws::Stream<tws::OrderEvent> order_updates,
                      std::shared_ptr<IbkrBroker> broker,
                      std::shared_ptr<std::atomic<bool>> shutdown, Timings timings);
void run_pnl_stream(UpdateSender sender, tws::Stream<tws::PnlRecord> pnl,
                    std::shared_ptr<IbkrBroker> broker);

}  // namespace tellaro::ibkr
