/*
 * Registers the commands that report on the connect's snapshot and prints their reports from a
 * BrokerState that is only read. Apart from the accounts listing, each report first calls
 * fail_on_unreadable for the kinds of data it shows, before its first line of output, so a gap
 * ends the run instead of passing for an empty or complete list. Rows are built with the padding
 * helpers of text_layout, and platform texts pass through shown or shown_or. Orders and locate
 * requests of other accounts are summed up on the error output rather than mixed into the tables.
 */
#include "snapshot_reports.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "text/utf8.hpp"
#include "text_layout.hpp"
#include "unreadable.hpp"

namespace tellaro::cli {

namespace {

// The callback stores a default-made Command in cli when the subcommand is parsed. It holds cli by
// reference, so cli must outlive the parsing.
template <class Command>
void add_plain_command(CLI::App& parent, Cli& cli, const char* name, const char* about) {
  parent.add_subcommand(name, about)->callback([&cli] { cli.command = Command{}; });
}

std::string account_label(const Account& account) {
  return fmt::format("{} ({})", shown(account.id), shown_or(account.account_code, "?"));
}

// An account that doesn't say which kind it is counts as Live.
std::string_view paper_or_live(const Account& account) {
  return account.paper_money.value_or(false) ? "Paper" : "Live";
}

// With no first leg (Interactive Brokers orders carry none) the order's own figures stand in.
std::pair<double, double> order_quantity_and_price(const Order& order) {
  if (order.legs && !order.legs->empty()) {
    // Only the first leg is shown, whatever the number of legs. Once a leg exists, its missing
    // price becomes 0; the order's limitPrice is not consulted.
    const OrderLeg& leg = order.legs->front();
    return {leg.quantity.value_or(0), leg.price.value_or(0)};
  }
  return {order.quantity.value_or(0), order.limitPrice.value_or(0)};
}

// Said by the reports that show the open orders, so once a run: whose orders the snapshot left
// out (Interactive Brokers answers for every account of the login).
void say_orders_left_out(const BrokerState& state, Console& console) {
  if (state.orders_left_out.empty()) return;
  std::size_t count = 0;
  std::vector<std::string> accounts;
  for (const OrdersLeftOut& entry : state.orders_left_out) {
    // Orders are summed while accounts are listed one per entry: entries of 2 orders for A and 1
    // for B give "Left out 3 open orders of accounts A, B".
    count += entry.count;
    accounts.push_back(entry.account_id);
  }
  console.err_line(fmt::format(
      "Left out {} open {} of {}: the orders shown are of account {}; [account] id in the "
      "config chooses another.",
      count, count == 1 ? "order" : "orders", accounts_phrase(accounts),
      shown(current_account_id(state).value_or("?"))));
}

// Requests of accounts other than the current one are left out and said once; with no account
// current, only those naming no account are shown: there is nothing to judge the rest against.
std::vector<const ShortLocateRequest*> current_account_locates(const BrokerState& state,
                                                               Console& console) {
  const std::optional<std::string> current = current_account_id(state);
  // These point into state.short_locate_requests, so the result is valid only while that container
  // is alive and unchanged.
  std::vector<const ShortLocateRequest*> kept;
  std::vector<std::string> accounts;
  std::size_t count = 0;
  for (const ShortLocateRequest& request : state.short_locate_requests) {
    auto named = state.short_locate_accounts.find(request.id);
    // A request with no entry in short_locate_accounts names no account and is kept. An id
    // compared with an empty optional is unequal, so with no current account this test keeps
    // nothing else.
    if (named == state.short_locate_accounts.end() || named->second.id == current) {
      kept.push_back(&request);
      continue;
    }
    ++count;
    // Each account is listed once, in order of first appearance, while count goes up per request:
    // left-out requests of B, B and C give 3 requests of accounts B, C.
    if (std::find(accounts.begin(), accounts.end(), named->second.id) == accounts.end()) {
      accounts.push_back(named->second.id);
    }
  }
  if (count > 0) {
    console.err_line(fmt::format(
        "Left out {} short locate {} of {}: {}.", count, count == 1 ? "request" : "requests",
        accounts_phrase(accounts),
        current ? "the requests shown are of account " + shown(*current)
                : "no account is current, so the requests shown are those that name none"));
  }
  return kept;
}

// A request without a quote shows "--" in the three quote columns, which keeps it apart from a
// quote of zero.
std::string locate_row(const ShortLocateRequest& request) {
  std::string available = "--", rate = "--", total = "--";
  if (request.quote) {
    available = std::to_string(request.quote->available_quantity);
    // The rate per share gets four decimals because two would lose small rates: 0.0125 would show
    // as 0.01.
    rate = fixed(request.quote->rate_per_share, 4);
    total = fixed(request.quote->total_cost, 2);
  }
  return fmt::format(
      "{} {} {} {} {} {} {}", pad_right(text::cut_at_char_boundary(shown(request.id), 12), 12),
      pad_right(shown(request.symbol), 8), pad_left(std::to_string(request.requested_quantity), 8),
      pad_left(short_locate_status_name(request.status), 10), pad_left(available, 12),
      pad_left(rate, 12), pad_left(total, 10));
}

}  // namespace

void setup_snapshot_commands(CLI::App& app, Cli& cli) {
  add_plain_command<command::Status>(app, cli, "status", "Connect and show account status");
  add_plain_command<command::Positions>(app, cli, "positions", "Connect and show open positions");
  add_plain_command<command::Orders>(app, cli, "orders", "Connect and show pending orders");
  add_plain_command<command::Accounts>(app, cli, "accounts", "Show accounts");
}

// The parameter doesn't hide the namespace of the same name: in locate::Destinations the lookup of
// the name before :: ignores variables.
void setup_locate_listings(CLI::App& locate, Cli& cli) {
  add_plain_command<locate::Destinations>(locate, cli, "destinations",
                                          "Show available short locate destinations");
  add_plain_command<locate::List>(locate, cli, "list", "Show current short locate requests");
}

void print_status(const BrokerState& state, Console& console) {
  // Positions and orders are included although only their numbers are printed: an unreadable
  // message would make those counts too low.
  fail_on_unreadable(state, {update::Data::Metrics, update::Data::Positions, update::Data::Orders},
                     console);
  console.out_line("=== Account Status ===");
  if (const auto& account = state.current_account) {
    console.out_line("Account:  " + account_label(*account));
    console.out_line(fmt::format("Type:     {}", paper_or_live(*account)));
    if (account->currency) console.out_line("Currency: " + shown(*account->currency));
  }
  if (const auto& metrics = state.metrics) {
    console.out_line("");
    console.out_line("--- Metrics ---");
    // The labels are all 17 characters long, so the right-aligned figures line up; a new row has
    // to keep that length.
    const std::pair<const char*, const std::optional<double>&> rows[] = {
        {"Equity:          ", metrics->equity},
        {"Cash Balance:    ", metrics->cashWithoutLoan},
        {"Available Funds: ", metrics->availableFunds},
        {"Open P&L:        ", metrics->openPl},
        {"Initial Margin:  ", metrics->initialMargin},
    };
    for (const auto& [label, value] : rows) {
      // A figure that is absent drops its row instead of showing as 0.00.
      if (value) console.out_line(label + pad_left(fixed(*value, 2), 12));
    }
  }
  console.out_line("");
  console.out_line(fmt::format("Positions: {}", state.positions.size()));
  console.out_line(fmt::format("Orders:    {}", state.orders.size()));
  // Said after the counts, since the number of orders above doesn't include those left out.
  say_orders_left_out(state, console);
}

void print_positions(const BrokerState& state, Console& console) {
  // This has to come before the empty test, or an unreadable positions message could be reported
  // as "No open positions."
  fail_on_unreadable(state, {update::Data::Positions}, console);
  if (state.positions.empty()) {
    console.out_line("No open positions.");
    return;
  }
  console.out_line(
      fmt::format("{:<10} {:>8} {:>12} {:>12}", "Symbol", "Qty", "Cost", "Cost Basis"));
  console.out_line(std::string(46, '-'));
  for (const Position& position : state.positions) {
    // The symbol falls back to the position code and then to "?". The view refers to text inside
    // position, so it must not be kept beyond this round of the loop.
    std::string_view symbol = "?";
    if (position.symbol) {
      symbol = *position.symbol;
    } else if (position.positionKey && position.positionKey->positionCode) {
      symbol = *position.positionKey->positionCode;
    }
    console.out_line(fmt::format("{} {} {} {}", pad_right(shown(symbol), 10),
                                 pad_left(fixed(position.quantity.value_or(0), 1), 8),
                                 pad_left(fixed(position.cost.value_or(0), 2), 12),
                                 pad_left(fixed(position.costBasis.value_or(0), 2), 12)));
  }
}

void print_orders(const BrokerState& state, Console& console) {
  fail_on_unreadable(state, {update::Data::Orders}, console);
  // Said before the empty test, so "No pending orders." is still preceded by the note that other
  // accounts have some.
  say_orders_left_out(state, console);
  if (state.orders.empty()) {
    console.out_line("No pending orders.");
    return;
  }
  console.out_line(fmt::format("{:<10} {:>6} {:>8} {:>8} {:>10} {:>10}", "Symbol", "Side", "Type",
                               "Qty", "Price", "Status"));
  // The six columns take 10 + 6 + 8 + 8 + 10 + 10 = 52 characters and the five spaces between them
  // make 57.
  console.out_line(std::string(57, '-'));
  for (const Order& order : state.orders) {
    auto [quantity, price] = order_quantity_and_price(order);
    console.out_line(
        fmt::format("{} {} {} {} {} {}", pad_right(shown_or(order.instrument, "?"), 10),
                    pad_left(shown_or(order.side, "?"), 6), pad_left(shown_or(order.type, "?"), 8),
                    pad_left(fixed(quantity, 1), 8), pad_left(fixed(price, 2), 10),
                    pad_left(shown_or(order.status, "?"), 10)));
  }
}

void print_accounts(const BrokerState& state, Console& console) {
  console.out_line("=== Accounts ===");
  std::optional<std::string> current = current_account_id(state);
  for (const Account& account : state.accounts) {
    std::string types;
    if (account.trade_asset_types)
      types = shown(fmt::format("{}", fmt::join(*account.trade_asset_types, ", ")));
    // With no current account, no row gets the asterisk.
    bool is_current = current && *current == account.id;
    console.out_line(fmt::format("  {} - {} {}{}", account_label(account), paper_or_live(account),
                                 types, is_current ? " *" : ""));
  }
}

void print_locate_destinations(const BrokerState& state, Console& console) {
  fail_on_unreadable(state, {update::Data::LocateDestinations}, console);
  if (state.short_locate_destinations.empty()) {
    console.out_line("No short locate destinations available.");
    return;
  }
  console.out_line("=== Short Locate Destinations ===");
  for (const std::string& destination : state.short_locate_destinations) {
    console.out_line("  " + shown(destination));
  }
}

void print_locate_list(const BrokerState& state, Console& console) {
  fail_on_unreadable(state, {update::Data::LocateRequests}, console);
  const std::vector<const ShortLocateRequest*> requests = current_account_locates(state, console);
  // Tests the filtered list: when every request belongs to another account, the left-out line is
  // followed by this message and no table.
  if (requests.empty()) {
    console.out_line("No short locate requests.");
    return;
  }
  console.out_line(fmt::format("{:<12} {:<8} {:>8} {:>10} {:>12} {:>12} {:>10}", "ID", "Symbol",
                               "ReqQty", "Status", "AvailQty", "Rate/Share", "TotalCost"));
  console.out_line(std::string(76, '-'));
  for (const ShortLocateRequest* request : requests) console.out_line(locate_row(*request));
}

}  // namespace tellaro::cli
