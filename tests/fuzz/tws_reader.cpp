// The TWS reader thread's loop over the input as received bytes, with a route of every kind
// open (two of each kind that is answered in request order), then the end of the connection.
// A socket that was never connected ends the loop once the input's whole frames are read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ibkr/tws/router.hpp"
#include "ibkr/tws/wire.hpp"

namespace {

using namespace tellaro::ibkr::tws;

// Request ids the input can name; small so that mutations find them.
constexpr int32_t kSummaryId = 1;
constexpr int32_t kDetailsId = 2;
constexpr int32_t kSymbolsId = 3;
constexpr int32_t kPnlId = 4;
constexpr int32_t kCancelledOrderId = 5;

template <class T>
std::shared_ptr<ReplyQueue<T>> opened(TwsResult<std::shared_ptr<ReplyQueue<T>>> queue) {
  if (!queue) std::abort();  // a fresh connection takes every route
  return std::move(queue).value();
}

// Takes what the route got; once the connection has ended, every route must be finished (with
// its end marker or an error), or its reader would wait forever.
template <class T>
void drain(ReplyQueue<T>& queue) {
  while (queue.poll()) {
  }
  if (!queue.ended() && !queue.error()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Core core{tellaro::net::TcpSocket{}};
  core.server_version = kServerVersion;
  auto accounts = opened(core.add_accounts_waiter());
  auto positions = opened(core.add_positions());
  auto later_positions = opened(core.add_positions());
  auto summary = opened(core.add_summary(kSummaryId));
  auto open_orders = opened(core.add_open_orders());
  auto later_open_orders = opened(core.add_open_orders());
  auto updates = opened(core.add_updates());
  auto cancel = opened(core.add_cancel(kCancelledOrderId));
  auto details = opened(core.add_details(kDetailsId));
  auto symbols = opened(core.add_symbols(kSymbolsId));
  auto pnl = opened(core.add_pnl(kPnlId));

  core.read_loop(std::string(reinterpret_cast<const char*>(data), size));

  // The end of the connection finished every route, and a new one is refused.
  if (core.add_updates()) std::abort();
  drain(*accounts);
  drain(*positions);
  drain(*later_positions);
  drain(*summary);
  drain(*open_orders);
  drain(*later_open_orders);
  drain(*updates);
  drain(*cancel);
  drain(*details);
  drain(*symbols);
  drain(*pnl);
  (void)core.take_order_id();
  return 0;
}
