/*
 * Carries out the application's broker calls by turning them into TWS requests, and TWS replies
 * into the shared model types. A call that talks to TWS first takes its own shared handle on the
 * client through ibkr_client, so a disconnect on another thread empties the slot without
 * destroying the client in mid-call. Failures come back as BrokerError values inside Result. The
 * two fetch calls go through whole_snapshot, which turns a partial list into a failure.
 */
#include "ibkr/ibkr_broker.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <variant>

#include "debug.hpp"
#include "debug_format.hpp"
#include "ibkr/conversions.hpp"
#include "ibkr/tws/replies.hpp"
#include "state.hpp"
#include "text/decimal.hpp"

namespace tellaro::ibkr {

IbkrBroker::IbkrBroker(std::shared_ptr<tws::Client> client, std::string active_account,
                       Timings timings, std::optional<std::vector<std::string>> managed_accounts)
    : shutdown_(std::make_shared<std::atomic<bool>>(false)),
      active_account_(std::move(active_account)),
      timings_(timings),
      managed_accounts_(std::move(managed_accounts)) {
  // Set without the slot's lock: no other thread can reach the object before the constructor
  // returns.
  client_.client = std::move(client);
}

// Gives a copy taken under the shared lock; a reference would still be read after the lock is
// gone, while switch_account may be replacing the string.
std::string IbkrBroker::active_account() const {
  std::shared_lock lock(account_mutex_);
  return active_account_;
}

// Checks the arguments before it asks for the client, so a refused order uses up no order id.
// Success means that the client's place_order call reported no error; no status is awaited here,
// and later changes reach the application through the order stream.
Result<std::string> IbkrBroker::place_order(const std::string& symbol, const std::string& side,
                                            const std::string& order_type, double quantity,
                                            std::optional<double> limit_price,
                                            std::optional<double>, const std::string& time_in_force,
                                            const std::optional<std::string>&,
                                            const std::optional<std::string>&) {
  // Anything but these two would go out as a SELL, and TWS takes any quantity as sent.
  if (side != "BUY" && side != "SELL") {
    return BrokerError::config("Order refused: side must be \"BUY\" or \"SELL\", not " +
                               debug_format::quoted(side));
  }
  // NaN compares false with everything, so `quantity <= 0` alone would let it through.
  if (!std::isfinite(quantity) || quantity <= 0) {
    return BrokerError::config("Order refused: quantity must be a finite number above zero");
  }
  tws::Contract contract = ibkr_stock_contract(symbol);
  tws::Order order;
  order.action = side;
  order.total_quantity = quantity;
  if (order_type == "MARKET") {
    order.order_type = "MKT";
  } else if (order_type == "LIMIT") {
    if (!limit_price) return BrokerError::config("Limit price required for LIMIT orders");
    order.order_type = "LMT";
    order.lmt_price = limit_price;
  } else {
    return BrokerError::config("Unsupported order type: " + order_type);
  }
  // GTC and IOC pass through as given; any other text, the empty one included, goes out as DAY.
  order.tif = (time_in_force == "GTC" || time_in_force == "IOC") ? time_in_force : "DAY";
  // Read at this point, so a switch_account that comes later does not move this order.
  order.account = active_account();

  auto client = ibkr_client(client_);
  if (!client) return std::move(client).error();
  int32_t id = (*client)->next_order_id();
  // The same id goes into the record and into the call. Its bare decimal form is what cancel_order
  // takes as order_chain_id.
  order.order_id = id;
  auto sent = (*client)->place_order(id, contract, order);
  if (!sent) return BrokerError::config("Failed to place order: " + sent.error().text);
  return "Order " + std::to_string(id) + " submitted";
}

// Sends the cancel, then reads the replies until one settles it: a cancelled status or notice 202
// is success, a notice that is not a warning is a failure. The account argument is not used, as
// the order id alone picks the order.
Result<std::string> IbkrBroker::cancel_order(const std::string&,
                                             const std::string& order_chain_id) {
  auto id = text::parse_signed_decimal<int32_t>(order_chain_id);
  if (!id) return BrokerError::config("Invalid order ID: " + order_chain_id);
  auto client = ibkr_client(client_);
  if (!client) return std::move(client).error();
  auto stream = (*client)->cancel_order(*id, "");
  if (!stream) return BrokerError::config("Failed to cancel order: " + stream.error().text);
  auto failed = [](const std::string& why) {
    return BrokerError::config("Failed to cancel order: " + why);
  };
  // One deadline covers the whole wait, so a run of other statuses or warnings cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + timings_.cancel_limit;
  while (auto item = stream->next_until(deadline)) {
    if (auto* status = std::get_if<tws::OrderStatus>(&*item)) {
      // Any other status is passed over and the wait goes on.
      if (status->status == "Cancelled" || status->status == "ApiCancelled") {
        return "Order " + std::to_string(*id) + " cancelled";
      }
    } else if (auto* notice = std::get_if<tws::Notice>(&*item)) {
      // 202 is how TWS reports the cancel itself; 21xx are warnings that change nothing.
      if (notice->code == 202) return "Order " + std::to_string(*id) + " cancelled";
      if (!tws::is_warning(notice->code)) return failed(tws::notice_error(*notice).text);
    }
  }
  // next_until gives nothing both when time runs out and when the stream is over; finished() tells
  // the two apart. A limit of 2500 ms is printed as 2.5 s.
  if (!stream->finished()) {
    return failed(fmt::format("TWS confirmed no cancel within {:g} s",
                              static_cast<double>(timings_.cancel_limit.count()) / 1000.0));
  }
  if (auto error = stream->error()) return failed(error->text);
  return failed("the connection to TWS ended before the cancel was confirmed");
}

// Refuses without contacting TWS; the message names the call to use for this symbol.
Result<std::string> IbkrBroker::close_position(const std::string&, const std::string& symbol) {
  return BrokerError::config("Use close_symbol_position for " + symbol + " instead");
}

Result<std::vector<SymbolSearchResult>> IbkrBroker::search_symbols(const std::string& query) {
  auto client = ibkr_client(client_);
  if (!client) return std::move(client).error();
  auto found = (*client)->matching_symbols(query, timings_.symbols_limit);
  if (!found) return BrokerError::config("Symbol search failed: " + found.error().text);
  std::vector<SymbolSearchResult> out;
  out.reserve(found->size());
  for (const auto& description : *found) {
    const tws::Contract& c = description.contract;
    SymbolSearchResult result;
    result.id = std::to_string(c.con_id);
    result.name = c.symbol;
    // Left unset when TWS sends no text, so that a caller can tell a missing description from an
    // empty one.
    if (!c.description.empty()) result.description = c.description;
    result.type = security_type_name(c.sec_type);
    result.exchange = "SMART";
    out.push_back(std::move(result));
  }
  return out;
}

Result<Instrument> IbkrBroker::instrument_info(const std::string& symbol) {
  auto client = ibkr_client(client_);
  if (!client) return std::move(client).error();
  auto list = (*client)->contract_details(ibkr_stock_contract(symbol), timings_.details_limit);
  if (!list) return BrokerError::config("Contract details failed: " + list.error().text);
  // Must come before front(), which is undefined on an empty list. When several contracts match,
  // the first one is described.
  if (list->empty()) return BrokerError::config("No contract found for " + symbol);
  const tws::ContractDetails& details = list->front();
  const tws::Contract& c = details.contract;
  Instrument out;
  out.id = std::to_string(c.con_id);
  out.symbol = c.symbol;
  // The contract's own description wins; the long name stands in when it is empty.
  out.description = c.description.empty() ? details.long_name : c.description;
  out.type = security_type_name(c.sec_type);
  out.currency = c.currency;
  // A tick of zero or less leaves the increment unset instead of handing out a step of zero.
  if (details.min_tick > 0) out.priceIncrement = details.min_tick;
  out.multiplier = parse_decimal(c.multiplier);
  if (!details.trading_hours.empty()) {
    // Starts from the first entry so that the separator falls between entries: two entries "a" and
    // "b" give "a; b".
    std::string joined = details.trading_hours.front();
    for (std::size_t i = 1; i < details.trading_hours.size(); ++i) {
      joined += "; ";
      joined += details.trading_hours[i];
    }
    out.tradingHours = std::move(joined);
  }
  return out;
}

Result<void> IbkrBroker::switch_account(const std::string& account_id) {
  // Checked before the lock is taken. The list is not written after construction, so reading it
  // needs no lock, and a refusal leaves the active account as it was.
  if (managed_accounts_) {
    if (auto held = require_login_account(account_id, *managed_accounts_); !held) return held;
  }
  std::unique_lock lock(account_mutex_);
  active_account_ = account_id;
  return {};
}

Result<void> IbkrBroker::subscribe_quotes(const std::vector<std::string>&) { return {}; }

Result<void> IbkrBroker::subscribe_depth(const std::vector<std::string>&,
                                         const std::vector<std::string>&) {
  return {};
}

Result<void> IbkrBroker::subscribe_time_and_sales(const std::vector<std::string>&,
                                                  const std::vector<std::string>&) {
  return {};
}

Result<std::vector<Position>> IbkrBroker::fetch_positions() {
  auto client = ibkr_client(client_);
  if (!client) return std::move(client).error();
  // A list cut short is a failure here, because a caller could take the positions missing from it
  // for closed ones. The poller in threads.cpp sends such a list on instead.
  return whole_snapshot(ibkr_positions(**client, active_account(), timings_), "positions");
}

Result<std::vector<Order>> IbkrBroker::fetch_open_orders() {
  auto client = ibkr_client(client_);
  if (!client) return std::move(client).error();
  auto orders =
      whole_snapshot(ibkr_open_orders(**client, active_account(), timings_), "open orders");
  if (!orders) return std::move(orders).error();
  return std::move(orders->orders);
}

// TWS keeps no order history for the API to read; succeeding here would read as "no orders".
Result<void> IbkrBroker::order_history(std::int64_t, std::int64_t) {
  return BrokerError::http("Order history not supported");
}

Result<void> IbkrBroker::short_locate_issue(const std::string&, std::int64_t, const std::string&) {
  return BrokerError::http("Short locate not supported");
}

Result<void> IbkrBroker::short_locate_accept(const std::string&) {
  return BrokerError::http("Short locate not supported");
}

Result<void> IbkrBroker::short_locate_decline(const std::string&) {
  return BrokerError::http("Short locate not supported");
}

// Raises the flag before emptying the slot, so a worker that finds the slot empty because of this
// call can already see the flag set. A second call finds no client and just logs that.
void IbkrBroker::disconnect() {
  write_stderr_line("[ibkr] disconnect: setting shutdown flag");
  shutdown_->store(true);
  std::lock_guard lock(client_.mutex);
  if (client_.client) {
    // Releases the broker's own handle. A thread that took a copy through ibkr_client keeps the
    // client alive until it lets that copy go.
    client_.client.reset();
    write_stderr_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
  } else {
    write_stderr_line("[ibkr] disconnect: client already gone");
  }
}

}  // namespace tellaro::ibkr
