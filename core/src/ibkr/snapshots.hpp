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

// Each read below stops at its end of list, or after `timings.snapshot_limit` with what it had
// and one line on stderr.

// The account's summary rows reduced to metrics; none when no row of the account parsed.
std::optional<AccountMetrics> ibkr_account_metrics(tws::Client& client,
                                                   const std::string& account_id,
                                                   const Timings& timings = {});

// The account's non-zero positions in arrival order; a refused request is reported on stderr.
std::vector<Position> ibkr_positions(tws::Client& client, const std::string& account_id,
                                     const Timings& timings = {});

// Every open order of the connection in arrival order, each with the last status TWS sent for
// it; a refused request is reported on stderr.
std::vector<Order> ibkr_open_orders(tws::Client& client, const Timings& timings = {});

// A whole decimal number (sign, digits with one optional point, exponent) or inf / infinity /
// nan in any case; none for anything else, the empty text included.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace tellaro::ibkr
