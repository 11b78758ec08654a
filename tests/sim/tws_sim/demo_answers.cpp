/*
 * Registers fixed answers on a TwsSim, so that it replies like a small gateway with two accounts.
 * Each handler is bound to one numeric message id and gets the request as a list of text fields;
 * what it returns is the full reply, message by message. Replies made of several records finish
 * with their own end message, even when no record matched. Where a reply carries a request id, it
 * is copied from the request, so the handlers keep no state between calls. The two contracts live
 * in function-local statics that the handlers share.
 */
#include "demo_answers.hpp"

#include <utility>

namespace tellaro::sim {

namespace {

msg::SimContract stock(int32_t con_id, std::string symbol, std::string primary,
                       std::string description) {
  msg::SimContract c;
  c.con_id = con_id;
  c.symbol = std::move(symbol);
  c.primary_exchange = std::move(primary);
  c.description = std::move(description);
  return c;
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid inside handlers that run later.
const msg::SimContract& aapl() {
  static const msg::SimContract c = stock(265598, "AAPL", "NASDAQ", "APPLE INC");
  return c;
}
const msg::SimContract& spy() {
  static const msg::SimContract c = stock(756733, "SPY", "ARCA", "SPDR S&P 500 ETF TRUST");
  return c;
}

// A request shorter than expected yields an empty text here instead of a read past the end.
std::string field(const Fields& f, std::size_t i) { return i < f.size() ? f[i] : std::string(); }

std::vector<Fields> open_orders() {
  msg::SimOpenOrder buy;
  buy.order_id = 41;
  buy.contract = aapl();
  buy.quantity = "20";
  buy.lmt_price = "215.0";
  buy.tif = "GTC";
  buy.account = "DU7001234";
  // Starts as a copy, so what is not set again below, such as the account, is the same for both
  // orders.
  msg::SimOpenOrder sell = buy;
  sell.order_id = 42;
  sell.contract = spy();
  sell.action = "SELL";
  sell.quantity = "15";
  sell.lmt_price = "590.0";
  sell.tif = "DAY";
  std::vector<Fields> out;
  for (const auto& o : {buy, sell}) {
    out.push_back(msg::open_order(o));
    // The status repeats the order's id and quantity, so the pair agrees: order 41 is followed by
    // a status for 41 with "20".
    out.push_back(msg::order_status({o.order_id, "Submitted", "0", o.quantity, "0"}));
  }
  out.push_back(msg::open_order_end());
  return out;
}

}  // namespace

void answer_as_demo_gateway(TwsSim& sim) {
  sim.on(17, [](const Fields&) { return std::vector<Fields>{msg::managed_accounts(kDemoAccounts)}; });
  sim.on(61, [](const Fields&) {
    return std::vector<Fields>{msg::position("DU7001234", aapl(), "40", "221.5"),
                               msg::position("DU7001234", spy(), "15", "568"),
                               msg::position("DU7001235", aapl(), "5", "190"),
                               msg::position_end()};
  });
  sim.on(16, [](const Fields&) { return open_orders(); });
  sim.on(62, [](const Fields& r) {
    // Field 0 is the message id and field 2 the request id, which must come back in every row and
    // in the end message.
    const std::string req = field(r, 2);
    const std::pair<const char*, const char*> rows[] = {
        {"NetLiquidation", "52812.40"},     {"TotalCashValue", "36140.00"},
        {"EquityWithLoanValue", "52812.40"}, {"AvailableFunds", "48210.55"},
        {"BuyingPower", "192842.20"},        {"InitMarginReq", "4601.85"},
        {"MaintMarginReq", "3451.39"},       {"UnrealizedPnL", "812.40"},
        {"RealizedPnL", "145.00"}};
    std::vector<Fields> out;
    for (const auto& [tag, value] : rows) {
      out.push_back(msg::account_summary(req, "DU7001234", tag, value, "USD"));
    }
    out.push_back(msg::account_summary_end(req));
    return out;
  });
  sim.on(81, [](const Fields& r) {
    std::vector<msg::SimContract> found;
    // rfind with start 0 tests for a prefix, with case respected: "AA" finds AAPL, "AAPLX" and
    // "aapl" do not, and an empty pattern matches.
    if (aapl().symbol.rfind(field(r, 2), 0) == 0) found.push_back(aapl());
    return std::vector<Fields>{msg::symbol_samples(field(r, 1), found)};
  });
  sim.on(9, [](const Fields& r) {
    const std::string req = field(r, 2);
    std::vector<Fields> out;
    // Field 4 is the symbol and must match exactly. Another symbol gets just the end message,
    // which means none found.
    if (field(r, 4) == aapl().symbol) {
      msg::SimContractDetails details;
      details.contract = aapl();
      details.long_name = aapl().description;
      details.trading_hours = "20261215:0930-20261215:1600;20261216:0930-20261216:1600";
      out.push_back(msg::contract_data(req, details));
    }
    out.push_back(msg::contract_data_end(req));
    return out;
  });
}

}  // namespace tellaro::sim
