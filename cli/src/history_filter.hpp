#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/order.hpp"
#include "order_history.hpp"

// What of the orders that arrived during the history wait is the answer to this request. The
// channel also brings live updates and the answers other terminals of the login asked for.
namespace tellaro::cli {

struct HistoryAnswer {
  std::vector<Order> orders;        // in order of arrival
  std::optional<std::string> note;  // a line for standard error: what was left out, and why
};

// Whether any time the order carries falls inside the range. An order without any time, or
// with a time text that cannot be read, counts as inside: dropping one of the range would lose
// it, keeping a stray one only shows it.
bool order_in_range(const Order& order, const HistoryRange& range);

// The orders of the range, each identical order once. With `account` (the one asked for, or
// else the session's current one) the other accounts' orders are left out; untagged ones stay.
// When `switched` to it and every tagged order is of other accounts, the switch did not take,
// and the failure is the line that says so.
Result<HistoryAnswer, std::string> history_answer(std::vector<Order> collected,
                                                  const HistoryRange& range,
                                                  const std::optional<std::string>& account,
                                                  bool switched = true);

}  // namespace tellaro::cli
