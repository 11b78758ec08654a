#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker.hpp"
#include "dxtrade/account_cell.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/headers.hpp"
#include "dxtrade/auth/platform_agent.hpp"

namespace tellaro::dxtrade {

// The DXtrade implementation of the broker interface over the platform's REST endpoints.
// Everything is set once by the connect; only the jar's cookies and the account cell change,
// each under its own mutex.
class DxTradeBroker final : public Broker {
 public:
  DxTradeBroker(PlatformAgent agent, std::string base_url, std::string csrf_token,
                std::string tracking_id, CookieJarHandle cookie_jar, AccountCellHandle account_cell,
                std::optional<std::string> default_stock_route,
                std::optional<std::vector<std::string>> login_accounts = std::nullopt);

  Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                  const std::string& order_type, double quantity,
                                  std::optional<double> limit_price,
                                  std::optional<double> stop_price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<std::string> cancel_order(const std::string& account_id,
                                   const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code,
                                     const std::string& symbol) override;
  Result<std::vector<SymbolSearchResult>> search_symbols(const std::string& query) override;
  Result<Instrument> instrument_info(const std::string& symbol) override;
  // The switch request with the jar locked throughout; an error status is an error here and
  // leaves the account cell unchanged. An id that is not one of the login's accounts (when they
  // are known) is refused before anything is sent.
  Result<void> switch_account(const std::string& account_id) override;
  // These three report success whatever the server answers.
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<void> subscribe_depth(const std::vector<std::string>& add,
                               const std::vector<std::string>& remove) override;
  Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) override;
  // Positions and orders arrive only over the push channel.
  Result<std::vector<Position>> fetch_positions() override;
  Result<std::vector<Order>> fetch_open_orders() override;
  std::string_view broker_name() const override;
  Result<void> order_history(std::int64_t from_ms, std::int64_t to_ms) override;
  Result<void> short_locate_issue(const std::string& symbol, std::int64_t quantity,
                                  const std::string& destination) override;
  Result<void> short_locate_accept(const std::string& locate_id) override;
  Result<void> short_locate_decline(const std::string& locate_id) override;
  void disconnect() override;

  const PlatformAgent& agent() const { return agent_; }
  const ApiContext& api() const { return api_; }  // base_url, csrf_token, tracking_id, jar
  const AccountCellHandle& account_cell() const { return account_cell_; }
  const std::optional<std::string>& default_stock_route() const { return default_stock_route_; }

 private:
  // A copy of the account cell's id (the empty text when it holds none).
  std::string current_account() const;

  PlatformAgent agent_;
  ApiContext api_;
  AccountCellHandle account_cell_;
  std::optional<std::string> default_stock_route_;
  std::optional<std::vector<std::string>> login_accounts_;
};

}  // namespace tellaro::dxtrade
