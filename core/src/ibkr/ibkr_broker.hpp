/*
 * Declares the broker object that both the application and the IBKR worker threads hold. The
 * application uses the Broker overrides; the workers use the accessors at the end of the public
 * part to reach the shutdown flag, the client slot, the active account and the timings. The slot
 * and the account change while threads run, so each has its own mutex; the timings and the managed
 * accounts are set once, at construction.
 */
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "broker.hpp"
#include "ibkr/snapshots.hpp"
#include "ibkr/tws/client.hpp"

namespace tellaro::ibkr {

// The Interactive Brokers Broker: the client slot, the active account and the shutdown flag
// that the worker threads share with it.
class IbkrBroker final : public Broker {
 public:
  // Without `managed_accounts` the login's accounts count as unknown, and switch_account then has
  // no list to check against.
  IbkrBroker(std::shared_ptr<tws::Client> client, std::string active_account, Timings timings = {},
             std::optional<std::vector<std::string>> managed_accounts = std::nullopt);

  Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                  const std::string& order_type, double quantity,
                                  std::optional<double> limit_price,
                                  std::optional<double> stop_price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  // `order_chain_id` must be a decimal 32-bit TWS order id; other text is refused before anything
  // is sent.
  Result<std::string> cancel_order(const std::string& account_id,
                                   const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code,
                                     const std::string& symbol) override;
  Result<std::vector<SymbolSearchResult>> search_symbols(const std::string& query) override;
  Result<Instrument> instrument_info(const std::string& symbol) override;
  // Refuses an account that TWS does not manage (when the managed accounts are known).
  Result<void> switch_account(const std::string& account_id) override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<void> subscribe_depth(const std::vector<std::string>& add,
                               const std::vector<std::string>& remove) override;
  Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) override;
  // This and fetch_open_orders fail rather than return part of a list.
  Result<std::vector<Position>> fetch_positions() override;
  Result<std::vector<Order>> fetch_open_orders() override;
  std::string_view broker_name() const override { return "ibkr"; }
  Result<void> order_history(std::int64_t from_ms, std::int64_t to_ms) override;
  Result<void> short_locate_issue(const std::string& symbol, std::int64_t quantity,
                                  const std::string& destination) override;
  Result<void> short_locate_accept(const std::string& locate_id) override;
  Result<void> short_locate_decline(const std::string& locate_id) override;
  void disconnect() override;

  // What the worker threads share.
  const std::shared_ptr<std::atomic<bool>>& shutdown() const { return shutdown_; }
  // Gives the slot itself, not a handle: read it through ibkr_client, which takes the slot's
  // mutex.
  ClientSlot& client_slot() { return client_; }
  std::string active_account() const;
  const Timings& timings() const { return timings_; }

 private:
  // Declared so that release drops the client first, then the account, then the flag.
  std::shared_ptr<std::atomic<bool>> shutdown_;
  // Mutable so that the const active_account() can lock it; readers share it, switch_account holds
  // it alone.
  mutable std::shared_mutex account_mutex_;
  std::string active_account_;
  // Its client is null once disconnect has run, and nothing in this class fills it again.
  ClientSlot client_;
  Timings timings_;
  // No value means the list is unknown, which differs from an empty list.
  std::optional<std::vector<std::string>> managed_accounts_;
};

}  // namespace tellaro::ibkr
