#include "ibkr/tws/requests.hpp"

#include "ibkr/tws/wire.hpp"

namespace tellaro::ibkr::tws {

namespace {

FieldWriter message(int id, std::optional<int> version = std::nullopt) {
  FieldWriter w;
  w.integer(id);
  if (version) w.integer(*version);
  return w;
}

}  // namespace

std::string handshake_prefix(int min_version, int max_version) {
  std::string versions = "v" + std::to_string(min_version) + ".." + std::to_string(max_version);
  return std::string("API\0", 4) + frame(versions);
}

std::string start_api(int32_t client_id) {
  // The empty field is the optional-capabilities text.
  return message(out::kStartApi, 2).integer(client_id).text("").payload();
}

std::string req_managed_accounts() { return message(out::kReqManagedAccts, 1).payload(); }

std::string req_positions() { return message(out::kReqPositions, 1).payload(); }

std::string cancel_positions() { return message(out::kCancelPositions, 1).payload(); }

std::string req_account_summary(int32_t req_id, std::string_view group, std::string_view tags) {
  return message(out::kReqAccountSummary, 1).integer(req_id).text(group).text(tags).payload();
}

std::string cancel_account_summary(int32_t req_id) {
  return message(out::kCancelAccountSummary, 1).integer(req_id).payload();
}

std::string req_all_open_orders() { return message(out::kReqAllOpenOrders, 1).payload(); }

std::string req_matching_symbols(int32_t req_id, std::string_view pattern) {
  return message(out::kReqMatchingSymbols).integer(req_id).text(pattern).payload();
}

std::string req_contract_details(int32_t req_id, const Contract& c) {
  FieldWriter w = message(out::kReqContractData, 8);
  w.integer(req_id).integer(c.con_id).text(c.symbol).text(c.sec_type);
  w.text(c.last_trade_date_or_contract_month).real(c.strike.value_or(0)).text(c.right);
  w.text(c.multiplier).text(c.exchange).text(c.primary_exchange).text(c.currency);
  w.text(c.local_symbol).text(c.trading_class);
  // include expired, security id type, security id, issuer id
  w.boolean(false).text("").text("").text("");
  return w.payload();
}

std::string place_order(int32_t order_id, const Contract& c, const Order& o) {
  FieldWriter w = message(out::kPlaceOrder);
  w.integer(order_id);
  w.integer(c.con_id).text(c.symbol).text(c.sec_type).text(c.last_trade_date_or_contract_month);
  w.real(c.strike.value_or(0)).text(c.right).text(c.multiplier).text(c.exchange);
  w.text(c.primary_exchange).text(c.currency).text(c.local_symbol).text(c.trading_class);
  w.text("").text("");  // security id type, security id
  w.text(o.action).real(o.total_quantity).text(o.order_type);
  w.optional_real(o.lmt_price).optional_real(o.aux_price);
  w.text(o.tif).text("").text(o.account);  // oca group between
  w.text("").integer(0).text("");          // open/close, origin (customer), order ref
  w.boolean(o.transmit).integer(o.parent_id);
  w.boolean(false).boolean(false).integer(0);          // block order, sweep to fill, display size
  w.integer(0).boolean(o.outside_rth).boolean(false);  // trigger method, outside RTH, hidden
  w.text("");                                          // shares allocation (deprecated)
  w.real(0).text("").text("");                         // discretionary amount, good after/till
  w.text("").text("").text("").text("");               // FA group, method, percentage, profile
  w.text("");                                          // model code
  w.integer(0).text("").integer(-1);                   // short sale slot, location, exempt code
  w.integer(0).text("").text("");                      // OCA type, rule 80A, settling firm
  w.boolean(false).text("").text("");                  // all or none, min qty, percent offset
  w.boolean(false).boolean(false).text("");            // e-trade only, firm quote, NBBO cap
  w.integer(0).text("").text("").text("");   // auction strategy, starting/ref price, delta
  w.text("").text("");                       // stock range lower, upper
  w.boolean(false);                          // override percentage constraints
  w.text("").text("").text("").text("");     // volatility, type, delta-neutral type, aux price
  w.boolean(false).text("");                 // continuous update, reference price type
  w.text("").text("");                       // trail stop price, trailing percent
  w.text("").text("").text("");              // scale init/subs level size, price increment
  w.text("").text("").text("");              // scale table, active start, active stop
  w.text("");                                // hedge type
  w.boolean(false).text("").text("");        // opt out smart routing, clearing account, intent
  w.boolean(false).boolean(false);           // not held, delta-neutral contract
  w.text("").text("");                       // algo strategy, algo id
  w.boolean(false).text("").boolean(false);  // what-if, misc options, solicited
  w.boolean(false).boolean(false);           // randomize size, price
  w.integer(0);                              // conditions
  w.text("").text("").text("").text("").text("").text("").integer(0);  // adjusted order
  w.text("");                                                          // ext operator
  w.text("").text("");                    // soft dollar tier name, value
  w.text("");                             // cash quantity
  w.text("").text("").text("").text("");  // MiFID II fields
  w.boolean(false).boolean(false);        // don't use auto price for hedge, OMS container
  w.boolean(false).text("");              // discretionary up to limit, price management
  w.text("").text("").boolean(false);     // duration, post to ATS, auto cancel parent
  w.text("").text("");                    // advanced error override, manual order time
  return w.payload();
}

std::string cancel_order(int32_t order_id, std::string_view manual_cancel_time) {
  return message(out::kCancelOrder, 1).integer(order_id).text(manual_cancel_time).payload();
}

std::string req_pnl(int32_t req_id, std::string_view account, std::string_view model_code) {
  return message(out::kReqPnl).integer(req_id).text(account).text(model_code).payload();
}

std::string cancel_pnl(int32_t req_id) {
  return message(out::kCancelPnl).integer(req_id).payload();
}

}  // namespace tellaro::ibkr::tws
