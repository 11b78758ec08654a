// Checks the simulator with plain Beast clients: routes and their defaults, the request record,
// gzip, redirects, resets and the push connector.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/zlib/inflate_stream.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "dxtrade_sim.hpp"
#include "scenario.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using tellaro::sim::ClientFrame;
using tellaro::sim::DxtradeSim;
using tellaro::sim::Reply;
using tellaro::sim::WsStep;

// The limit given to each wait_for call. The simulator records on its own thread, so a test has to
// wait for an entry before it reads it.
constexpr auto kWait = 5000ms;

// A blocking client that writes requests byte for byte and reads replies undecoded.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : stream_(io_) {
    stream_.expires_after(10s);
    stream_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  }

  // Sends one request and blocks for its reply on the kept-alive connection; an I/O or parse error
  // throws. The body comes back as sent, so a gzip reply is still compressed.
  http::response<http::string_body> exchange(const std::string& request) {
    stream_.expires_after(10s);
    asio::write(stream_, asio::buffer(request));
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit for a reply body to 16 MiB; the limit is set on a parser, which
    // is why a plain message is not read here.
    parser.body_limit(1 << 24);
    http::read(stream_, buffer_, parser);
    return parser.release();
  }

  // The error that ends the next read: the connection went away.
  beast::error_code read_failure(const std::string& request) {
    beast::error_code ec;
    asio::write(stream_, asio::buffer(request), ec);
    http::response<http::string_body> res;
    // This overwrites the error of the write, so a write that fails on a dead connection still
    // leads to the read's own verdict. The result is no error if a reply did arrive.
    http::read(stream_, buffer_, res, ec);
    return ec;
  }

 private:
  // Declared before the stream, which is built on it and must be destroyed first.
  asio::io_context io_;
  beast::tcp_stream stream_;
  // Kept between calls: a read may take in bytes beyond one reply, and they belong to the next.
  beast::flat_buffer buffer_;
};

// Puts Host first, then the extra headers, then Content-Length, an order the record test compares
// exactly. Each extra header must bring its own CRLF. Content-Length is left out for a request
// without a body unless it is a POST, so a bare GET or PUT announces none.
std::string request_text(const std::string& method, const std::string& target,
                         const std::string& extra_headers = "", const std::string& body = "") {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
  if (!body.empty() || method == "POST")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// A blocking WebSocket client of the push route. The constructor connects and upgrades, and throws
// when the upgrade is refused. Frames are handled only inside a read, so pings are noted and
// answered while some read call is running, not in between.
class PushClient {
 public:
  explicit PushClient(std::uint16_t port) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    websocket::stream_base::timeout limits{10s, 10s, false};
    ws_.set_option(limits);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::ping) pings.emplace_back(payload);
    });
    // The id 0 says that this client has not been given a tracking id yet; the simulator's first
    // frame brings one.
    ws_.handshake("127.0.0.1",
                  "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Transport=websocket");
  }

  // Returns one whole message, however many fragments it came in, and throws once the connection
  // is closed or broken.
  std::string read_text() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // Discards messages until a read fails and returns that error: `closed` after a proper Close
  // handshake, a socket error otherwise. It would block on a connection that stays open and
  // silent.
  beast::error_code read_failure() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) ws_.read(buffer, ec);
    return ec;
  }

  void send(const std::string& text) { ws_.write(asio::buffer(text)); }

  // Every text frame up to and including the first that holds `needle` (at most `limit`).
  std::string read_through(const std::string& needle, int limit = 12) {
    std::string seen;
    for (int i = 0; i < limit; ++i) {
      const std::string text = read_text();
      seen += text + "\n";
      if (text.find(needle) != std::string::npos) break;
    }
    return seen;
  }

  // The tracking id of the connection's first frame, "len|<id>|<time>|X|"; read it first.
  std::string read_tracking_id() {
    const std::string frame = read_text();
    // For "36|ab-1|17|X|" the first bar is at 2, so the id starts at 3 and ends before the bar at
    // 7.
    const auto start = frame.find('|') + 1;
    return frame.substr(start, frame.find('|', start) - start);
  }

  // Ping payloads in order of arrival, added by the control callback during reads.
  std::vector<std::string> pings;

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
};

std::string gunzip(const std::string& data) {
  // Member header of 10 bytes (no optional fields), raw deflate, 8-byte trailer.
  EXPECT_GE(data.size(), 18u);
  EXPECT_EQ(data.substr(0, 3), std::string("\x1f\x8b\x08", 3));
  beast::zlib::inflate_stream inflate;
  // Room for 64 KiB of output, which bounds what a test can unpack here.
  std::string out(1 << 16, '\0');
  beast::zlib::z_params params;
  params.next_in = data.data() + 10;
  // 18 is the 10-byte header plus the 8-byte trailer; the trailer's checksum and size are not
  // verified.
  params.avail_in = data.size() - 18;
  params.next_out = out.data();
  params.avail_out = out.size();
  beast::error_code ec;
  inflate.write(params, beast::zlib::Flush::sync, ec);
  // end_of_stream is the normal finish, reported once the last deflate block has been read.
  EXPECT_TRUE(!ec || ec == beast::zlib::error::end_of_stream) << ec.message();
  out.resize(params.total_out);
  return out;
}

// Starts a simulator on its own port for each test. GoogleTest builds a new fixture every time, so
// routes, scripts and records do not carry over.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { port_ = sim_.start(); }
  DxtradeSim sim_;
  std::uint16_t port_ = 0;
};

TEST_F(SimTest, RecordsRequestsExactlyAsSent) {
  RawClient client(port_);
  // Lower-case name, empty value and repeated Cookie are there on purpose: a record that
  // normalised or merged headers would fail the comparison below.
  const std::string head_extra =
      "Accept: */*\r\nx-csrf-token: tok\r\nX-Empty:\r\nCookie: a=1\r\nCookie: b=2\r\n";
  auto first =
      client.exchange(request_text("POST", "/api/orders/historyToOrders?from=-5&to=9", head_extra));
  EXPECT_EQ(first.result_int(), 200);
  client.exchange(request_text("POST", "/api/orders/single", "", R"({"a":1})"));
  client.exchange(request_text("GET", "/api/users/settings"));

  // The count must be reached before requests() is copied, or the indexing below could run past
  // its end.
  ASSERT_TRUE(sim_.wait_for_requests(3, kWait));
  const auto requests = sim_.requests();
  const auto& history = requests[0];
  EXPECT_EQ(history.method, "POST");
  EXPECT_EQ(history.target, "/api/orders/historyToOrders?from=-5&to=9");
  EXPECT_EQ(history.path, "/api/orders/historyToOrders");
  EXPECT_EQ(history.query("from"), "-5");
  // Host and Content-Length come from request_text; the POST has no body, so its length is sent as
  // 0.
  const std::vector<tellaro::sim::Header> expected{
      {"Host", "127.0.0.1"}, {"Accept", "*/*"}, {"x-csrf-token", "tok"}, {"X-Empty", ""},
      {"Cookie", "a=1"},     {"Cookie", "b=2"}, {"Content-Length", "0"}};
  EXPECT_EQ(history.headers, expected);
  // Lookup ignores case, while the list above keeps the name as it was sent.
  EXPECT_EQ(history.header("X-CSRF-TOKEN"), "tok");
  EXPECT_EQ(history.raw_head.find("POST /api/orders/historyToOrders?from=-5&to=9 HTTP/1.1\r\n"),
            0u);
  EXPECT_TRUE(history.content_length_sent);
  EXPECT_EQ(history.body, "");

  EXPECT_EQ(requests[1].body, R"({"a":1})");
  // The GET went out without a Content-Length, which the record keeps distinct from a length of 0.
  EXPECT_FALSE(requests[2].content_length_sent);
  // One kept-alive connection carried all three.
  EXPECT_EQ(requests[0].connection, requests[2].connection);
}

TEST_F(SimTest, BuiltInPlatformAnswersEveryRoute) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    // An empty string is found in every body, so such rows check the status alone.
    const char* body_part;
  };
  // The rows run in order against one simulator and some build on earlier ones: the accept row
  // names SL-1, which the issue row before it was given, while the decline row names SL-9 and is
  // answered with FAILED.
  const Case cases[] = {
      {"GET", "/", 200, "<meta name=\"csrf\" content=\"c3f1a9e0-sim-csrf-token\">"},
      {"POST", "/api/auth/login", 200, R"("successful":true)"},
      {"POST", "/api/accounts/switch?accountId=SIM-1002", 200, ""},
      {"POST", "/api/accounts/switch?accountId=NOPE", 400, "NOPE"},
      {"GET", "/api/users/settings", 200, "DEFAULT_ORDER_ROUTE_SIM-1001 STOCK"},
      {"PUT", "/api/users/settings", 200, ""},
      {"POST", "/api/prospectiveMetrics/orders/single", 200, "resultingBP"},
      {"POST", "/api/orders/single", 200, "orderId"},
      {"DELETE", "/api/orders/cancel?accountId=SIM-1001&orderChainId=50001", 200, ""},
      {"POST", "/api/positions/close", 200, ""},
      {"GET",
       "/api/suggest/multiasset?text=AAP&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE",
       200, R"("name":"AAPL")"},
      {"GET", "/api/instruments/info?symbol=GME&timezoneOffset=-300&withExDividends=true", 200,
       R"("EASY_TO_BORROW":"false")"},
      {"GET", "/api/instruments/info?symbol=ZZZZ", 404, "Unknown instrument"},
      {"PUT", "/api/instruments/subscribeInstrumentSymbols", 200, ""},
      {"PUT", "/api/marketdata", 200, ""},
      {"PUT", "/api/marketdepth", 200, ""},
      {"PUT", "/api/timeandsale", 200, ""},
      {"POST", "/api/orders/historyToOrders?from=0&to=1", 200, ""},
      {"POST", "/api/shortlocate/issue?accountId=SIM-1001&symbol=XYZ&quantity=100", 200, "SL-1"},
      {"POST", "/api/shortlocate/accept?accountId=SIM-1001&shortLocateOrderId=SL-1", 200, "OK"},
      {"POST", "/api/shortlocate/decline?accountId=SIM-1001&locateId=SL-9", 200, "FAILED"},
      {"GET", "/api/nowhere", 404, "No route"},
  };
  RawClient client(port_);
  for (const auto& c : cases) {
    const auto res = client.exchange(request_text(c.method, c.target));
    EXPECT_EQ(res.result_int(), c.status) << c.method << " " << c.target;
    EXPECT_NE(res.body().find(c.body_part), std::string::npos) << c.target << ": " << res.body();
  }
  // The switch to NOPE came after the one to SIM-1002, so this also shows that a refused switch
  // leaves the account alone.
  EXPECT_EQ(sim_.current_account(), "SIM-1002");
}

TEST_F(SimTest, ScriptedRoutesGzipAndRedirect) {
  Reply login = Reply::json({{"loginInfoTO", {{"successful", false}}}}, 401);
  login.set_cookies = {"S=1; Path=/", "T=2"};
  sim_.route_once("POST", "/api/auth/login", login);
  // A long run of one letter packs well, so the size check further down can tell a compressed body
  // from a plain one of 3003 bytes.
  Reply zipped = Reply::text(std::string(3000, 'z') + "end");
  zipped.gzip = true;
  sim_.route("GET", "/zipped", zipped);
  sim_.route("GET", "/old", Reply::redirect("/zipped"));
  // Matches any method, but only this exact query: the same path with MSFT still reaches the
  // built-in answer at the end of the test.
  sim_.route("*", "/api/instruments/info?symbol=AAPL", Reply::text("aapl only"));

  RawClient client(port_);
  auto refused = client.exchange(request_text("POST", "/api/auth/login"));
  EXPECT_EQ(refused.result_int(), 401);
  std::vector<std::string> cookies;
  // Indexing by field would give only the first Set-Cookie; the range gives each of them in order.
  for (auto [it, end] = refused.equal_range(http::field::set_cookie); it != end; ++it) {
    cookies.emplace_back(it->value());
  }
  EXPECT_EQ(cookies, (std::vector<std::string>{"S=1; Path=/", "T=2"}));
  // The one-shot reply is used up; the built-in login answers next.
  EXPECT_EQ(client.exchange(request_text("POST", "/api/auth/login")).result_int(), 200);

  auto moved = client.exchange(request_text("GET", "/old"));
  EXPECT_EQ(moved.result_int(), 302);
  EXPECT_EQ(moved[http::field::location], "/zipped");
  auto packed = client.exchange(request_text("GET", "/zipped"));
  EXPECT_EQ(packed[http::field::content_encoding], "gzip");
  EXPECT_LT(packed.body().size(), 3003u);
  EXPECT_EQ(gunzip(packed.body()), std::string(3000, 'z') + "end");

  EXPECT_EQ(client.exchange(request_text("GET", "/api/instruments/info?symbol=AAPL")).body(),
            "aapl only");
  EXPECT_EQ(client.exchange(request_text("GET", "/api/instruments/info?symbol=MSFT")).result_int(),
            200);
}

TEST_F(SimTest, ResetDropsTheConnection) {
  sim_.route("GET", "/api/users/settings", Reply::tcp_reset());
  RawClient client(port_);
  const auto ec = client.read_failure(request_text("GET", "/api/users/settings"));
  // The client may see the reset itself or just an ended stream; either proves that no reply came.
  EXPECT_TRUE(ec == asio::error::connection_reset || ec == http::error::end_of_stream)
      << ec.message();
}

TEST_F(SimTest, DefaultConnectorSendsTrackingIdThenInitialState) {
  PushClient client(port_);
  const std::string handshake = client.read_text();
  // The client can read the frame before the test thread sees the connection on record, and
  // tracking_id(0) needs that record.
  ASSERT_TRUE(sim_.wait_for_connectors(1, kWait));
  const std::string tracking = sim_.tracking_id(0);
  EXPECT_EQ(tracking.size(), 36u);
  // The id with its bars must start at the very first bar, which makes it the second field of the
  // frame.
  EXPECT_EQ(handshake.find('|' + tracking + '|'), handshake.find('|'));
  const std::string accounts = client.read_text();
  EXPECT_NE(accounts.find(R"({"type":"ACCOUNTS","accountId":"SIM-1001","body":)"),
            std::string::npos);
  // The prefix counts the envelope that follows it.
  const auto bar = accounts.find('|');
  const auto length = std::stoul(accounts.substr(0, bar));
  // With "7|{\"a\":1}|" the bar is at 1 and the length is 7, so index 9 must hold the closing bar.
  EXPECT_EQ(accounts[bar + 1 + length], '|');

  const auto upgrade = sim_.wait_for_request("/client/connector", kWait);
  ASSERT_TRUE(upgrade);
  EXPECT_TRUE(upgrade->websocket);
  EXPECT_EQ(upgrade->query("X-Atmosphere-tracking-id"), "0");

  // A request that triggers a push: the order history arrives on the open connection.
  RawClient http_client(port_);
  // No tracking id is sent along, so the pushed history goes to every open connection, here the
  // only one.
  http_client.exchange(request_text("POST", "/api/orders/historyToOrders?from=0&to=1741012200000"));
  std::string frame;
  // Frames of the initial state may still be queued ahead of the history, so up to six are read
  // before the check.
  for (int i = 0; i < 6 && frame.find("\"orderId\":49001") == std::string::npos; ++i) {
    frame = client.read_text();
  }
  EXPECT_NE(frame.find(R"({"type":"ORDERS","accountId":"SIM-1001")"), std::string::npos) << frame;
}

TEST_F(SimTest, ScriptedPushFramesPingsAndClose) {
  // The first client runs the first script, the second client the other. The reset waits 10 ms
  // because an RST can discard bytes the peer has not read, and the upgrade's reply must get
  // through first.
  sim_.set_connector_scripts({
      {WsStep::text("7|{\"a\":1}"), WsStep::ping("are-you-there"), WsStep::text("second", 20ms)},
      {WsStep::reset(10ms)},
  });
  PushClient client(port_);
  EXPECT_EQ(client.read_text(), "7|{\"a\":1}");
  client.send("client says hi");
  // Reading "second" takes the client past the ping sent before it, and that is when Beast answers
  // with the pong awaited below.
  EXPECT_EQ(client.read_text(), "second");
  EXPECT_EQ(client.pings, std::vector<std::string>{"are-you-there"});
  const auto pong = sim_.wait_for_client_frame(ClientFrame::Kind::pong, kWait);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, "are-you-there");
  const auto text = sim_.wait_for_client_frame(ClientFrame::Kind::text, kWait);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->payload, "client says hi");

  // Sent outside the script, to the connection that is still open after its last step.
  sim_.push({WsStep::close()});
  EXPECT_EQ(client.read_failure(), websocket::error::closed);
  // Beast's client answers a Close without a code with code 1000.
  const auto close = sim_.wait_for_client_frame(ClientFrame::Kind::close, kWait);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->close_code, 1000);
  EXPECT_TRUE(sim_.wait_for_connector_end(0, kWait));

  // This is connection 1, so it runs the script that only resets; as with HTTP, the end may show
  // up as a reset or as an end of stream.
  PushClient second(port_);
  const auto ec = second.read_failure();
  EXPECT_TRUE(ec == asio::error::connection_reset || ec == asio::error::eof) << ec.message();
  EXPECT_TRUE(sim_.wait_for_connector_end(1, kWait));
}

TEST_F(SimTest, TrickledTextUsesTheShortestLengthForm) {
  // Beast refuses a length not in its shortest form, so each side of each form is checked.
  const std::size_t sizes[] = {0, 125, 126, 127, 65535, 65536, 70000};
  std::vector<WsStep> script;
  for (std::size_t size : sizes) {
    // All frames go into one script on one connection, so a wrong head would also throw off every
    // frame after it. At 4096 bytes a piece, 70000 bytes take 18 pieces.
    for (WsStep& step : tellaro::sim::trickled_text(std::string(size, 't'), 0ms, 4096)) {
      script.push_back(std::move(step));
    }
  }
  sim_.set_connector_script(script);
  PushClient client(port_);
  for (std::size_t size : sizes) EXPECT_EQ(client.read_text(), std::string(size, 't')) << size;
}

TEST_F(SimTest, ConnectorRouteCanRefuseTheUpgrade) {
  sim_.route("GET", "/client/connector", Reply::text("no session", 403));
  EXPECT_THROW(PushClient client(port_), beast::system_error);
  // A refused upgrade leaves a request but no connector, so scripts are still dealt out from index
  // 0 afterwards.
  EXPECT_EQ(sim_.connector_count(), 0u);
}

// Covers the scenario keys for raw bytes. 81 02 is the head of a final text frame of length 2, and
// 68 69 is its "hi". 81 03 announces three bytes, which fill_bytes supplies as "xxx". The third
// step spreads "ab" and three fill bytes over pieces of 2, and the client still reads one message.
TEST(SimScenario, RawBytesAndPaddedBodies) {
  DxtradeSim sim;
  tellaro::sim::load_scenario(
      sim, {{"connector",
             {{{"raw_hex", "81 02 68 69"}},
              {{"raw_hex", "8103"}, {"fill_bytes", 3}},
              {{"text", "ab"}, {"fill_bytes", 3}, {"piece_bytes", 2}, {"piece_ms", 1}}}},
            {"routes", {{{"path", "/api/padded"}, {"json", {{"a", 1}}}, {"pad_to", 12}}}}});
  const auto port = sim.start();
  PushClient client(port);
  EXPECT_EQ(client.read_text(), "hi");  // a frame written byte for byte
  EXPECT_EQ(client.read_text(), "xxx");
  EXPECT_EQ(client.read_text(), "abxxx");
  RawClient http_client(port);
  // The JSON is 7 characters long, so pad_to 12 adds five spaces after it.
  EXPECT_EQ(http_client.exchange(request_text("GET", "/api/padded")).body(), "{\"a\":1}     ");
  // Half a byte and non-hex letters must both be refused when the scenario is loaded, before any
  // connection is made.
  for (const char* hex : {"8", "zz"}) {
    EXPECT_THROW(tellaro::sim::load_scenario(sim, {{"connector", {{{"raw_hex", hex}}}}}),
                 std::runtime_error)
        << hex;
  }
}

TEST_F(SimTest, RepliesPushOnlyOnTheChannelThatAsked) {
  PushClient bystander(port_);
  PushClient asker(port_);
  // Only takes the handshake frame off the stream; the bystander's id is never used.
  bystander.read_tracking_id();
  const std::string asking = "X-Atmosphere-tracking-id: " + asker.read_tracking_id() + "\r\n";
  RawClient http_client(port_);
  http_client.exchange(
      request_text("POST", "/api/orders/historyToOrders?from=0&to=1741012200000", asking));
  http_client.exchange(request_text(
      "POST", "/api/shortlocate/issue?accountId=SIM-1001&symbol=XYZ&quantity=250", asking));
  // Milliseconds since the epoch, taken after the reply, to be compared with the quote's
  // expirationTime.
  const std::int64_t asked_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  const std::string answered = asker.read_through("SHORT_LOCATE_UPDATE");
  EXPECT_NE(answered.find("\"orderId\":49001"), std::string::npos) << answered;
  // The quote is for what was asked, and it expires after the request.
  const auto quote = answered.find("SHORT_LOCATE_UPDATE");
  ASSERT_NE(quote, std::string::npos) << answered;
  // Searching from the quote onwards keeps an earlier frame from satisfying the check.
  EXPECT_NE(answered.find(R"("symbol":"XYZ","requestedQuantity":250)", quote), std::string::npos)
      << answered;
  const auto expiry = answered.find("\"expirationTime\":", quote);
  ASSERT_NE(expiry, std::string::npos) << answered;
  // 17 is the length of "expirationTime": with its quotes and colon, so stoll starts at the first
  // digit and stops after the last.
  EXPECT_GT(std::stoll(answered.substr(expiry + 17)), asked_at) << answered;

  // Both answers were queued before this, so they would come before it.
  sim_.push({WsStep::text("after the answers")});
  // The marker goes to every connection, which gives the bystander's read a definite end: whatever
  // is missing before it was not sent there.
  const std::string other = bystander.read_through("after the answers");
  EXPECT_EQ(other.find("\"orderId\":49001"), std::string::npos) << other;
  EXPECT_EQ(other.find("SHORT_LOCATE_UPDATE"), std::string::npos) << other;
}

TEST_F(SimTest, DemoScenarioSwitchesAccountsForReal) {
  // The directory is a string literal supplied by the build, joined to the file name at compile
  // time.
  auto scenario = tellaro::sim::read_scenario_file(DXTRADE_SIM_SCENARIOS "/demo.json");
  // Its pings keep a real run's reads short; here they would only queue the pushes behind them.
  const auto drop_pings = [](nlohmann::ordered_json& steps) {
    for (auto it = steps.begin(); it != steps.end();) {
      // erase returns the element that moved into the gap, so the iterator advances only when a
      // step is kept.
      it = it->contains("ping") ? steps.erase(it) : it + 1;
    }
  };
  drop_pings(scenario["connector"]);
  for (auto& [account, steps] : scenario["account_connectors"].items()) drop_pings(steps);
  DxtradeSim demo;
  tellaro::sim::load_scenario(demo, scenario);
  const auto port = demo.start();
  PushClient before(port);
  EXPECT_NE(before.read_through("\"ACCOUNTS\"").find(R"("currentAccount":{"id":"DEMO-7001")"),
            std::string::npos);

  // The login's accounts are the scenario's: a switch elsewhere is refused; to one of them it
  // takes, on the open channel and on the next one.
  RawClient http_client(port);
  const auto switch_to = [&](const std::string& account) {
    return http_client.exchange(request_text("POST", "/api/accounts/switch?accountId=" + account))
        .result_int();
  };
  EXPECT_EQ(switch_to("DEMO-9999"), 400);
  EXPECT_EQ(switch_to("DEMO-7002"), 200);
  // The connection opened before the switch learns of it through this push, without reconnecting.
  const std::string switched = before.read_through("ACCOUNT_SWITCHED");
  EXPECT_NE(switched.find(R"("currentAccount":{"id":"DEMO-7002")"), std::string::npos) << switched;
  PushClient after(port);
  const std::string asking = "X-Atmosphere-tracking-id: " + after.read_tracking_id() + "\r\n";
  // The handshake frame was consumed for its id, so this is the first frame of state, and it must
  // already name the new account.
  EXPECT_NE(after.read_text().find(R"("currentAccount":{"id":"DEMO-7002")"), std::string::npos);

  // Its history is the current account's, of the range: 1-2 March 2025, New York time.
  http_client.exchange(request_text(
      "POST", "/api/orders/historyToOrders?from=1740805200000&to=1740977999999", asking));
  // The needle ends inside the first order, so an ORDERS frame with an empty list does not stop
  // the read.
  const std::string history =
      after.read_through("\"type\":\"ORDERS\",\"accountId\":\"DEMO-7002\",\"body\":[{\"account\"");
  EXPECT_NE(history.find("\"orderId\":80101"), std::string::npos) << history;
  EXPECT_NE(history.find("\"orderId\":80102"), std::string::npos) << history;
  // The open-ended prefix rules out every id that begins with 8000, while 80101 and 80102 do not
  // match it.
  EXPECT_EQ(history.find("\"orderId\":8000"), std::string::npos) << history;

  // A login starts on the login's first account again.
  http_client.exchange(request_text("POST", "/api/auth/login", "", "{}"));
  PushClient next(port);
  next.read_tracking_id();
  EXPECT_NE(next.read_text().find(R"("currentAccount":{"id":"DEMO-7001")"), std::string::npos);

  // A misspelt key must make loading fail; if it were ignored, a scenario could quietly answer
  // with a default status.
  EXPECT_THROW(tellaro::sim::load_scenario(demo, {{"routes", {{{"path", "/x"}, {"stauts", 1}}}}}),
               std::runtime_error);
}

}  // namespace
