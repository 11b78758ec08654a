/*
 * Holds the session's REST state and implements the account switch, the order history request and
 * the calls that need no request. The agent and request context are fixed at construction, while
 * the cookie jar and account cell are shared through handles, so a switch made here is seen by the
 * others that hold them.
 */
#include "dxtrade/dxtrade_broker.hpp"

#include <fmt/format.h>

#include "dxtrade/auth/switch_account.hpp"
#include "state.hpp"

namespace tellaro::dxtrade {

DxTradeBroker::DxTradeBroker(PlatformAgent agent, std::string base_url, std::string csrf_token,
                             std::string tracking_id, CookieJarHandle cookie_jar,
                             AccountCellHandle account_cell,
                             std::optional<std::string> default_stock_route,
                             std::optional<std::vector<std::string>> login_accounts)
    : agent_(std::move(agent)),
      api_{std::move(base_url), std::move(csrf_token), std::move(tracking_id),
           std::move(cookie_jar)},
      account_cell_(std::move(account_cell)),
      default_stock_route_(std::move(default_stock_route)),
      login_accounts_(std::move(login_accounts)) {}

std::string DxTradeBroker::current_account() const {
  // An empty cell and a cell holding an empty id look the same to the caller.
  return read_account(*account_cell_).value_or(std::string());
}

Result<void> DxTradeBroker::switch_account(const std::string& account_id) {
  if (login_accounts_) {
    // Checked before the jar is locked, so a refused id neither waits for the mutex nor changes
    // any state. Without a list of the login's accounts the check is skipped.
    if (auto held = require_login_account(account_id, *login_accounts_); !held) return held;
  }
  {
    // Held across the request so the push reader cannot interleave its own cookie refresh.
    std::lock_guard lock(api_.cookie_jar->mutex);
    auto switched = dxtrade::switch_account(agent_, api_.base_url, api_.csrf_token, account_id,
                                            api_.cookie_jar->jar, SwitchErrorStatus::Report);
    if (!switched) return switched;
  }
  // Reached only after the switch succeeded, and after the block has released the jar's mutex, so
  // that lock is not held while the cell is updated.
  store_account(*account_cell_, account_id);
  return {};
}

// The empty list is a success, so a caller must not take it to mean that the account holds no
// positions.
Result<std::vector<Position>> DxTradeBroker::fetch_positions() { return std::vector<Position>(); }

Result<std::vector<Order>> DxTradeBroker::fetch_open_orders() { return std::vector<Order>(); }

std::string_view DxTradeBroker::broker_name() const { return "dxtrade"; }

Result<void> DxTradeBroker::order_history(std::int64_t from_ms, std::int64_t to_ms) {
  // The range goes into the query as given, with no check that from_ms comes before to_ms. The
  // reply's body is dropped; success says only that the request was accepted.
  auto sent = agent_.post(
      fmt::format("{}/api/orders/historyToOrders?from={}&to={}", api_.base_url, from_ms, to_ms),
      api_headers(api_), net::HttpBody::empty());
  if (!sent) return net::http_status_error(std::move(sent).error());
  return {};
}

// Nothing to close here: the connect moves the push socket into the event pump, not into this
// object.
void DxTradeBroker::disconnect() {}

}  // namespace tellaro::dxtrade
