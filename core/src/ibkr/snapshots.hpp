#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "ibkr/timings.hpp"
#include "ibkr/tws/client.hpp"
#include "model/account_metrics.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "result.hpp"
#include "state.hpp"

namespace tellaro::ibkr {

// The broker's hold on the connection: present from connect until disconnect takes it out.
struct ClientSlot {
  std::mutex mutex;
  std::shared_ptr<tws::Client> client;
};

// The 30 account-summary tags, joined with ",".
extern const std::string_view kSummaryTags;

// A copy of the slot's handle; Config "IBKR client disconnected" once the slot is empty.
Result<std::shared_ptr<tws::Client>> ibkr_client(ClientSlot& slot);

// What one snapshot read: the value built from the items that came, and why it is not the whole
// list when it is not (the request refused, the list broken off, or no end of list within
// `timings.snapshot_limit`).
template <class T>
struct Snapshot {
  T value;
  std::optional<std::string> incomplete;
  bool refused = false;  // the request could not be made at all
};

// The account's summary rows reduced to metrics; none when no row of the account parsed.
Snapshot<std::optional<AccountMetrics>> ibkr_account_metrics(tws::Client& client,
                                                             const std::string& account_id,
                                                             const Timings& timings = {});

// The account's non-zero positions in arrival order; a refused request is reported on stderr.
Snapshot<std::vector<Position>> ibkr_positions(tws::Client& client, const std::string& account_id,
                                               const Timings& timings = {});

// The account's open orders and what was left out of them.
struct OpenOrders {
  std::vector<Order> orders;
  std::vector<OrdersLeftOut> left_out;
};

// The account's open orders in arrival order, each with the last status TWS sent for it; a
// refused request is reported on stderr. TWS answers for every account of the login: an order
// of another account is left out and counted, one that names no account stays.
Snapshot<OpenOrders> ibkr_open_orders(tws::Client& client, const std::string& account_id,
                                      const Timings& timings = {});

void write_cut_snapshot_line(std::string_view what, std::string_view why);
BrokerError incomplete_snapshot_error(std::string_view what, std::string_view why);

// "[ibkr] <what> read cut short: <why>" for a list that broke off or never ended; nothing for a
// whole one or a refused request (which said so itself).
template <class T>
void report_cut_snapshot(const Snapshot<T>& snapshot, std::string_view what) {
  if (snapshot.incomplete && !snapshot.refused) write_cut_snapshot_line(what, *snapshot.incomplete);
}

// The whole list, or a failure that says it is incomplete and why.
template <class T>
Result<T> whole_snapshot(Snapshot<T> snapshot, std::string_view what) {
  if (snapshot.incomplete) return incomplete_snapshot_error(what, *snapshot.incomplete);
  return std::move(snapshot.value);
}

// A whole decimal number (sign, digits with one optional point, exponent) or inf / infinity /
// nan in any case; none for anything else, the empty text included.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace tellaro::ibkr
