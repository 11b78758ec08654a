/*
 * Sorts orders by time and renders them as a fixed-width table, CSV or JSON. Sorting, table and
 * CSV share one choice of time text, so the time shown is the one sorted by. The table shortens
 * and rounds for reading, while CSV keeps the full time text and more decimals. The renderers keep
 * the order they are given, so sorting comes first.
 */
#include "order_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "json/writer.hpp"
#include "model/order_json.hpp"
#include "text/utf8.hpp"
#include "text_layout.hpp"

namespace tellaro::cli {

namespace {

// Returns a reference into the order, with the transaction time preferred; the result is empty
// only if both times are.
const std::optional<std::string>& time_text(const Order& order) {
  return order.transactionTime ? order.transactionTime : order.issueTime;
}

std::string fixed_or(const std::optional<double>& value, int decimals, std::string_view absent) {
  return value ? fixed(*value, decimals) : std::string(absent);
}

std::string table_time(const Order& order) {
  const auto& time = time_text(order);
  if (!time) return "--";
  std::string text = shown(*time);
  // Cuts fractions and zone off: "2024-01-15T09:30:00.123Z" becomes "2024-01-15T09:30:00", which
  // fits the column of 20. The cut respects character boundaries, as the text may be anything.
  if (text.size() >= 20) return std::string(text::cut_at_char_boundary(text, 19));
  return text;
}

}  // namespace

// The view points into the order's own string, so it must not outlive or outlast a change of the
// order.
std::string_view order_time_key(const Order& order) {
  const auto& time = time_text(order);
  return time ? std::string_view(*time) : std::string_view();
}

// Times are compared as text, which follows the clock only among texts of one format and zone.
// Orders without a time have an empty key and come first.
void sort_by_order_time(std::vector<Order>& orders) {
  std::stable_sort(orders.begin(), orders.end(), [](const Order& a, const Order& b) {
    return order_time_key(a) < order_time_key(b);
  });
}

std::string orders_table(const std::vector<Order>& orders) {
  std::string out =
      fmt::format("{:<20} {:<8} {:>6} {:>8} {:>8} {:>10} {:>10} {:>8} {:>10}\n", "Time", "Symbol",
                  "Side", "Type", "Qty", "Limit", "Fill", "Filled", "Status");
  // The nine columns take 88 characters and the eight spaces between them 8, hence 96.
  out += std::string(96, '-') + "\n";
  for (const Order& order : orders) {
    // A missing quantity prints as 0.0, while missing prices and filled quantity print as dashes.
    out += fmt::format(
        "{} {} {} {} {} {} {} {} {}\n", pad_right(table_time(order), 20),
        pad_right(shown_or(order.instrument, "?"), 8), pad_left(shown_or(order.side, "?"), 6),
        pad_left(shown_or(order.type, "?"), 8), pad_left(fixed(order.quantity.value_or(0), 1), 8),
        pad_left(fixed_or(order.limitPrice, 2, "--"), 10),
        pad_left(fixed_or(order.averagePrice, 2, "--"), 10),
        pad_left(fixed_or(order.filledQuantity, 1, "--"), 8),
        pad_left(shown_or(order.status, "?"), 10));
  }
  return out;
}

// Quotes only when a comma, quote or line break requires it, and doubles inner quotes: a"b becomes
// "a""b".
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string orders_csv(const std::vector<Order>& orders) {
  std::string out =
      "time,symbol,side,type,status,qty,limit_price,fill_price,filled_qty,tif,order_chain_id\n";
  for (const Order& order : orders) {
    const auto& tif = order.tif ? order.tif : order.timeInForce;
    // Must stay in the order of the header line above. Absent values become empty fields, so the
    // column count holds.
    const std::string fields[] = {
        csv_field(text_or(time_text(order), "")),   csv_field(text_or(order.instrument, "")),
        csv_field(text_or(order.side, "")),         csv_field(text_or(order.type, "")),
        csv_field(text_or(order.status, "")),       fixed_or(order.quantity, 1, ""),
        fixed_or(order.limitPrice, 4, ""),          fixed_or(order.averagePrice, 4, ""),
        fixed_or(order.filledQuantity, 1, ""),      csv_field(text_or(tif, "")),
        csv_field(text_or(order.orderChainId, "")),
    };
    out += fmt::format("{}\n", fmt::join(fields, ","));
  }
  return out;
}

std::string orders_json(const std::vector<Order>& orders) {
  std::string out;
  json::PrettyWriter writer(out);
  writer.begin_array();
  // With no orders this still gives a valid, empty array.
  for (const Order& order : orders) write_order_pretty_json(writer, order);
  writer.end_array();
  out += '\n';
  return out;
}

}  // namespace tellaro::cli
