/*
 * Runs the background side of an IBKR connection: one thread polls positions, one forwards order
 * updates and one turns P&L records into account metrics. start_ibkr_threads starts the poller,
 * which in turn starts the other two and detaches them, so the returned handle covers the poller
 * alone. All three send into the same update channel, and each one stops when a send fails. The
 * poller and the order thread also watch the shutdown flag, while the P&L thread waits on its
 * stream.
 */
#include "ibkr/threads.hpp"

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "debug.hpp"
#include "ibkr/order_pump.hpp"
#include "ibkr/snapshots.hpp"
#include "worker_thread.hpp"

namespace tellaro::ibkr {

void run_position_poller(UpdateSender sender, tws::Stream<tws::OrderEvent> order_updates,
                         tws::Stream<tws::PnlRecord> pnl, std::shared_ptr<IbkrBroker> broker,
                         std::shared_ptr<std::atomic<bool>> shutdown, Timings timings) {
  // `sender`, `broker` and `shutdown` are copied because the poller goes on using them; the stream
  // has one owner and is moved.
  start_thread_or_exit([sender, updates = std::move(order_updates), broker, shutdown, timings]() mutable {
    run_order_stream(std::move(sender), std::move(updates), std::move(broker), std::move(shutdown),
                     timings);
  }).detach();
  start_thread_or_exit([sender, pnl = std::move(pnl), broker]() mutable {
    run_pnl_stream(std::move(sender), std::move(pnl), std::move(broker));
  }).detach();
  for (;;) {
    bool stop = false;
    // The pause between polls is cut into ticks so that shutdown is noticed within about one tick.
    // With 20 ticks of 100 ms, positions would be read about every 2 s, the first time after a
    // full pause.
    for (int tick = 0; tick < timings.poller_ticks; ++tick) {
      if (shutdown->load()) {
        stop = true;
        break;
      }
      std::this_thread::sleep_for(timings.poller_tick);
    }
    if (stop) break;
    auto client = ibkr_client(broker->client_slot());
    // An empty slot means that the broker has disconnected, so the poller ends even if it has not
    // seen the flag.
    if (!client) break;
    std::string account = broker->active_account();
    auto positions = ibkr_positions(*client.value(), account, timings);
    // A cut list is logged and still sent, with the positions that did arrive.
    report_cut_snapshot(positions, "positions");
    auto failed =
        sender.send(BrokerUpdate{update::Positions{account, std::move(positions.value)}});
    // Lets go of the handle before the next pause, so that the poller does not hold the client
    // alive after a disconnect.
    client.value().reset();
    if (failed) break;
  }
  write_stderr_line("[ibkr] position polling thread exited");
}

void run_order_stream(UpdateSender sender, tws::Stream<tws::OrderEvent> order_updates,
                      std::shared_ptr<IbkrBroker> broker,
                      std::shared_ptr<std::atomic<bool>> shutdown, Timings timings) {
  pump_ibkr_order_updates(std::move(order_updates), broker, sender, shutdown, timings);
  write_stderr_line("[ibkr] order stream thread exited");
}

void run_pnl_stream(UpdateSender sender, tws::Stream<tws::PnlRecord> pnl,
                    std::shared_ptr<IbkrBroker> broker) {
  // Read once, so every update from this thread is tagged with the account that was active when it
  // started.
  const std::string account = broker->active_account();
  // A subscription, not a request: it waits as long as the connection lives. Nothing waits on
  // this thread (it is never joined); the connection's end, disconnect or the process ends it.
  while (std::optional<tws::PnlRecord> record = pnl.next()) {
    auto client = ibkr_client(broker->client_slot());
    if (!client) break;
    // Each P&L record triggers a fresh summary read, which can hold this thread for up to the
    // snapshot limit.
    auto read = ibkr_account_metrics(*client.value(), account, broker->timings());
    report_cut_snapshot(read, "account summary");
    const std::optional<AccountMetrics>& summary = read.value;
    // Without a summary the fields copied from it stay unset, and the update goes out with the P&L
    // figures alone.
    AccountMetrics metrics;
    if (summary) {
      metrics.availableFunds = summary->availableFunds;
      metrics.equity = summary->equity;
      metrics.initialMargin = summary->initialMargin;
      metrics.maintenanceMargin = summary->maintenanceMargin;
      metrics.netLiquidation = summary->netLiquidation;
      metrics.cashWithoutLoan = summary->cashWithoutLoan;
      metrics.stockBuyingPower = summary->stockBuyingPower;
    }
    // The P&L figures come from the record and not from the summary, whose openPl and dayClosedPl
    // are left uncopied above. A missing realized figure is sent as 0.
    metrics.openPl = record->unrealized_pnl;
    metrics.dayClosedPl = record->realized_pnl.value_or(0.0);
    metrics.dayNetPl = record->daily_pnl;
    auto failed = sender.send(BrokerUpdate{update::AccountMetrics{metrics, account}});
    client.value().reset();
    if (failed) break;
  }
  pnl.cancel();
  write_stderr_line("[ibkr] P&L stream thread exited");
}

// The streams in `parts` can be handed over just once, so the starter is built to work one time
// and has the "stream already started" error for a further call.
StreamStarter start_ibkr_threads(IbkrStreamParts parts, const Timings& timings) {
  return one_shot_starter(
      std::move(parts), BrokerError::config("stream already started"),
      [timings](IbkrStreamParts taken) -> Result<StartedStream> {
        auto [sender, receiver] = make_update_channel();
        std::thread poller = start_thread_or_exit([sender = std::move(sender),
                                                   taken = std::move(taken), timings]() mutable {
          run_position_poller(std::move(sender), std::move(taken.order_updates),
                              std::move(taken.pnl), std::move(taken.broker),
                              std::move(taken.shutdown), timings);
        });
        return StartedStream{std::move(receiver), ThreadHandle(std::move(poller))};
      });
}

}  // namespace tellaro::ibkr
