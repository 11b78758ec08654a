/*
 * Translates TWS records and codes into the model's orders, accounts and display names, and builds
 * the stock contract for the opposite direction. The functions keep no state, and a code they do
 * not know gets a fallback instead of an error.
 */
#include "ibkr/conversions.hpp"

#include <string>

#include "debug_format.hpp"
#include "text/upper.hpp"

namespace tellaro::ibkr {

namespace {

// An unlisted type passes through unchanged, so "TRAIL" stays "TRAIL".
std::string order_type_text(const std::string& type) {
  if (type == "MKT") return "MARKET";
  if (type == "LMT") return "LIMIT";
  if (type == "STP") return "STOP";
  if (type == "STP LMT") return "STOP_LIMIT";
  return type;
}

// Anything but the three listed values reads as DAY, including an empty text.
std::string tif_text(const std::string& tif) {
  if (tif == "GTC" || tif == "IOC" || tif == "GTD") return tif;
  return "DAY";
}


}  // namespace

Order order_from_ibkr_open_order(const tws::OpenOrder& open_order,
                                 const std::optional<tws::OrderStatus>& status) {
  const tws::Order& o = open_order.order;
  std::string id = std::to_string(o.order_id);
  Order out;
  out.account = o.account;
  out.orderId = id;
  out.type = order_type_text(o.order_type);
  out.instrument = open_order.contract.symbol;
  // The separately reported status takes precedence; the one inside the open order serves only
  // when none is known.
  out.status = ibkr_order_status_text(status ? status->status : open_order.state.status);
  // Only the exact action "BUY" is a buy; every other action is shown as SELL.
  out.side = o.action == "BUY" ? "BUY" : "SELL";
  out.tif = tif_text(o.tif);
  out.orderChainId = id;
  out.quantity = o.total_quantity;
  out.limitPrice = o.lmt_price;
  // Without a status the fill fields stay unset, which differs from a known fill of zero. With
  // filled 0 and an average price of 0, filledQuantity is 0 but averagePrice stays unset.
  if (status) {
    if (status->avg_fill_price > 0) out.averagePrice = status->avg_fill_price;
    out.filledQuantity = status->filled;
    out.remainingQuantity = status->remaining;
  }
  out.timeInForce = out.tif;
  return out;
}

std::string ibkr_order_status_text(std::string_view status) {
  if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted") {
    return "PENDING";
  }
  if (status == "Submitted") return "WORKING";
  if (status == "Filled") return "FILLED";
  if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
  if (status == "Inactive") return "REJECTED";
  // An unlisted status is kept in upper case, so "PendingCancel" becomes "PENDINGCANCEL".
  return text::to_upper_full(status);
}

Account ibkr_account_from_id(const std::string& id) {
  Account account;
  account.id = id;
  account.account_code = id;
  // Searching backwards from position 0 can match only at the start, so "DU123" is paper and
  // "XDU123" is not.
  account.paper_money = id.rfind("DU", 0) == 0;
  account.currency = "USD";
  return account;
}

std::string security_type_name(std::string_view sec_type) {
  struct Name {
    std::string_view code;
    std::string_view name;
  };
  // The codes match exactly, with case. An unlisted one is quoted inside Other(...), so the
  // original code stays visible.
  static constexpr Name kNames[] = {
      {"STK", "Stock"},         {"OPT", "Option"},      {"FUT", "Future"}, {"IND", "Index"},
      {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},  {"BAG", "Spread"}, {"WAR", "Warrant"},
      {"BOND", "Bond"},         {"CMDTY", "Commodity"}, {"NEWS", "News"},  {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},     {"CFD", "CFD"},
  };
  for (const auto& entry : kNames) {
    if (entry.code == sec_type) return std::string(entry.name);
  }
  return "Other(" + debug_format::quoted(sec_type) + ")";
}

tws::Contract ibkr_stock_contract(const std::string& symbol) {
  tws::Contract contract;
  contract.symbol = symbol;
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  return contract;
}

}  // namespace tellaro::ibkr
