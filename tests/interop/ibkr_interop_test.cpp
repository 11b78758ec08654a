// Our TWS client and simulator against a client we did not write. Both of ours were written from
// the same reading of the protocol, so a mistake made in both passes every other test. Here the
// npm package @stoqey/ib talks to the simulator at server version 176:
//  - it must decode every answer our adapter reads to exactly the values the simulator meant,
//    without reporting a field left over or missing;
//  - the requests our adapter sends must match the package's requests field by field.
// A missing Node.js or package fails the test, naming what to install (scripts/setup does both).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "configured_path.hpp"
#include "ibkr/connect.hpp"
#include "ibkr/snapshots.hpp"
#include "peer.hpp"
#include "requests_compare.hpp"
#include "time_scale.hpp"
#include "tws_sim.hpp"

namespace tellaro::interop {
namespace {

namespace fs = std::filesystem;
namespace msg = sim::msg;
using Json = nlohmann::json;
using sim::Fields;

constexpr int32_t kClientId = 7;
constexpr int32_t kFirstOrderId = 1001;
const std::string kAccount = "DU1234567";
const std::string kAccounts = "DU1234567,DU7654321";
// What TWS tells every new connection; not addressed to a request.
const std::string kFarmNotice = "Market data farm connection is OK:usfarm";
// A notice as a TWS with another display language writes it, past plain ASCII.
const std::string kCancelNotice = "Order Canceled - reason: storniert \u2013 \u00fcber die API";

msg::SimContract contract(int32_t con_id, const std::string& symbol,
                          const std::string& primary = "NASDAQ",
                          const std::string& currency = "USD") {
  msg::SimContract c;
  c.con_id = con_id;
  c.symbol = symbol;
  c.primary_exchange = primary;
  c.currency = currency;
  return c;
}

struct PositionRow {
  std::string account;
  msg::SimContract contract;
  std::string quantity, avg_cost;
};

struct SummaryRow {
  std::string account, tag, value, currency;
};

struct OrderAnswer {
  msg::SimOpenOrder order;
  msg::SimOrderStatus status;
};

// An order placed by API client `client` (or in TWS itself: client 0, order id 0), which TWS
// also knows by its permId.
OrderAnswer order_answer(int32_t client, int32_t id, int64_t perm_id, const msg::SimContract& c,
                         const std::string& action, const std::string& quantity,
                         const std::string& type, const std::string& lmt, const std::string& tif,
                         const std::string& status, const std::string& filled) {
  OrderAnswer a;
  a.order.order_id = id;
  a.order.client_id = a.status.client_id = client;
  a.order.perm_id = a.status.perm_id = perm_id;
  a.order.contract = c;
  a.order.action = action;
  a.order.quantity = quantity;
  a.order.order_type = type;
  a.order.lmt_price = lmt;
  a.order.tif = tif;
  a.order.account = kAccount;
  a.order.status = status;
  a.status.order_id = id;
  a.status.status = status;
  a.status.filled = filled;
  a.status.remaining = std::to_string(std::stoi(quantity) - std::stoi(filled));
  a.status.avg_fill_price = filled == "0" ? "0" : "187.25";
  return a;
}

// Every answer of the simulator, the same for both clients.
struct Scenario {
  std::vector<PositionRow> positions = {
      {kAccount, contract(265598, "AAPL"), "10", "150.25"},
      {kAccount, contract(272093, "MSFT"), "-5", "300.5"},
      {"DU7654321", contract(76792991, "TSLA"), "2.5", "0"},
  };
  std::vector<SummaryRow> summary = {
      {kAccount, "AccountType", "INDIVIDUAL", ""},
      {kAccount, "NetLiquidation", "100000.5", "USD"},
      {kAccount, "RealizedPnL", "-12.75", "BASE"},
  };
  std::vector<OrderAnswer> open_orders = {
      order_answer(3, 501, 1800501, contract(265598, "AAPL"), "BUY", "10", "LMT", "187.25", "GTC",
                   "Filled", "10"),
      order_answer(0, 0, 1800502, contract(272093, "MSFT"), "SELL", "3", "MKT", msg::kUnset, "DAY",
                   "PreSubmitted", "0"),
  };
  // Keyed by order id: what the simulator confirms for the two orders the clients place.
  std::map<int32_t, OrderAnswer> placed = {
      {kFirstOrderId, order_answer(kClientId, kFirstOrderId, 1800601, contract(265598, "AAPL"),
                                   "BUY", "10", "LMT", "123.45", "DAY", "Submitted", "0")},
      {kFirstOrderId + 1,
       order_answer(kClientId, kFirstOrderId + 1, 1800602, contract(265598, "AAPL"), "SELL", "5",
                    "MKT", msg::kUnset, "GTC", "PreSubmitted", "0")},
  };
  std::vector<msg::SimContract> symbols = {contract(265598, "AAPL"), contract(9720, "AAPB")};
  std::vector<msg::SimContractDetails> details;
  std::string pnl_daily = "125.5", pnl_unrealized = "-30.25", pnl_realized = "4";

  Scenario() {
    symbols[0].description = "APPLE INC";
    symbols[1].description = "GRANITESHARES 2X LONG AAPL";
    msg::SimContractDetails apple;
    apple.contract = contract(265598, "AAPL");
    apple.long_name = "APPLE INC";
    apple.trading_hours = "20261215:0400-20261215:2000;20261216:CLOSED";
    msg::SimContractDetails nestle;
    nestle.contract = contract(38708077, "NESN", "EBS", "CHF");
    nestle.long_name = "NESTL\u00c9 SA-REG";
    nestle.min_tick = "0.02";
    details = {apple, nestle};
  }
};

const Scenario& scenario() {
  static const Scenario* s = new Scenario();
  return *s;
}

// Field i of a request, or the empty text past its end.
std::string field(const Fields& f, std::size_t i) { return i < f.size() ? f[i] : std::string(); }

void script(sim::TwsSim& server) {
  const Scenario& s = scenario();
  server.on(17, [](const Fields&) {
    return std::vector<Fields>{msg::managed_accounts(kAccounts), msg::error(-1, 2104, kFarmNotice)};
  });
  server.on(61, [&s](const Fields&) {
    std::vector<Fields> out;
    for (const auto& p : s.positions) {
      out.push_back(msg::position(p.account, p.contract, p.quantity, p.avg_cost));
    }
    out.push_back(msg::position_end());
    return out;
  });
  server.on(16, [&s](const Fields&) {
    std::vector<Fields> out;
    for (const auto& o : s.open_orders) {
      out.push_back(msg::open_order(o.order));
      out.push_back(msg::order_status(o.status));
    }
    out.push_back(msg::open_order_end());
    return out;
  });
  server.on(62, [&s](const Fields& r) {
    std::vector<Fields> out;
    for (const auto& row : s.summary) {
      out.push_back(
          msg::account_summary(field(r, 2), row.account, row.tag, row.value, row.currency));
    }
    out.push_back(msg::account_summary_end(field(r, 2)));
    return out;
  });
  server.on(92, [&s](const Fields& r) {
    return std::vector<Fields>{
        msg::pnl(field(r, 1), s.pnl_daily, s.pnl_unrealized, s.pnl_realized)};
  });
  server.on(81, [&s](const Fields& r) {
    return std::vector<Fields>{msg::symbol_samples(field(r, 1), s.symbols)};
  });
  server.on(9, [&s](const Fields& r) {
    std::vector<Fields> out;
    for (const auto& d : s.details) out.push_back(msg::contract_data(field(r, 2), d));
    out.push_back(msg::contract_data_end(field(r, 2)));
    return out;
  });
  server.on(3, [&s](const Fields& r) {
    auto it = s.placed.find(std::atoi(field(r, 1).c_str()));
    if (it == s.placed.end()) return std::vector<Fields>{};
    return std::vector<Fields>{msg::open_order(it->second.order),
                               msg::order_status(it->second.status)};
  });
  server.on(4, [&s](const Fields& r) {
    auto it = s.placed.find(std::atoi(field(r, 2).c_str()));
    if (it == s.placed.end()) return std::vector<Fields>{};
    msg::SimOrderStatus cancelled = it->second.status;
    cancelled.status = "Cancelled";
    return std::vector<Fields>{msg::order_status(cancelled),
                               msg::error(it->first, 202, kCancelNotice)};
  });
}

sim::TwsSimOptions sim_options() {
  sim::TwsSimOptions options;
  options.accounts = kAccounts;
  options.next_valid_id = kFirstOrderId;
  return options;
}

struct Recording {
  std::vector<Fields> requests;
  std::vector<std::string> handshakes;
};

// Our adapter's connect and operations, as the front end drives them.
Recording run_our_adapter() {
  sim::TwsSim server(sim_options());
  script(server);
  config::Config config;
  config.broker.broker_type = config::BrokerType::Ibkr;
  config.broker.gateway_address = server.address();
  config.broker.client_id = kClientId;
  auto session = ibkr::ibkr_connect(config);
  if (!session) {
    ADD_FAILURE() << "our connect failed: " << session.error().text();
    return {};
  }
  Broker& broker = *session->broker;
  auto found = broker.search_symbols("AAP");
  EXPECT_TRUE(found) << found.error().text();
  auto info = broker.instrument_info("AAPL");
  EXPECT_TRUE(info) << info.error().text();
  auto limit = broker.place_order("AAPL", "BUY", "LIMIT", 10, 123.45, std::nullopt, "DAY",
                                  std::nullopt, std::nullopt);
  EXPECT_TRUE(limit) << limit.error().text();
  auto market = broker.place_order("AAPL", "SELL", "MARKET", 5, std::nullopt, std::nullopt, "GTC",
                                   std::nullopt, std::nullopt);
  EXPECT_TRUE(market) << market.error().text();
  auto cancelled = broker.cancel_order(kAccount, std::to_string(kFirstOrderId));
  EXPECT_TRUE(cancelled) << cancelled.error().text();
  broker.disconnect();
  return {server.received(), server.handshakes()};
}

// The same requests with the same values, made by the package.
Json peer_plan(int port) {
  return Json{
      {"port", port},
      {"client_id", kClientId},
      {"account", kAccount},
      {"summary_group", "All"},
      {"summary_tags", std::string(ibkr::kSummaryTags)},
      {"model_code", ""},
      {"pattern", "AAP"},
      {"contract",
       {{"symbol", "AAPL"}, {"secType", "STK"}, {"exchange", "SMART"}, {"currency", "USD"}}},
      {"orders",
       Json::array({{{"action", "BUY"},
                     {"quantity", 10},
                     {"type", "LMT"},
                     {"limit", 123.45},
                     {"tif", "DAY"}},
                    {{"action", "SELL"}, {"quantity", 5}, {"type", "MKT"}, {"tif", "GTC"}}})},
      {"timeout_ms", 30000},
  };
}

class IbkrInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto node = find_node();
    if (!node) {
      setup_failure_ = new std::string(
          "node is not installed: the check against the independent TWS client needs Node.js "
          "(scripts/setup installs it)");
      return;
    }
    ours_ = new Recording(run_our_adapter());

    PeerSetup setup{*node, npm_cache_dir() / "node_modules",
                    tellaro::test_support::configured_path("TELLARO_PEER_SCRIPT")};
    auto version = installed_peer_version(setup.node_modules);
    if (version != std::optional<std::string>(kPeerVersion)) {
      setup_failure_ =
          new std::string(std::string(kPeerPackage) + " " + kPeerVersion + " is not installed in " +
                          setup.node_modules.string() + " (found " + version.value_or("nothing") +
                          "); scripts/setup installs it");
      return;
    }
    sim::TwsSim server(sim_options());
    script(server);
    PeerRun run = run_peer(setup, peer_plan(server.port()).dump(),
                           test_support::scaled(std::chrono::seconds(60)));
    peer_ = new Recording{server.received(), server.handshakes()};
    peer_run_ = new PeerRun(run);
    Json out = Json::parse(run.out, nullptr, false);
    if (out.is_discarded() || !out.contains("events")) {
      setup_failure_ =
          new std::string("the peer printed no events (exit " + std::to_string(run.exit_code) +
                          ")\nstdout: " + run.out + "\nstderr: " + run.err);
      return;
    }
    events_ = new Json(out["events"]);
  }

  void SetUp() override {
    if (setup_failure_) FAIL() << *setup_failure_;
  }

  // The argument lists of every event with this name, in arrival order.
  static std::vector<Json> events(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : *events_) {
      if (e["name"] == name) out.push_back(e["args"]);
    }
    return out;
  }

  // Never freed: the suite's results live until the process ends.
  static inline std::string* setup_failure_ = nullptr;
  static inline Recording* ours_ = nullptr;
  static inline Recording* peer_ = nullptr;
  static inline PeerRun* peer_run_ = nullptr;
  static inline Json* events_ = nullptr;
};

// The simulator's number text as the package reads it; the unset marker reads as none.
Json number(const std::string& text) {
  if (text == msg::kUnset) return nullptr;
  return std::stod(text);
}

// Every key of `expected` holds the same value in `actual`.
void expect_has(const Json& actual, const Json& expected, const std::string& where) {
  for (const auto& [key, value] : expected.items()) {
    if (value.is_null()) {
      EXPECT_TRUE(!actual.contains(key) || actual[key].is_null())
          << where << ": " << key << " is " << actual[key].dump() << ", expected none";
    } else if (value.is_object()) {
      expect_has(actual.value(key, Json::object()), value, where + "." + key);
    } else {
      EXPECT_EQ(actual.value(key, Json()), value) << where << ": " << key;
    }
  }
}

Json contract_fields(const msg::SimContract& c) {
  // The simulator's contract block: no expiry, strike 0, no right, its symbol as local symbol and
  // trading class.
  return Json{{"conId", c.con_id},
              {"symbol", c.symbol},
              {"secType", c.sec_type},
              {"lastTradeDateOrContractMonth", ""},
              {"strike", 0},
              {"right", nullptr},
              {"exchange", c.exchange},
              {"currency", c.currency},
              {"localSymbol", c.symbol},
              {"tradingClass", c.symbol}};
}

TEST_F(IbkrInterop, ThePeerRanToTheEndAndReportedNoDecodingProblem) {
  EXPECT_EQ(peer_run_->exit_code, 0)
      << "stderr: " << peer_run_->err << "\nevents: " << events_->dump(1);
  // Decoding problems reach the package's user as error events (a field left over, a message
  // cut short, an unknown message id); the only error event due is the cancel notice.
  const std::set<std::string> known = {"connected",     "server",          "disconnected",
                                       "nextValidId",   "managedAccounts", "position",
                                       "positionEnd",   "accountSummary",  "accountSummaryEnd",
                                       "openOrder",     "orderStatus",     "openOrderEnd",
                                       "symbolSamples", "contractDetails", "contractDetailsEnd",
                                       "pnl",           "error",           "info"};
  for (const auto& e : *events_) {
    EXPECT_TRUE(known.count(e["name"].get<std::string>())) << e.dump();
  }
  auto errors = events("error");
  ASSERT_EQ(errors.size(), 1u) << Json(errors).dump(1);
  EXPECT_EQ(errors[0][0]["message"], kCancelNotice);
  EXPECT_EQ(errors[0][1], 202);
  EXPECT_EQ(errors[0][2], kFirstOrderId);
  auto infos = events("info");
  ASSERT_EQ(infos.size(), 1u) << Json(infos).dump(1);
  EXPECT_EQ(infos[0], Json::array({kFarmNotice, 2104}));
}

TEST_F(IbkrInterop, ThePeerReadsTheSessionAndSnapshotAnswersAsMeant) {
  const Scenario& s = scenario();
  EXPECT_EQ(events("server"), std::vector<Json>{Json::array({176, "20261215 10:00:00 EST"})});
  EXPECT_EQ(events("nextValidId"), std::vector<Json>{Json::array({kFirstOrderId})});
  // Once after the start of the session, once for request 17.
  EXPECT_EQ(events("managedAccounts"), std::vector<Json>(2, Json::array({kAccounts})));

  auto positions = events("position");
  ASSERT_EQ(positions.size(), s.positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto& p = s.positions[i];
    const Json& got = positions[i];
    std::string where = "position " + std::to_string(i);
    EXPECT_EQ(got[0], p.account) << where;
    Json c = contract_fields(p.contract);
    c["multiplier"] = 0;  // the empty multiplier, read as a number
    expect_has(got[1], c, where);
    EXPECT_EQ(got[2], number(p.quantity)) << where;
    EXPECT_EQ(got[3], number(p.avg_cost)) << where;
  }
  EXPECT_EQ(events("positionEnd").size(), 1u);

  auto rows = events("accountSummary");
  ASSERT_EQ(rows.size(), s.summary.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = s.summary[i];
    EXPECT_EQ(rows[i], Json::array({9001, r.account, r.tag, r.value, r.currency})) << i;
  }
  EXPECT_EQ(events("accountSummaryEnd"), std::vector<Json>{Json::array({9001})});

  EXPECT_EQ(events("pnl"),
            std::vector<Json>{Json::array(
                {9002, number(s.pnl_daily), number(s.pnl_unrealized), number(s.pnl_realized)})});
}

TEST_F(IbkrInterop, ThePeerReadsOrdersAndTheirStatusesAsMeant) {
  const Scenario& s = scenario();
  // The answer to request 16, then the two placed orders, each an open order and its status.
  std::vector<OrderAnswer> sent = s.open_orders;
  for (const auto& [id, answer] : s.placed) sent.push_back(answer);

  auto orders = events("openOrder");
  ASSERT_EQ(orders.size(), sent.size());
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const msg::SimOpenOrder& o = sent[i].order;
    const Json& got = orders[i];
    std::string where = "open order " + std::to_string(o.order_id);
    EXPECT_EQ(got[0], o.order_id) << where;
    Json c = contract_fields(o.contract);
    c["multiplier"] = 0;
    expect_has(got[1], c, where + " contract");
    // The fields our adapter reads, then the last ones of the layout, which sit in place only
    // when every field before them was counted alike.
    expect_has(got[2],
               Json{{"orderId", o.order_id},
                    {"action", o.action},
                    {"totalQuantity", number(o.quantity)},
                    {"orderType", o.order_type},
                    {"lmtPrice", number(o.lmt_price)},
                    {"auxPrice", 0},
                    {"tif", o.tif},
                    {"account", o.account},
                    {"clientId", o.client_id},
                    {"permId", o.perm_id},
                    {"outsideRth", false},
                    {"parentId", 0},
                    {"deltaNeutralOrderType", "None"},
                    {"adjustedOrderType", "None"},
                    {"cashQty", nullptr},
                    {"duration", 0},
                    {"postToAts", 0},
                    {"autoCancelParent", false},
                    {"midOffsetAtHalf", nullptr}},
               where);
    expect_has(got[3], Json{{"status", o.status}, {"warningText", ""}}, where + " state");
  }

  // Each status of request 16 and of the placed orders, then the cancel's.
  std::vector<msg::SimOrderStatus> statuses;
  for (const auto& a : sent) statuses.push_back(a.status);
  msg::SimOrderStatus cancelled = s.placed.at(kFirstOrderId).status;
  cancelled.status = "Cancelled";
  statuses.push_back(cancelled);
  auto got = events("orderStatus");
  ASSERT_EQ(got.size(), statuses.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& st = statuses[i];
    // Then parent id, last fill price, why held and market cap price as the simulator writes
    // them.
    EXPECT_EQ(got[i],
              Json::array({st.order_id, st.status, number(st.filled), number(st.remaining),
                           number(st.avg_fill_price), st.perm_id, 0, 0, st.client_id, "", 0}))
        << i;
  }
  EXPECT_EQ(events("openOrderEnd").size(), 1u);
}

TEST_F(IbkrInterop, ThePeerReadsSymbolsAndContractDetailsAsMeant) {
  const Scenario& s = scenario();
  auto samples = events("symbolSamples");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0][0], 9003);
  const Json& list = samples[0][1];
  ASSERT_EQ(list.size(), s.symbols.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& c = s.symbols[i];
    EXPECT_EQ(list[i]["contract"], (Json{{"conId", c.con_id},
                                         {"symbol", c.symbol},
                                         {"secType", c.sec_type},
                                         {"primaryExch", c.primary_exchange},
                                         {"currency", c.currency},
                                         {"description", c.description},
                                         {"issuerId", ""}}))
        << i;
    EXPECT_EQ(list[i]["derivativeSecTypes"], Json::array({"OPT", "WAR"})) << i;
  }

  auto details = events("contractDetails");
  ASSERT_EQ(details.size(), s.details.size());
  for (std::size_t i = 0; i < details.size(); ++i) {
    const auto& d = s.details[i];
    std::string where = "contract details " + std::to_string(i);
    EXPECT_EQ(details[i][0], 9004) << where;
    Json c = contract_fields(d.contract);
    c["primaryExch"] = d.contract.primary_exchange;
    c["multiplier"] = 0;
    c["lastTradeDateOrContractMonth"] = nullptr;  // the package keeps an empty expiry unset
    expect_has(details[i][1]["contract"], c, where);
    // The fields our adapter reads, then the last one of the layout.
    expect_has(details[i][1],
               Json{{"marketName", "NMS"},
                    {"minTick", number(d.min_tick)},
                    {"orderTypes", "LMT,MKT"},
                    {"validExchanges", "SMART,NASDAQ"},
                    {"longName", d.long_name},
                    {"timeZoneId", "US/Eastern"},
                    {"tradingHours", d.trading_hours},
                    {"liquidHours", d.trading_hours},
                    {"suggestedSizeIncrement", 100}},
               where);
  }
  EXPECT_EQ(events("contractDetailsEnd"), std::vector<Json>{Json::array({9004})});
}

TEST_F(IbkrInterop, OurHandshakeMatchesThePeers) {
  ASSERT_EQ(ours_->handshakes.size(), 1u);
  ASSERT_EQ(peer_->handshakes.size(), 1u);
  for (const auto& d : handshake_differences(ours_->handshakes[0], peer_->handshakes[0])) {
    ADD_FAILURE() << d;
  }
}

TEST_F(IbkrInterop, OurRequestsMatchThePeersFieldByField) {
  for (const auto& d : request_differences(ours_->requests, peer_->requests)) ADD_FAILURE() << d;
}

}  // namespace
}  // namespace tellaro::interop
