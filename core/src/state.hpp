#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "result.hpp"
#include "update.hpp"

namespace tellaro {

namespace detail {
// Where each instrument symbol sits in `instruments`, so upserts stay linear. Rebuilt whenever
// the list's length no longer matches what was indexed.
struct InstrumentIndex {
  std::unordered_map<std::string, std::size_t> by_symbol;
  std::optional<std::size_t> without_symbol;
  std::size_t indexed = 0;
};
}  // namespace detail

// Open orders of one other account that the broker answered with and the snapshot leaves out.
struct OrdersLeftOut {
  std::string account_id;
  std::size_t count = 0;
  bool operator==(const OrdersLeftOut&) const = default;
};

// The broker-neutral picture of one connection. Used by one thread at a time.
struct BrokerState {
  std::optional<AccountMetrics> metrics;
  std::vector<Account> accounts;
  std::vector<Position> positions;
  std::vector<Order> orders;
  std::vector<Instrument> instruments;
  std::string connection_status = "Disconnected";
  std::vector<std::string> short_locate_destinations;
  std::vector<ShortLocateRequest> short_locate_requests;
  std::optional<Account> current_account;
  std::unordered_map<std::string, Quote> quotes;
  std::unordered_map<std::string, AccountMetrics> metrics_by_account;
  update::RouteMap default_routes;
  std::unordered_map<std::string, std::string> user_settings;
  std::unordered_map<std::string, std::vector<Position>> pending_positions;
  std::unordered_map<std::string, std::vector<Order>> pending_orders;
  // Per account, in order of first arrival; said by the reports that show `orders`.
  std::vector<OrdersLeftOut> orders_left_out;
  // The account the platform named for a short-locate request, by request id; none: not named.
  std::unordered_map<std::string, update::LocateAccount> short_locate_accounts;
  // Messages that could not be read, in order of arrival; the reports showing their data fail.
  std::vector<update::Unreadable> unreadable;
  bool connected = false;

  detail::InstrumentIndex instrument_index;
};

// Applies one update; never fails. Writes "[state]" lines when the debug switch is on.
void apply_update(BrokerState& state, BrokerUpdate update);

std::optional<std::string> current_account_id(const BrokerState& state);

// The first message that could not be read, of one of `data`, whose account is the one the
// snapshot shows: the current account, none named, or any while none is current. Null: none.
const update::Unreadable* unreadable_in_view(const BrokerState& state,
                                             std::initializer_list<update::Data> data);

// Notes in `accounts` the account the platform named for short-locate request `id`. A request
// stays its account's: an update that names none does not forget it, and the account of a
// message carrying an update that names none itself does not overrule the one the request named.
void note_locate_account(std::unordered_map<std::string, update::LocateAccount>& accounts,
                         const std::string& id, update::LocateAccount account);

// Unless `allow_live`, refuses a current account that is not known to be a paper account (an
// unknown current account is named "unknown").
Result<void> live_account_guard(const BrokerState& state, bool allow_live);

// The ids of the accounts the login has: the account list, then the current account when the
// list lacks it.
std::vector<std::string> login_account_ids(const BrokerState& state);

// Refuses an account id that is not one of `login_accounts` (exact comparison) with a Config
// error that names the id and every account of the login.
Result<void> require_login_account(const std::string& id,
                                   const std::vector<std::string>& login_accounts);

// What a Config error shows of an account id that may be absent.
std::string shown_account(const std::optional<std::string>& id);

}  // namespace tellaro
