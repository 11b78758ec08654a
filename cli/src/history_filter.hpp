#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/order.hpp"
#include "order_history.hpp"
#include "update.hpp"

// What of the orders that arrived during the history wait is the answer to this request. The
// channel also brings live updates and the answers other terminals of the login asked for.
namespace tellaro::cli {

// One order as it came, with the account its push message names (empty: it names none). The
// order's own `account` field is the platform's way of writing it, not a say in whose it is;
// `account_filled` tells that the body named none and the message's was filled in.
struct ArrivedOrder {
  std::string account;
  Order order;
  bool account_filled = false;
  bool operator==(const ArrivedOrder&) const = default;
};

// Appends the orders of an orders update, each with its message's account.
void collect_orders(update::Orders&& orders, std::vector<ArrivedOrder>& into);

struct HistoryAnswer {
  std::vector<Order> orders;        // in order of arrival
  std::optional<std::string> note;  // a line for standard error: what was left out, and why
};

// Whether any time the order carries falls inside the range. An order without any time, or
// with a time text that cannot be read, counts as inside: dropping one of the range would lose
// it, keeping a stray one only shows it.
bool order_in_range(const Order& order, const HistoryRange& range);

// The orders of the range, each one the platform sent identical once, however many messages
// brought it (an account filled in from a message does not make two copies differ). With
// `account` (the one asked for, or else the session's current one) the orders of messages
// naming another account are left out, and the note says so; those of messages naming none
// stay. An order some message names the asked account for is the asked account's.
HistoryAnswer history_answer(std::vector<ArrivedOrder> collected, const HistoryRange& range,
                             const std::optional<std::string>& account);

// The account an update names current: an accounts update's current one, a switch's target.
// None for every other update, and for one that names no account: it says nothing on which is.
std::optional<std::string> account_named_current(const BrokerUpdate& update);

// The line that ends a run whose switch to `asked` did not take: the platform's last word on
// the current account names another. No word leaves the switch's own answer standing.
std::optional<std::string> switch_not_taken(const std::string& asked,
                                            const std::optional<std::string>& last_word);

}  // namespace tellaro::cli
