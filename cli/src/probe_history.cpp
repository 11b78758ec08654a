/*
 * Registers the probe-history subcommand and runs it. The run lists the orders the session already
 * holds, starts the update stream, empties its channel, and only then posts a history request for
 * today in New York. It then reads updates through one HistoryWait until the wait times out, is
 * cut off or the channel closes. Orders and the closing total go out through the out_ calls,
 * progress and errors through the err_ calls.
 */
#include "probe_history.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include "dates.hpp"
#include "model/order_json.hpp"
#include "order_history.hpp"
#include "text_layout.hpp"

namespace tellaro::cli {

namespace {

// Returns the number of orders, not events, so the caller can add it to its running total; an
// event without orders prints its header and adds 0.
std::size_t print_orders_event(const update::Orders& orders, Console& console) {
  console.out_line(fmt::format(
      "=== ORDERS event: account={} count={} ===", shown(orders.account_id), orders.orders.size()));
  for (const Order& order : orders.orders) {
    std::string text;
    write_order_pretty_json(text, order);
    text += '\n';
    console.out_exact(text);
  }
  return orders.orders.size();
}

}  // namespace

void setup_probe_history(CLI::App& app, Cli& cli) {
  app.add_subcommand("probe-history",
                     "Probe trade journal and trade history endpoints (dumps raw JSON)")
      ->callback([&cli] { cli.command = command::ProbeHistory{}; });
}

void run_probe_history(BrokerSession& session, Console& console, const Waits& waits) {
  console.err_line(fmt::format("Orders from WS handshake: {}", session.state.orders.size()));
  for (const Order& order : session.state.orders) {
    console.err_line(fmt::format("  [handshake] {} {} chain={}", shown_or(order.instrument, "?"),
                                 shown_or(order.status, "?"), shown_or(order.orderChainId, "?")));
  }

  StartedStream stream = start_update_stream(session, console);
  // Updates queued before the request are taken off here so they don't enter the total. One that
  // arrives after this drain is counted, whether or not it answers the request.
  drain_update_channel(stream.receiver, [&](BrokerUpdate& update) {
    if (auto* orders = std::get_if<update::Orders>(&update)) {
      console.err_line(fmt::format("[pre-POST ws] got {} orders", orders->orders.size()));
    }
  });

  // Both ends of the range come from this one reading of the clock, so a run at midnight can't
  // pair one day's start with another day's end.
  auto now = std::chrono::system_clock::now();
  auto from_ms = new_york_midnight_today(now);
  if (!from_ms) {
    console.err_line(from_ms.error().message);
    // from_ms is dereferenced below, so this relies on exit not returning.
    console.exit(from_ms.error().code);
  }
  std::int64_t to_ms = epoch_ms(now);
  console.err_line(fmt::format("POST /api/orders/historyToOrders from={} to={} ({} -> {})",
                               *from_ms, to_ms, format_new_york(*from_ms), format_local_time(now)));
  auto sent = session.broker->order_history(*from_ms, to_ms);
  if (!sent) console.fail(fmt::format("POST failed: {}", sent.error().display()));
  console.err_line("POST sent, listening for WS response...");

  std::size_t total = 0;
  // The deadline is counted from here, after the request has returned, so a slow request doesn't
  // shorten the listening time.
  HistoryWait wait(stream.receiver, std::chrono::steady_clock::now() + waits.probe_history,
                   waits.in_flight_cap);
  for (;;) {
    NextUpdate next = wait.next();
    if (std::holds_alternative<WaitTimedOut>(next)) break;
    if (auto* cut = std::get_if<WaitCut>(&next)) {
      console.fail(cut_off_line("History probe", total, cut->why));
    }
    if (auto* closed = std::get_if<ChannelClosed>(&next)) {
      // What was printed stays; a total would pass a cut stream off as the whole answer.
      if (closed->lost) console.fail(broken_off_line("History probe", total, *closed->lost));
      console.err_line("[ws] disconnected");
      break;
    }
    BrokerUpdate& update = std::get<BrokerUpdate>(next);
    if (std::holds_alternative<update::Idle>(update)) continue;
    if (auto* orders = std::get_if<update::Orders>(&update)) {
      total += print_orders_event(*orders, console);
    } else {
      // The number is the position of the alternative within the BrokerUpdate variant, so it
      // shifts when the alternatives are reordered.
      console.err_line(fmt::format("[ws] other event: Discriminant({})", update.index()));
    }
  }

  if (total != 0) {
    console.out_line(fmt::format("Total orders received: {}", total));
  } else {
    console.out_line("No ORDERS events received within 10s after POST.");
  }
}

}  // namespace tellaro::cli
