/*
 * Pins down the conversions from TWS order, account, contract and number text to the tellaro
 * model, with no server or connection involved. The order tests take one complete open order from
 * a helper, change a field or two, convert it with or without a separate status record and compare
 * the result. The table tests run pairs of input and expected output through one function and
 * print the input that failed. Exact matches sit next to near misses, because letter case, spaces
 * and unknown values decide the outcome.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "ibkr/conversions.hpp"
#include "ibkr/snapshots.hpp"

namespace ibkr = tellaro::ibkr;
namespace tws = tellaro::ibkr::tws;

namespace {

// The baseline is a complete limit order, so a test sets just the field it is about and can rely
// on the rest, such as the limit price of 12.5.
tws::OpenOrder open_order(int32_t id, std::string state = "Submitted") {
  tws::OpenOrder o;
  o.order.order_id = id;
  o.contract.symbol = "AAPL";
  o.order.action = "BUY";
  o.order.order_type = "LMT";
  o.order.total_quantity = 5;
  o.order.lmt_price = 12.5;
  o.order.tif = "DAY";
  o.order.account = "DU1";
  o.state.status = std::move(state);
  return o;
}

TEST(IbkrOrderConversion, FillsEveryFieldWithoutStatusRecord) {
  // Comparing whole orders also checks that the fields not set here, such as the filled quantity,
  // keep their defaults when there is no status record. The id -5 shows that the sign survives the
  // conversion to text.
  tellaro::Order expected;
  expected.account = "DU1";
  expected.orderId = "-5";
  expected.type = "LIMIT";
  expected.instrument = "AAPL";
  expected.status = "PENDING";
  expected.side = "BUY";
  expected.tif = "DAY";
  expected.orderChainId = "-5";
  expected.quantity = 5;
  expected.limitPrice = 12.5;
  expected.timeInForce = "DAY";
  EXPECT_EQ(ibkr::order_from_ibkr_open_order(open_order(-5, "PreSubmitted"), std::nullopt),
            expected);
}

TEST(IbkrOrderConversion, StatusRecordWinsAndSuppliesFills) {
  tws::OrderStatus status;
  status.order_id = 7;
  status.status = "Filled";
  status.filled = 5;
  status.remaining = 0;
  status.avg_fill_price = 101.5;
  // The open order's own state would read PENDING, so FILLED can only have come from the status
  // record.
  auto order = ibkr::order_from_ibkr_open_order(open_order(7, "PreSubmitted"), status);
  EXPECT_EQ(order.status, "FILLED");
  EXPECT_EQ(order.filledQuantity, 5.0);
  EXPECT_EQ(order.remainingQuantity, 0.0);
  EXPECT_EQ(order.averagePrice, 101.5);

  // Zero, negative and NaN average prices all mean that there is no price yet, so the field stays
  // empty. The quantities of the same record are still taken.
  for (double price : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    status.avg_fill_price = price;
    status.remaining = 3;
    auto unfilled = ibkr::order_from_ibkr_open_order(open_order(7), status);
    EXPECT_FALSE(unfilled.averagePrice) << price;
    EXPECT_EQ(unfilled.filledQuantity, 5.0);
    EXPECT_EQ(unfilled.remainingQuantity, 3.0);
  }
}

TEST(IbkrOrderConversion, ActionTypeTifAndLimitTables) {
  // The first three strings go into the order, the last three are what must come out.
  struct Case {
    std::string action, type, tif;
    std::string side, model_type, model_tif;
  };
  // SSHORT and SLONG both become SELL. Order types match exactly, so "stp lmt" in lower case and
  // "MKT " with its trailing space pass through unchanged. A time in force outside the table, such
  // as OPG or FOK, falls back to DAY instead of passing through.
  const Case cases[] = {
      {"SELL", "MKT", "GTC", "SELL", "MARKET", "GTC"},
      {"SSHORT", "STP", "IOC", "SELL", "STOP", "IOC"},
      {"SLONG", "STP LMT", "GTD", "SELL", "STOP_LIMIT", "GTD"},
      {"BUY", "stp lmt", "OPG", "BUY", "stp lmt", "DAY"},
      {"BUY", "MKT ", "FOK", "BUY", "MKT ", "DAY"},
      {"BUY", "TRAIL", "DTC", "BUY", "TRAIL", "DAY"},
      {"BUY", "LMT", "AUC", "BUY", "LIMIT", "DAY"},
  };
  for (const auto& c : cases) {
    auto o = open_order(1);
    o.order.action = c.action;
    o.order.order_type = c.type;
    o.order.tif = c.tif;
    auto order = ibkr::order_from_ibkr_open_order(o, std::nullopt);
    EXPECT_EQ(order.side, c.side) << c.action;
    EXPECT_EQ(order.type, c.model_type) << c.type;
    EXPECT_EQ(order.tif, c.model_tif) << c.tif;
    EXPECT_EQ(order.timeInForce, c.model_tif) << c.tif;
  }
  auto no_limit = open_order(1);
  no_limit.order.lmt_price.reset();
  EXPECT_FALSE(ibkr::order_from_ibkr_open_order(no_limit, std::nullopt).limitPrice);
  // The limit price is copied whatever the order type is, so a market order still shows the
  // baseline's 12.5.
  auto market = open_order(1);
  market.order.order_type = "MKT";
  EXPECT_EQ(ibkr::order_from_ibkr_open_order(market, std::nullopt).limitPrice, 12.5);
}

TEST(IbkrOrderStatusText, TableThenFullUpperCase) {
  // The table is case sensitive: "Submitted" gives WORKING, while "submitted" misses it and is
  // merely put in upper case. The last row needs full Unicode case mapping, since one letter there
  // grows into two.
  const std::pair<std::string, std::string> cases[] = {
      {"ApiPending", "PENDING"},
      {"PendingSubmit", "PENDING"},
      {"PreSubmitted", "PENDING"},
      {"Submitted", "WORKING"},
      {"Filled", "FILLED"},
      {"Cancelled", "CANCELLED"},
      {"ApiCancelled", "CANCELLED"},
      {"Inactive", "REJECTED"},
      {"PendingCancel", "PENDINGCANCEL"},
      {"submitted", "SUBMITTED"},
      {"", ""},
      {"straße", "STRASSE"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ibkr::ibkr_order_status_text(in), out) << in;
}

TEST(IbkrAccountFromId, PaperExactlyWhenStartingWithCapitalDU) {
  auto paper = ibkr::ibkr_account_from_id("DU7");
  EXPECT_EQ(paper.id, "DU7");
  EXPECT_EQ(paper.account_code, "DU7");
  EXPECT_EQ(paper.paper_money, true);
  EXPECT_FALSE(paper.cash_type);
  EXPECT_FALSE(paper.trade_asset_types);
  EXPECT_EQ(paper.currency, "USD");
  // The prefix must be in capitals, at the start and complete. "D" and the empty id are shorter
  // than the prefix, so the check has to cope with that length.
  for (const char* id : {"du7", "U1DU", "D", ""}) {
    EXPECT_EQ(ibkr::ibkr_account_from_id(id).paper_money, false) << id;
  }
}

TEST(IbkrSecurityTypeName, KnownCodesAndQuotedOthers) {
  // A code outside the table is kept inside Other("..."), with quotes, backslashes and newlines
  // escaped so that the name stays on one line. Lower case "stk" counts as unknown.
  const std::pair<std::string, std::string> cases[] = {
      {"STK", "Stock"},
      {"OPT", "Option"},
      {"FUT", "Future"},
      {"IND", "Index"},
      {"FOP", "FuturesOption"},
      {"CASH", "ForexPair"},
      {"BAG", "Spread"},
      {"WAR", "Warrant"},
      {"BOND", "Bond"},
      {"CMDTY", "Commodity"},
      {"NEWS", "News"},
      {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},
      {"CFD", "CFD"},
      {"", "Other(\"\")"},
      {"stk", "Other(\"stk\")"},
      {"A\"B\\C\n", "Other(\"A\\\"B\\\\C\\n\")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ibkr::security_type_name(in), out) << in;
}

TEST(IbkrStockContract, SmartUsdStockWithSymbolUnchanged) {
  // The leading and inner spaces show that the symbol is neither trimmed nor put in upper case.
  auto c = ibkr::ibkr_stock_contract(" brk b");
  EXPECT_EQ(c.symbol, " brk b");
  EXPECT_EQ(c.sec_type, "STK");
  EXPECT_EQ(c.exchange, "SMART");
  EXPECT_EQ(c.currency, "USD");
  EXPECT_EQ(c.con_id, 0);
  EXPECT_EQ(c.primary_exchange, "");
  EXPECT_EQ(c.trading_class, "");
  EXPECT_FALSE(c.strike);
}

TEST(IbkrParseDecimal, WholeTextGrammar) {
  const double inf = std::numeric_limits<double>::infinity();
  // The whole text must be a number, so a space at either end, a thousands separator, a hex prefix
  // or a second sign gives no value. Digits may be missing on one side of the point but not on
  // both. Values out of range still parse: 1e400 becomes infinity and 1e-400 becomes 0.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"950.5", 950.5},        {"+7", 7.0},
      {"-.5", -0.5},           {"5.", 5.0},
      {"1e3", 1000.0},         {"2E-2", 0.02},
      {"1e+2", 100.0},         {"inf", inf},
      {"-Infinity", -inf},     {"1e400", inf},
      {"-1e400", -inf},        {"1e-400", 0.0},
      {"", std::nullopt},      {".", std::nullopt},
      {" 1", std::nullopt},    {"1 ", std::nullopt},
      {"1,000", std::nullopt}, {"0x10", std::nullopt},
      {"1e", std::nullopt},    {"INDIVIDUAL", std::nullopt},
      {"+-1", std::nullopt},   {"infinit", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ibkr::parse_decimal(in), out) << in;
  // NaN never equals itself, so it cannot be a row of the table and is tested with isnan.
  auto nan = ibkr::parse_decimal("-NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
