#pragma once

#include <chrono>

namespace tellaro::ibkr {

// Every wait of the adapter's connect and worker threads; tests shrink them. Each limit is a
// deadline for its whole wait, counted from the request, so a trickling peer cannot stretch it.
struct Timings {
  // Sleep of the order-update pump when nothing is pending.
  std::chrono::milliseconds order_poll_idle{100};
  // One sleep of the position poller; the flag is read before each.
  std::chrono::milliseconds poller_tick{1000};
  int poller_ticks = 10;
  // Bounds the whole TWS connect: the TCP connect, the handshake and the first order id.
  std::chrono::milliseconds handshake_limit{10000};
  // Bounds each snapshot read (positions, account summary, open orders) without its end.
  std::chrono::milliseconds snapshot_limit{10000};
  // Bounds the wait for TWS to confirm a cancel.
  std::chrono::milliseconds cancel_limit{10000};
  // Bounds the wait of the connect for TWS to name the managed accounts.
  std::chrono::milliseconds accounts_limit{10000};
  // Bounds the wait for the reply to a symbol search.
  std::chrono::milliseconds symbols_limit{10000};
  // Bounds the wait for the end of the contract-details list.
  std::chrono::milliseconds details_limit{10000};
};

}  // namespace tellaro::ibkr
