/*
 * Builds the JSON bodies and the landing page from constants and a small static table; nothing
 * here changes between calls, so the same arguments give the same result. The records are tied
 * together by hand: positions use the ids of the catalogue, their cost basis equals the average
 * price of the matching filled orders, and times are offsets from kBaseTime. initial_frames
 * gathers most of the bodies into the envelopes of a new connection, while the info and suggest
 * replies are looked up in the catalogue. Changing one number usually means changing its
 * counterparts in other bodies.
 */
#include "default_data.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "frames.hpp"

namespace tellaro::sim {

namespace {

// 2025-03-03 14:30:00 UTC, the market open of an ordinary Monday.
constexpr std::int64_t kBaseTime = 1741012200000;

// One row of the static table. easy_to_borrow is the text "true" or "false", not a Boolean,
// because it is sent as a string inside additionalFields.
struct CatalogueEntry {
  std::int64_t id;
  const char* symbol;
  const char* description;
  const char* type;
  const char* easy_to_borrow;
};

// Symbols must stay in capitals, since suggest_body compares them with upper-cased text. The ids
// 10001, 10002 and 10004 are repeated as literals in positions_body.
constexpr CatalogueEntry kCatalogue[] = {
    {10001, "AAPL", "Apple Inc.", "STOCK", "true"},
    {10002, "MSFT", "Microsoft Corporation", "STOCK", "true"},
    {10003, "TSLA", "Tesla, Inc.", "STOCK", "true"},
    {10004, "GME", "GameStop Corp.", "STOCK", "false"},
    {10005, "SPY", "SPDR S&P 500 ETF Trust", "ETF", "true"},
};

// Exact match, letter case included. The pointer leads into the static table and stays valid for
// the whole run; null means the symbol is not listed.
const CatalogueEntry* find_symbol(std::string_view symbol) {
  for (const auto& entry : kCatalogue) {
    if (symbol == entry.symbol) return &entry;
  }
  return nullptr;
}

// Apart from the subtype, which follows the type, the trading rules are the same for each entry:
// whole shares, cents as the price step and a multiplier of 1.
Json instrument_record(const CatalogueEntry& entry) {
  return Json{{"id", entry.id},
              {"symbol", entry.symbol},
              {"description", entry.description},
              {"type", entry.type},
              {"subtype", std::string_view(entry.type) == "ETF" ? "ETF" : "COMMON"},
              {"currency", "USD"},
              {"currencyPrecision", 2},
              {"precision", 2},
              {"pipsSize", 0.01},
              {"quantityIncrement", 1},
              {"quantityPrecision", 0},
              {"priceIncrement", 0.01},
              {"lotSize", 1},
              {"multiplier", 1},
              {"open", true},
              {"tradingHours", "09:30-16:00 America/New_York"},
              {"additionalFields", {{"EASY_TO_BORROW", entry.easy_to_borrow}, {"SECTOR", "US"}}}};
}

// Makes a one-leg order. A negative quantity is a sell, while filled is given without a sign. An
// absent limit_price or average leaves its keys out altogether rather than writing null, so a
// reader has to test for them.
Json order_record(std::string_view account, std::int64_t order_id, const char* symbol,
                  double quantity, const char* type, const char* status, bool final_status,
                  std::optional<double> limit_price, double filled, std::optional<double> average,
                  std::int64_t created, const char* tif) {
  const double signed_quantity = quantity;
  // Counted without the sign: the working TSLA order of -10 with nothing filled has 10 remaining,
  // and the GME order of -200 with 200 filled has 0.
  const double remaining = std::abs(quantity) - filled;
  Json leg{{"instrument", symbol},
           {"positionEffect", "OPENING"},
           {"legRatio", 1},
           {"quantity", signed_quantity},
           {"filledQuantity", filled},
           {"remainingQuantity", remaining}};
  if (limit_price) leg["price"] = *limit_price;
  if (average) leg["averagePrice"] = *average;
  // The number in clientOrderId stays between 1000 and 9999: order 50001 gives 50001 % 9000 = 5001
  // and so "gwt-uid-6001-sim". The nested braces of instruments make an object keyed by the
  // symbol, not an array.
  Json order{{"account", account},
             {"orderId", order_id},
             {"orderCode", "SIM" + std::to_string(order_id)},
             {"version", 2},
             {"clientOrderId", "gwt-uid-" + std::to_string(1000 + order_id % 9000) + "-sim"},
             {"actionCode", final_status ? "FILL" : "NEW"},
             {"legCount", 1},
             {"type", type},
             {"status", status},
             {"finalStatus", final_status},
             {"legs", Json::array({leg})},
             {"orderChainId", order_id},
             {"quantity", signed_quantity},
             {"filledQuantity", filled},
             {"remainingQuantity", remaining},
             {"timeInForce", tif},
             {"instruments", {{symbol, {{"symbol", symbol}}}}},
             {"createdTime", created},
             {"modifiedTime", created + 60000}};
  if (limit_price) order["limitPrice"] = *limit_price;
  // An average price stands for a fill, so the fill time is added along with it, 30 seconds after
  // creation and before modifiedTime at 60 seconds.
  if (average) {
    order["averagePrice"] = *average;
    order["lastFillTime"] = created + 30000;
  }
  return order;
}

}  // namespace

// Everything but the token is fixed text. The token goes into the content attribute of the csrf
// meta tag, where a client has to pick it up.
std::string landing_page(std::string_view csrf_token) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Trading Platform</title>\n<meta name=\"csrf\" content=\"" +
         std::string(csrf_token) +
         "\">\n<link rel=\"stylesheet\" href=\"/static/app.css\">\n</head>\n"
         "<body>\n<div id=\"root\"></div>\n<script src=\"/static/app.js\"></script>\n"
         "</body>\n</html>\n";
}

// The username is echoed as given, and an empty one still yields a successful login body.
Json login_success_body(std::string_view username) {
  return Json{{"loginInfoTO", {{"successful", true}, {"twoFactorAuthRequired", false}}},
              {"userTO", {{"login", username}, {"domain", "default"}, {"locale", "en_US"}}}};
}

// Any id is accepted, known or not; the account code is the id with "-C" added, as in
// "SIM-1001-C". locate_orders_body builds its code by the same rule.
Json account_record(std::string_view id) {
  return Json{{"id", id},
              {"accountCode", std::string(id) + "-C"},
              {"paperMoney", true},
              {"cashType", "MARGIN"},
              {"tradeAssetTypes", {"STOCK", "ETF"}},
              {"currency", "USD"}};
}

// The current account is repeated in full rather than by reference. The available list is always
// the two default accounts, whichever one is current.
Json accounts_body(std::string_view current_account) {
  return Json{
      {"currentAccount", account_record(current_account)},
      {"availableAccounts", {account_record(kDefaultAccountId), account_record(kSecondAccountId)}}};
}

// The figures agree with each other, so keep them so when editing: equity 101243.5 less
// initialMargin 17028.13 is availableFunds 84215.37, four times that is stockBuyingPower
// 336861.48, and dayClosedPl 312.25 plus dayOpenPl 186.5 is dayNetPl 498.75.
Json metrics_body() {
  return Json{{"allMetrics",
               {{"availableFunds", 84215.37},
                {"openPl", 1243.5},
                {"equity", 101243.5},
                {"initialMargin", 17028.13},
                {"maintenanceMargin", 12771.1},
                {"netLiquidation", 101243.5},
                {"cashWithoutLoan", 65890.0},
                {"stockBuyingPower", 336861.48},
                {"settledFunds", 65890.0},
                {"dayClosedPl", 312.25},
                {"dayNetPl", 498.75},
                {"dayOpenPl", 186.5}}}};
}

// The same three holdings whatever the account; only accountId varies.
Json positions_body(std::string_view account) {
  // quantity must not be zero, since costBasis divides by it. A short position has both quantity
  // and cost negative, which leaves the basis positive: -5240 / -200 = 26.2.
  auto position = [&](const char* uid, std::int64_t instrument, const char* symbol, double quantity,
                      double cost) {
    return Json{{"uid", uid},
                {"accountId", account},
                {"positionKey", {{"instrumentId", instrument}, {"positionCode", uid}}},
                {"quantity", quantity},
                {"cost", cost},
                {"costBasis", cost / quantity},
                {"openCost", cost},
                {"marginRate", 0.25},
                {"time", kBaseTime - 86400000},
                {"modifiedTime", kBaseTime},
                {"userLogin", "demo"},
                {"takeProfit", nullptr},
                {"stopLoss", nullptr},
                {"symbol", symbol}};
  };
  // The bases 216.5, 397.51 and 26.2 are the average prices of orders 49002, 49001 and 49003 in
  // history_orders_body.
  return Json::array({position("P-AAPL-1", 10001, "AAPL", 100, 21650.0),
                      position("P-MSFT-1", 10002, "MSFT", 50, 19875.5),
                      position("P-GME-1", 10004, "GME", -200, -5240.0)});
}

// A count of 0 gives an empty array.
Json many_positions_body(std::string_view account, std::size_t count) {
  const Json first = positions_body(account).at(0);
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    Json position = first;
    // The uid is also the positionCode, so both are replaced; otherwise the copies would share one
    // position key.
    const std::string uid = "P-MANY-" + std::to_string(i);
    position["uid"] = uid;
    position["positionKey"]["positionCode"] = uid;
    list.push_back(std::move(position));
  }
  return list;
}

// Neither order has a fill, so both lack averagePrice and lastFillTime. They are created 10 and 15
// minutes after kBaseTime, later than the whole of the history.
Json working_orders_body(std::string_view account) {
  return Json::array({order_record(account, 50001, "AAPL", 50, "LIMIT", "WORKING", false, 220.0, 0,
                                   std::nullopt, kBaseTime + 600000, "GTC"),
                      order_record(account, 50002, "TSLA", -10, "LIMIT", "WORKING", false, 300.0, 0,
                                   std::nullopt, kBaseTime + 900000, "DAY")});
}

// Three filled orders that account for the three positions, and a canceled one without a fill.
// That last one has no lastFillTime, so a time filter has to fall back on modifiedTime for it.
Json history_orders_body(std::string_view account) {
  return Json::array({order_record(account, 49001, "MSFT", 50, "MARKET", "COMPLETED", true,
                                   std::nullopt, 50, 397.51, kBaseTime - 3600000, "DAY"),
                      order_record(account, 49002, "AAPL", 100, "LIMIT", "COMPLETED", true, 216.5,
                                   100, 216.5, kBaseTime - 7200000, "GTC"),
                      order_record(account, 49003, "GME", -200, "LIMIT", "COMPLETED", true, 26.2,
                                   200, 26.2, kBaseTime - 5400000, "DAY"),
                      order_record(account, 49004, "SPY", 20, "LIMIT", "CANCELED", true, 560.0, 0,
                                   std::nullopt, kBaseTime - 1800000, "DAY")});
}

Json instruments_body() {
  Json list = Json::array();
  for (const auto& entry : kCatalogue) list.push_back(instrument_record(entry));
  return list;
}

Json destinations_body() { return Json{{"destinationCodes", {"LOCATE-A", "LOCATE-B"}}}; }

// One filled locate that covers the short GME position: 200 shares at 0.035 make the totalPrice of
// 7.0. Despite its name, expiresIn holds a point in time in milliseconds, five minutes after
// createdTime.
Json locate_orders_body() {
  return Json::array({Json{{"orderId", 7001},
                           {"accountId", kDefaultAccountId},
                           {"accountCode", std::string(kDefaultAccountId) + "-C"},
                           {"createdTime", kBaseTime - 1200000},
                           {"state", "LOCATE_FILLED"},
                           {"symbol", "GME"},
                           {"requestedQuantity", 200},
                           {"offerQuantity", 200},
                           {"filledQuantity", 200},
                           {"offerPrice", 0.035},
                           {"fillPrice", 0.035},
                           {"totalPrice", 7.0},
                           {"provider", "LOCATE-A"},
                           {"expiresIn", kBaseTime - 900000},
                           {"rejectReason", nullptr}}});
}

// The second account deliberately differs in shape: it has a route for STOCK but none for ETF.
Json default_routes_body() {
  return Json{{"defaultRoutes",
               {{kDefaultAccountId, {{"STOCK", kDefaultRoute}, {"ETF", kDefaultRoute}}},
                {kSecondAccountId, {{"STOCK", kDefaultRoute}}}}}};
}

// Routes appear here a second time, but flat: account and asset type are folded into the key, as
// in "DEFAULT_ORDER_ROUTE_SIM-1001 STOCK".
Json user_settings_body() {
  auto key = [](std::string_view account) {
    return "DEFAULT_ORDER_ROUTE_" + std::string(account) + " STOCK";
  };
  return Json{{"settings",
               {{key(kDefaultAccountId), kDefaultRoute},
                {key(kSecondAccountId), kDefaultRoute},
                {"THEME", "dark"}}}};
}

// The outer list is the order of sending and each inner list becomes one frame, so nine envelopes
// travel in four frames. Accounts and routing come ahead of the data that belongs to an account.
// INSTRUMENTS carries a null account, as the catalogue belongs to none.
std::vector<std::vector<Json>> initial_frames(std::string_view current_account) {
  const Json account = current_account;
  return {
      {envelope("ACCOUNTS", account, accounts_body(current_account)),
       envelope("USER_SETTINGS", account, user_settings_body()),
       envelope("RERU_DEFAULT_BROKERAGE_ROUTING", account, default_routes_body())},
      {envelope("ACCOUNT_METRICS", account, metrics_body()),
       envelope("POSITIONS", account, positions_body(current_account)),
       envelope("ORDERS", account, working_orders_body(current_account))},
      {envelope("INSTRUMENTS", nullptr, instruments_body())},
      {envelope("SHORT_LOCATE_DESTINATIONS", account, destinations_body()),
       envelope("SHORT_LOCATE_ORDER", account, locate_orders_body())},
  };
}

// Letter case matters here, unlike in suggest_body: "aapl" finds nothing.
std::optional<Json> instrument_info_body(std::string_view symbol) {
  const auto* entry = find_symbol(symbol);
  if (entry == nullptr) return std::nullopt;
  return instrument_record(*entry);
}

Json suggest_body(std::string_view text) {
  auto upper = [](std::string_view s) {
    std::string out(s);
    // toupper is undefined for negative values, so a char goes through unsigned char first.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = upper(text);
  Json suggests = Json::array();
  for (const auto& entry : kCatalogue) {
    // An empty text is ruled out by hand, because each symbol starts with the empty string and the
    // whole catalogue would match. Only the symbol is compared, not the description: "ms" finds
    // MSFT, "micro" finds nothing.
    if (!wanted.empty() && std::string_view(entry.symbol).starts_with(wanted)) {
      suggests.push_back(
          Json{{"id", entry.id},
               {"name", entry.symbol},
               {"description", entry.description},
               {"type", entry.type},
               {"exchange", std::string_view(entry.type) == "ETF" ? "ARCA" : "NASDAQ"},
               {"tickSize", 0.01}});
    }
  }
  return Json{{"root", {{"suggests", suggests}}}};
}

}  // namespace tellaro::sim
