/*
 * Runs the WebSocket client over TLS against servers on loopback, each with a certificate made for
 * the test. A server script runs per connection: TLS handshake, Beast's answer to the upgrade,
 * then messages or raw frames written straight into the TLS stream. Gates fix the order between
 * script and client, so that a silence or a vanished peer is certain before the client reads. The
 * tests cover read limits and deadlines, data left behind by a gone peer, refused certificates and
 * the limit on connecting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <thread>

#include "net/websocket.hpp"
#include "net/ws_handshake.hpp"
#include "net_test_cert.hpp"
#include "net_ws_test_server.hpp"
#include "time_scale.hpp"

namespace tellaro::net {
namespace {

using namespace std::chrono_literals;
namespace ssl = boost::asio::ssl;
using testing::Gate;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::tcp;

// A certificate for "localhost" only, a file that trusts it and a server context that uses it.
struct LocalhostTls {
  // Members are initialised in the order of their declaration, so cert has to stay first: ca_file
  // is written from its PEM text, and the body loads the same certificate and its key into the
  // context.
  LocalhostTls()
      : cert(testing::make_test_cert("localhost")),
        ca_file(cert.cert_pem),
        context(ssl::context::tls_server) {
    context.use_certificate_chain(boost::asio::buffer(cert.cert_pem));
    context.use_private_key(boost::asio::buffer(cert.key_pem), ssl::context::pem);
  }
  testing::TestCert cert;
  testing::TempFile ca_file;
  ssl::context context;
};

WsRequest upgrade_request(const std::string& authority, const std::string& path = "/") {
  return {"wss://" + authority + path,
          {{"Host", authority},
           {"Connection", "Upgrade"},
           {"Upgrade", "websocket"},
           {"Sec-WebSocket-Version", "13"},
           {"Sec-WebSocket-Key", generate_websocket_key()}}};
}

// A wss:// echo server.
class TlsEchoServer {
 public:
  TlsEchoServer() : server_([this](tcp::socket& socket) { serve(socket); }) {}

  WsRequest request(const std::string& host) const {
    return upgrade_request(host + ":" + std::to_string(server_.port()), "/secure");
  }
  const std::string& ca_file() const { return tls_.ca_file.path(); }
  // A client that trusts the server's certificate.
  Result<WebSocket, WsError> connect_trusting() const {
    WsOptions options;
    options.ca_file = ca_file();
    return WebSocket::connect(request("localhost"), options);
  }
  Gate& first_message() { return first_message_; }

 private:
  // Sends "secure" once the gate opens, echoes one message, sends the slow frame, then reads until
  // the connection ends. The calls without an error code throw, so a failed handshake or an early
  // Close leaves the script at that point.
  void serve(tcp::socket& socket) {
    ssl::stream<tcp::socket&> tls(socket, tls_.context);
    tls.handshake(ssl::stream_base::server);
    // The stream only refers to tls, so the script can also write its own bytes into the same TLS
    // session beneath Beast's framing.
    testing::websocket::stream<ssl::stream<tcp::socket&>&> ws(tls);
    ws.accept();
    first_message_.wait();
    ws.text(true);
    ws.write(boost::asio::buffer(std::string("secure")));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    // By default Beast splits a message larger than its write buffer, so a 40000-byte echo goes
    // out as several frames that the client has to join.
    ws.write(buffer.data());
    // A frame in twenty TLS records, 30 ms apart.
    const std::string slow = testing::server_frame(testing::kFin | 0x1, std::string(70000, 's'));
    // The payload of 70000 bytes has a 10-byte header, which makes 20 pieces of 3500 and a last
    // one of 10. With a pause after each, the frame takes at least 600 ms to arrive.
    for (std::size_t at = 0; at < slow.size(); at += 3500) {
      boost::asio::write(tls, boost::asio::buffer(std::string_view(slow).substr(at, 3500)));
      std::this_thread::sleep_for(30ms);
    }
    // Keeps reading so that Beast can answer the client's Close; that Close, or a lost connection,
    // sets ec and ends the loop.
    boost::system::error_code ec;
    while (!ec) ws.read(buffer, ec);
  }

  // The script uses tls_ and first_message_, so server_ is declared after them: it is constructed
  // last and destroyed first.
  LocalhostTls tls_;
  Gate first_message_;
  LoopbackServer server_;
};

TEST(WebSocketTlsTest, VerifiedConnectionReadsWithTimeOuts) {
  TlsEchoServer server;
  auto connected = server.connect_trusting();
  ASSERT_TRUE(connected.ok()) << connected.error().text;
  WebSocket ws = std::move(connected).value();

  ASSERT_TRUE(ws.set_read_timeout(50ms).ok());
  auto timed_out = ws.read();
  ASSERT_FALSE(timed_out.ok());
  EXPECT_TRUE(timed_out.error().timed_out()) << timed_out.error().text;
  // Opened only after the time-out has been seen, so the 50 ms read cannot meet data. The reads
  // below then show that a timed-out read leaves the connection usable.
  server.first_message().open();

  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  auto first = ws.read();
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_EQ(first.value().payload, "secure");
  // A TLS record holds at most 16384 bytes of plaintext, so this message needs at least three in
  // each direction.
  ASSERT_TRUE(ws.send_text(std::string(40000, 'e')).ok());
  auto echoed = ws.read();
  ASSERT_TRUE(echoed.ok()) << echoed.error().text;
  EXPECT_EQ(echoed.value().payload, std::string(40000, 'e'));
  // The read limit is one on silence, inside TLS too: the frame takes longer, its gaps do not.
  ASSERT_TRUE(ws.set_read_timeout(250ms).ok());
  auto slow = ws.read();
  ASSERT_TRUE(slow.ok()) << slow.error().text;
  EXPECT_EQ(slow.value().payload, std::string(70000, 's'));
  EXPECT_TRUE(ws.close().ok());
}

TEST(WebSocketTlsTest, ReadWithADeadlineKeepsToTheSilenceLimit) {
  // The peer stays silent: a far deadline leaves the read limit in force, a near one ends a
  // read under a long limit, and the connection stays usable after both.
  TlsEchoServer server;
  auto connected = server.connect_trusting();
  ASSERT_TRUE(connected.ok()) << connected.error().text;
  WebSocket ws = std::move(connected).value();
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    std::chrono::milliseconds deadline;
  };
  // In both cases the nearer bound is 200 ms and the farther one 10 s, so the same time checks
  // serve for both.
  for (const Case& c : {Case{"read limit first", 200ms, 10s}, Case{"deadline first", 10s, 200ms}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ws.set_read_timeout(c.limit).ok());
    // Taken before the read and also used as the base of the deadline, so neither bound can expire
    // before took reaches 200 ms.
    const auto start = std::chrono::steady_clock::now();
    auto timed_out = ws.read(start + c.deadline);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(timed_out.ok());
    EXPECT_TRUE(timed_out.error().timed_out()) << timed_out.error().text;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, test_support::at_most(200ms, 1500ms));  // not the other one's 10 s
  }
  server.first_message().open();
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  auto first = ws.read(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_EQ(first.value().payload, "secure");
  // The server is still waiting for the message it would echo. Beast answers the Close inside that
  // read, which then throws and ends the script.
  EXPECT_TRUE(ws.close().ok());
}

TEST(WebSocketTlsTest, AWriteToAGonePeerDoesNotHideWhatItSentFirst) {
  // As on the plain path: the pongs fail once the server has gone, and the records it sent
  // before going are still read through to its Close.
  LocalhostTls local;
  // With the FIN bit, opcode 9 makes the first byte 0x89, a complete ping; each of the two takes 3
  // bytes.
  const std::string pings = testing::server_frame(testing::kFin | 0x9, "1") +
                            testing::server_frame(testing::kFin | 0x9, "2");
  // A Close carries its code in network byte order: 0x03E8 is 1000, normal closure.
  const std::string close_1000 = testing::server_frame(testing::kFin | 0x8, "\x03\xe8");
  // The short text fits into one TLS record with the pings and the Close. The long one brings the
  // total to 40014 bytes, so the Close arrives in a later record than the pings.
  for (const std::string& text : {std::string("t"), std::string(40000, 'b')}) {
    SCOPED_TRACE(text.size());
    Gate gone;
    LoopbackServer server([&](tcp::socket& socket) {
      ssl::stream<tcp::socket&> tls(socket, local.context);
      tls.handshake(ssl::stream_base::server);
      testing::websocket::stream<ssl::stream<tcp::socket&>&> ws(tls);
      ws.accept();
      boost::asio::write(
          tls, boost::asio::buffer(pings + testing::server_frame(testing::kFin | 0x1, text) +
                                   close_1000));
      socket.close();  // no close_notify: the server is simply gone
      gone.open();
    });
    const std::string authority = "localhost:" + std::to_string(server.port());
    WsOptions options;
    options.ca_file = local.ca_file.path();
    auto connected = WebSocket::connect(upgrade_request(authority), options);
    ASSERT_TRUE(connected.ok()) << connected.error().text;
    WebSocket ws = std::move(connected).value();
    ASSERT_TRUE(ws.set_read_timeout(5s).ok());
    // Reading starts only after the server has closed its socket, so the pongs are sure to go to a
    // peer that is gone.
    ASSERT_TRUE(gone.wait());
    std::vector<WsMessageKind> kinds;
    // Control frames are returned by read() like data, so two pings, the text and the Close take
    // four reads, none of which may report the failed pongs.
    for (int i = 0; i < 4; ++i) {
      auto msg = ws.read();
      ASSERT_TRUE(msg.ok()) << msg.error().text;
      kinds.push_back(msg.value().kind);
      if (msg.value().kind == WsMessageKind::Text) {
        EXPECT_EQ(msg.value().payload, text);
      }
    }
    EXPECT_EQ(kinds, (std::vector<WsMessageKind>{WsMessageKind::Ping, WsMessageKind::Ping,
                                                 WsMessageKind::Text, WsMessageKind::Close}));
    server.stop();
  }
}

TEST(WebSocketTlsTest, RefusesServersItCannotVerify) {
  TlsEchoServer server;
  server.first_message().open();
  WsOptions trusting;
  trusting.ca_file = server.ca_file();
  struct Case {
    const char* name;
    std::string host;
    WsOptions options;
  };
  // Each case breaks one condition only: the first has the right name but no trust in the issuer,
  // the second trusts the certificate but connects under a name it does not carry.
  for (const Case& c : {Case{"not in the system store", "localhost", WsOptions{}},
                        Case{"name does not match", "127.0.0.1", trusting}}) {
    SCOPED_TRACE(c.name);
    auto ws = WebSocket::connect(server.request(c.host), c.options);
    ASSERT_FALSE(ws.ok());
    EXPECT_EQ(ws.error().kind, WsErrorKind::Tls);
    EXPECT_THAT(ws.error().text, HasSubstr("certificate verify failed"));
  }
}

TEST(WebSocketTlsTest, TlsAndHandshakeEndAtTheConnectLimit) {
  // One peer never answers the ClientHello, the other never answers the upgrade; each gives up
  // after 15 s, so a client without a limit fails late instead of hanging.
  LocalhostTls local;
  struct Case {
    bool answer_tls;
    WsErrorKind kind;
    std::string text;
  };
  for (const Case& c : {Case{false, WsErrorKind::Tls, "TLS error: handshake timed out"},
                        Case{true, WsErrorKind::Handshake,
                             "handshake failed: timed out waiting for the server's reply"}}) {
    SCOPED_TRACE(c.text);
    // The script needs the server whose constructor it is passed to. It captures this pointer by
    // reference and runs only once a client connects, which happens after the pointer is set.
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](tcp::socket& socket) {
      // The TLS stream goes out of scope before the sleep but merely refers to the socket, so the
      // connection stays open and the client meets silence, not an end of stream.
      if (c.answer_tls) {
        ssl::stream<tcp::socket&> tls(socket, local.context);
        tls.handshake(ssl::stream_base::server);
      }
      self->sleep_unless_stopped(15s);
    });
    self = &server;
    const std::string authority = "localhost:" + std::to_string(server.port());
    WsOptions options;
    options.ca_file = local.ca_file.path();
    options.connect_limit = 500ms;
    const auto start = std::chrono::steady_clock::now();
    auto ws = WebSocket::connect(upgrade_request(authority), options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(ws.ok());
    EXPECT_EQ(ws.error().kind, c.kind);
    // Both stages report the same io_kind; kind and text tell in which of them the limit struck.
    EXPECT_EQ(ws.error().io_kind, IoKind::TimedOut);
    EXPECT_EQ(ws.error().text, c.text);
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, test_support::at_most(500ms, 3s));  // the peer stays silent for 15 s
  }
}

}  // namespace
}  // namespace tellaro::net
