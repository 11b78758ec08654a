/*
 * Reads the one-time lists behind the account view: summary metrics, positions and open orders.
 * Each reader opens a stream on the client, lets read_until_end feed the items to a callback, and
 * returns a Snapshot holding what arrived along with the reason if the list is not whole. Whether
 * a partial list is usable is left to the caller, through whole_snapshot or report_cut_snapshot.
 * The number parser for TWS text fields is here too.
 */
#include "ibkr/snapshots.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <variant>

#include "debug.hpp"
#include "ibkr/conversions.hpp"
#include "ibkr/order_key.hpp"
#include "text/escape.hpp"
#include "text/upper.hpp"

namespace tellaro::ibkr {

// ibkr_account_metrics looks rows up by these names, so a tag removed here leaves its metric
// unset. The closing $LEDGER:ALL asks for the ledger rows, which is where UnrealizedPnL and
// RealizedPnL come from.
const std::string_view kSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,"
    "EquityWithLoanValue,PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,"
    "SMA,InitMarginReq,MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,"
    "FullMaintMarginReq,FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,"
    "LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,"
    "LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Hands each item to `take` until the stream ends or the limit passes, so a stalled gateway
// cannot hang us; gives why the items taken are not the whole list, when they are not.
template <class T, class Take>
std::optional<std::string> read_until_end(tws::Stream<T>& stream, std::chrono::milliseconds limit,
                                          Take take) {
  // Fixed once for the whole list, so a slow trickle of items cannot keep pushing it back.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (auto item = stream.next_until(deadline)) take(*item);
  // Not finished means that the time ran out. After this, ended() marks a whole list, and what
  // remains is a stream that broke off, with or without an error to quote.
  if (!stream.finished()) {
    return fmt::format("no end of list from TWS within {:g} s",
                       static_cast<double>(limit.count()) / 1000.0);
  }
  if (stream.ended()) return std::nullopt;
  if (auto error = stream.error()) return error->text;
  return "the list ended before its end marker";
}

// Counted once per order: TWS may send an order's open-order message more than once.
void count_left_out(std::vector<OrdersLeftOut>& left_out,
                    std::set<std::pair<std::string, OrderKey>>& counted,
                    const tws::OpenOrder& open) {
  // The set remembers each account and order pair, so a repeat stops at the emplace. Two orders of
  // one account, the first sent twice, give a single entry with count 2.
  const std::string& account = open.order.account;
  if (!counted.emplace(account, order_key(open)).second) return;
  for (OrdersLeftOut& entry : left_out) {
    if (entry.account_id == account) {
      ++entry.count;
      return;
    }
  }
  left_out.push_back({account, 1});
}

// A snapshot whose request could not be made.
template <class T>
Snapshot<T> refused_snapshot(const tws::TwsError& error) {
  // Marked as refused so that report_cut_snapshot stays silent; the reason still makes
  // whole_snapshot fail.
  return Snapshot<T>{T{}, error.text, true};
}

}  // namespace

// Takes off the sign, handles the named values, checks the grammar by hand and then lets
// from_chars do the conversion. from_chars ignores the locale, so the decimal point is the same on
// every machine, but it accepts no leading plus, which is why the sign goes first.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  double sign = negative ? -1.0 : 1.0;
  if (text::ascii_iequal(body, "inf") || text::ascii_iequal(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (text::ascii_iequal(body, "nan"))
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

  // Check the grammar first: from_chars alone would accept a prefix or hex forms.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  // With the exponent added, this tells overflow from underflow. It is 2 for "12.3", 1 for "5", 0
  // for "0.5" and -1 for "0.05"; leading zeros do not count.
  long first_nonzero = 0;  // decimal position of the leading significant digit
  bool seen_nonzero = false;
  while (i < body.size() && is_digit(body[i])) {
    if (!seen_nonzero && body[i] != '0') {
      seen_nonzero = true;
      first_nonzero = 0;
    }
    if (seen_nonzero) ++first_nonzero;
    ++int_digits, ++i;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    long place = 0;
    while (i < body.size() && is_digit(body[i])) {
      --place;
      if (!seen_nonzero && body[i] != '0') {
        seen_nonzero = true;
        // In "0.05" the 5 is at place -2, which gives -1.
        first_nonzero = place + 1;
      }
      ++frac_digits, ++i;
    }
  }
  // Refuses "", "+" and "."; "5." and ".5" both pass with digits on one side.
  if (int_digits + frac_digits == 0) return std::nullopt;
  long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
      // Stops growing once it has six digits, so a long run of digits cannot overflow; 999999 is
      // the most it can reach, far beyond the range of a double.
      if (exponent < 100000) exponent = exponent * 10 + (body[i] - '0');
      ++exp_digits, ++i;
    }
    // "1e" is refused here; from_chars would read the 1 and stop.
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // from_chars reports both extremes with this one code and leaves `value` alone. "1e400" has its
  // leading digit at 1, and 1 + 400 is above zero, so it becomes infinity; "1e-400" gives -399 and
  // becomes zero.
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero.
    value = seen_nonzero && first_nonzero + exponent > 0 ? std::numeric_limits<double>::infinity()
                                                         : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  // Applied last, so "-0" keeps its sign as negative zero.
  return sign * value;
}

// `why` can be text that came from TWS, so it goes through escape_controls before it reaches
// stderr.
void write_cut_snapshot_line(std::string_view what, std::string_view why) {
  write_stderr_line(fmt::format("[ibkr] {} read cut short: {}", what, text::escape_controls(why)));
}

BrokerError incomplete_snapshot_error(std::string_view what, std::string_view why) {
  return BrokerError::config(fmt::format("The {} list is incomplete: {}", what, why));
}

// Holds the lock just long enough to copy the handle. The copy keeps the client alive after
// disconnect has emptied the slot, so a long-running caller should let it go after each use.
Result<std::shared_ptr<tws::Client>> ibkr_client(ClientSlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (!slot.client) return BrokerError::config("IBKR client disconnected");
  return slot.client;
}

Snapshot<std::optional<AccountMetrics>> ibkr_account_metrics(tws::Client& client,
                                                             const std::string& account_id,
                                                             const Timings& timings) {
  auto stream = client.account_summary("All", kSummaryTags);
  if (!stream) return refused_snapshot<std::optional<AccountMetrics>>(stream.error());
  Snapshot<std::optional<AccountMetrics>> out;
  std::unordered_map<std::string, double> table;
  out.incomplete = read_until_end(*stream, timings.snapshot_limit, [&](tws::SummaryRow& row) {
    // The request covers all accounts of the login, so rows of the others are dropped here.
    if (row.account != account_id) return;
    // Text values such as the account type do not parse and are skipped. When a tag comes more
    // than once, the last value that parsed stays.
    if (auto value = parse_decimal(row.value)) table[row.tag] = *value;
  });
  // The summary is a subscription that TWS keeps updating until it is cancelled, so this comes
  // before any return.
  stream->cancel();
  // The value stays empty, but the reason for a cut list still goes back with it.
  if (table.empty()) return out;
  // A tag that did not arrive leaves its metric unset rather than zero.
  auto field = [&](const char* tag) -> std::optional<double> {
    auto it = table.find(tag);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  AccountMetrics metrics;
  metrics.availableFunds = field("AvailableFunds");
  metrics.openPl = field("UnrealizedPnL");
  metrics.equity = field("EquityWithLoanValue");
  metrics.initialMargin = field("InitMarginReq");
  metrics.maintenanceMargin = field("MaintMarginReq");
  metrics.netLiquidation = field("NetLiquidation");
  metrics.cashWithoutLoan = field("TotalCashValue");
  metrics.stockBuyingPower = field("BuyingPower");
  metrics.dayClosedPl = field("RealizedPnL");
  out.value = metrics;
  return out;
}

Snapshot<std::vector<Position>> ibkr_positions(tws::Client& client, const std::string& account_id,
                                               const Timings& timings) {
  auto stream = client.positions();
  if (!stream) {
    write_stderr_line("[ibkr] failed to fetch positions: " +
                      text::escape_controls(stream.error().text));
    return refused_snapshot<std::vector<Position>>(stream.error());
  }
  Snapshot<std::vector<Position>> snapshot;
  std::vector<Position>& out = snapshot.value;
  snapshot.incomplete = read_until_end(*stream, timings.snapshot_limit, [&](tws::PositionRow& row) {
    // A row with quantity zero is a position that is no longer held.
    if (row.account != account_id || row.position == 0) return;
    std::string con_id = std::to_string(row.contract.con_id);
    Position p;
    p.uid = row.account + "-" + con_id;
    p.accountId = row.account;
    p.positionKey = PositionKey{con_id, row.contract.symbol};
    p.quantity = row.position;
    // The cost stays positive for a short position with a positive average cost: -100 at 5.0 gives
    // 500, while the quantity keeps its minus sign.
    p.cost = std::fabs(row.position) * row.avg_cost;
    p.costBasis = row.avg_cost;
    p.symbol = row.contract.symbol;
    out.push_back(std::move(p));
  });
  // Positions are a subscription as well and would go on arriving after the list has ended.
  stream->cancel();
  return snapshot;
}

Snapshot<OpenOrders> ibkr_open_orders(tws::Client& client, const std::string& account_id,
                                      const Timings& timings) {
  auto stream = client.all_open_orders();
  if (!stream) {
    write_stderr_line("[ibkr] failed to fetch open orders: " +
                      text::escape_controls(stream.error().text));
    return refused_snapshot<OpenOrders>(stream.error());
  }
  Snapshot<OpenOrders> snapshot;
  std::vector<Order>& out = snapshot.value.orders;
  std::unordered_map<OrderKey, tws::OrderStatus, OrderKeyHash> statuses;
  // One entry per order, in the place of its first open-order message; TWS follows each open
  // order with its status, so a later status or a repeated open order rebuilds it.
  struct Entry {
    // Place in `out`, which grows at the end and loses nothing, so the index stays right where a
    // pointer would not survive a reallocation.
    std::size_t index;
    tws::OpenOrder open;
  };
  std::unordered_map<OrderKey, Entry, OrderKeyHash> shown;
  std::set<std::pair<std::string, OrderKey>> left_out_orders;
  auto status_of = [&](const OrderKey& key) -> std::optional<tws::OrderStatus> {
    if (auto it = statuses.find(key); it != statuses.end()) return it->second;
    return std::nullopt;
  };
  snapshot.incomplete = read_until_end(*stream, timings.snapshot_limit, [&](tws::OrderEvent& item) {
    if (auto* status = std::get_if<tws::OrderStatus>(&item)) {
      const OrderKey key = order_key(*status);
      // Stored whether or not the order is shown yet: a status that comes first is used when its
      // open order arrives.
      auto [it, _] = statuses.insert_or_assign(key, std::move(*status));
      if (auto entry = shown.find(key); entry != shown.end()) {
        out[entry->second.index] = order_from_ibkr_open_order(entry->second.open, it->second);
      }
    } else if (auto* open = std::get_if<tws::OpenOrder>(&item)) {
      // Decided before anything is stored, so an order of another account takes no place in the
      // list. Its status may still sit in `statuses`, where it has no effect.
      if (!open->order.account.empty() && open->order.account != account_id) {
        count_left_out(snapshot.value.left_out, left_out_orders, *open);
        return;
      }
      const OrderKey key = order_key(*open);
      // Built before `open` is moved into the entry below.
      Order order = order_from_ibkr_open_order(*open, status_of(key));
      if (auto entry = shown.find(key); entry != shown.end()) {
        // A repeat replaces the order where it stands, so the list keeps the order of first
        // arrival.
        out[entry->second.index] = std::move(order);
        entry->second.open = std::move(*open);
        return;
      }
      out.push_back(std::move(order));
      shown.emplace(key, Entry{out.size() - 1, std::move(*open)});
    }
  });
  return snapshot;
}

}  // namespace tellaro::ibkr
