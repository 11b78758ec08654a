/*
 * Opens a TWS session and assembles what the caller needs to run it: the first state, the broker
 * and a stream starter. The steps run in order: connect, choose the account, pass the live-account
 * guard, load the snapshots, open the subscriptions and build the broker. The first failing step
 * returns its error and the later ones do not run. The client is shared, and the broker takes it
 * over at the end.
 */
#include "ibkr/connect.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debug.hpp"
#include "ibkr/conversions.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "ibkr/snapshots.hpp"
#include "ibkr/threads.hpp"
#include "state.hpp"

namespace tellaro::ibkr {

namespace {

// Process-wide, so each connect of a process gets a fresh client id; trivially destructible.
std::atomic<int32_t> ibkr_connect_counter{0};

constexpr std::string_view kRejectedHint =
    " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
    "failed). Check that TWS is running and API connections are enabled.";
constexpr std::string_view kNotRunningHint =
    " \u2014 is TWS/Gateway running and accepting API connections?";

// Adds through unsigned because signed overflow is undefined. The sum wraps instead: 2147483647 +
// 1 gives -2147483648.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// The returned view points at string literals, so it outlives the call. Matching is case-sensitive
// and the first needle found wins: "Connection refused (os error 111)" gets the not-running hint,
// while "connection refused" gets none.
std::string_view ibkr_connect_hint(std::string_view error) {
  struct Hint {
    std::string_view needle;
    std::string_view hint;
  };
  constexpr Hint kHints[] = {
      {"fill whole buffer", kRejectedHint},
      {"connection reset", kRejectedHint},
      {"Connection refused", kNotRunningHint},
      {"No connection", kNotRunningHint},
  };
  for (const Hint& h : kHints) {
    if (error.find(h.needle) != std::string_view::npos) return h.hint;
  }
  return {};
}

Result<BrokerSession> ibkr_connect(const config::Config& config) {
  return ibkr_connect(config, Timings{});
}

Result<BrokerSession> ibkr_connect(const config::Config& config, const Timings& timings) {
  const std::string address = config.broker.gateway_address.value_or("127.0.0.1:4002");
  // fetch_add returns the value before the increment, so with the default id the first connect
  // uses 2001 and the second 2002. A failed attempt uses up its number too.
  const int32_t previous = ibkr_connect_counter.fetch_add(1);
  const int32_t client_id = wrapping_add(config.broker.client_id.value_or(2001), previous);
  write_stderr_line(fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id));

  tws::Client::Options options;
  options.handshake_limit = timings.handshake_limit;
  auto connected = tws::Client::connect(address, client_id, options);
  if (!connected) {
    const std::string& text = connected.error().text;
    return BrokerError::config(
        fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", address,
                    client_id, text, ibkr_connect_hint(text)));
  }
  std::shared_ptr<tws::Client> client = std::move(connected.value());
  write_stderr_line(
      fmt::format("[ibkr] connected successfully (server_version={})", client->server_version()));

  auto managed = client->managed_accounts(timings.accounts_limit);
  if (!managed) {
    return BrokerError::config("Failed to get managed accounts: " + managed.error().text);
  }
  // This reference points into `managed`, which therefore has to stay alive and unmoved until the
  // broker has been built from the ids.
  const std::vector<std::string>& ids = managed.value();
  if (ids.empty()) return BrokerError::config("No managed accounts returned by TWS");

  // A configured account must be one TWS manages: a typo is never replaced by another account.
  std::string current = ids.front();
  // With no configured account the first one TWS lists is used.
  if (config.account.id) {
    if (auto held = require_login_account(*config.account.id, ids); !held) {
      return std::move(held).error();
    }
    current = *config.account.id;
  }

  // The accounts go into the state first because the guard below reads them from there.
  update::Accounts accounts;
  for (const std::string& id : ids) accounts.accounts.push_back(ibkr_account_from_id(id));
  accounts.current = ibkr_account_from_id(current);

  BrokerState state;
  apply_update(state, BrokerUpdate{std::move(accounts)});

  // The guard runs before any snapshot or subscription, so a refused live account costs no further
  // requests.
  if (auto guard = live_account_guard(state, config.account.allow_live); !guard) {
    return std::move(guard).error();
  }

  // The reports show these lists as the whole answer: one that did not all arrive fails the
  // connect, at once.
  auto positions = whole_snapshot(ibkr_positions(*client, current, timings), "positions");
  if (!positions) return std::move(positions).error();
  // An empty list is a valid answer and not a failure; it just causes no update.
  if (!positions->empty()) {
    apply_update(state, BrokerUpdate{update::Positions{current, std::move(positions).value()}});
  }
  auto orders = whole_snapshot(ibkr_open_orders(*client, current, timings), "open orders");
  if (!orders) return std::move(orders).error();
  if (!orders->orders.empty()) {
    apply_update(state, BrokerUpdate{update::Orders{current, std::move(orders->orders)}});
  }
  // Kept even when the order list is empty, so orders that were left out are still on record.
  state.orders_left_out = std::move(orders->left_out);
  auto metrics = whole_snapshot(ibkr_account_metrics(*client, current, timings), "account summary");
  if (!metrics) return std::move(metrics).error();
  // There are two layers here: the Result was checked above, and the value inside may still be
  // absent. An absent summary leaves the state without metrics and does not fail the connect.
  if (*metrics) {
    apply_update(state, BrokerUpdate{update::AccountMetrics{**metrics, current}});
  }

  // Both subscriptions open before the broker exists, so a failure in either returns with nothing
  // to shut down but the client.
  auto order_updates = client->order_updates();
  if (!order_updates) {
    return BrokerError::config("Failed to start order update stream: " +
                               order_updates.error().text);
  }
  auto pnl = client->account_pnl(current, "");
  if (!pnl) return BrokerError::config("Failed to start P&L stream: " + pnl.error().text);

  // The broker creates the shutdown flag; the starter shares that same object.
  auto broker = std::make_shared<IbkrBroker>(std::move(client), current, timings, ids);
  // The parts hold their own share of the broker, beside the one the session keeps.
  IbkrStreamParts parts{std::move(order_updates.value()), std::move(pnl.value()), broker,
                        broker->shutdown()};
  BrokerSession session{std::move(state), broker, start_ibkr_threads(std::move(parts), timings)};
  return session;
}

}  // namespace tellaro::ibkr
