#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "net/websocket.hpp"
#include "net/ws_handshake.hpp"
#include "net_python_peer.hpp"
#include "net_ws_test_server.hpp"
#include "time_scale.hpp"

namespace tellaro::net {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using ::testing::HasSubstr;
using testing::kFin;
using testing::server_frame;
using testing::WsPeer;
using testing::WsTestServer;

HeaderList upgrade_headers(const std::string& host, const std::string& key) {
  return {{"Host", host},
          {"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", key}};
}

WebSocket connect_to(const WsTestServer& server, const std::string& path = "/",
                     WsOptions options = {}) {
  auto ws = WebSocket::connect(
      {server.url(path), upgrade_headers(server.host(), generate_websocket_key())},
      std::move(options));
  if (!ws.ok()) throw std::runtime_error(ws.error().text);
  return std::move(ws).value();
}

// The request target of a handshake head, "/case/3" and the like.
std::string target_of(const std::string& head) {
  auto start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

TEST(WebSocketTest, HandshakeGoesOutExactlyAsBuilt) {
  std::string head;
  std::string echoed;
  WsTestServer server([&](WsPeer& peer) {
    head = peer.accept();
    peer.send_text("hi");
    echoed = peer.read_message();
  });
  const std::string key = generate_websocket_key();
  HeaderList headers = {
      {"Host", server.host()},   {"Cookie", "a=1; b=2"},   {"Origin", "https://trade.example.test"},
      {"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", key}};
  auto ws = WebSocket::connect({server.url("/client/connector?X-id=0&t=true"), headers});
  ASSERT_TRUE(ws.ok()) << ws.error().text;
  auto msg = ws.value().read();
  ASSERT_TRUE(msg.ok()) << msg.error().text;
  EXPECT_EQ(msg.value().kind, WsMessageKind::Text);
  EXPECT_EQ(msg.value().payload, "hi");
  ASSERT_TRUE(ws.value().send_text("back").ok());
  server.stop();
  EXPECT_EQ(head, "GET /client/connector?X-id=0&t=true HTTP/1.1\r\nHost: " + server.host() +
                      "\r\nCookie: a=1; b=2\r\nOrigin: https://trade.example.test\r\n"
                      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: " +
                      key + "\r\n\r\n");
  EXPECT_EQ(echoed, "back");
  EXPECT_TRUE(server.errors().empty()) << server.errors().front();
}

TEST(WebSocketTest, HandshakeFailures) {
  const std::map<std::string, std::string> replies = {
      {"/refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
      {"/bad-accept",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"},
      {"/no-upgrade", "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n\r\n"},
      {"/hang-up", ""},
  };
  WsTestServer server([&](WsPeer& peer) {
    std::string head = peer.read_request_head();
    peer.write_raw(replies.at(target_of(head)));
  });
  struct Case {
    std::string path;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{"/refused", "HTTP status 403 Forbidden"},
                                         {"/bad-accept", "Sec-WebSocket-Accept"},
                                         {"/no-upgrade", "Upgrade"},
                                         {"/hang-up", "handshake failed"}}) {
    SCOPED_TRACE(c.path);
    auto ws = WebSocket::connect(
        {server.url(c.path), upgrade_headers(server.host(), generate_websocket_key())});
    ASSERT_FALSE(ws.ok());
    EXPECT_EQ(ws.error().kind, WsErrorKind::Handshake);
    EXPECT_THAT(ws.error().text, HasSubstr(c.text));
  }
}

// A listener whose accept queue is full: the kernel drops further connection attempts, so a
// connect waits. Closing it after `hold` refuses them, so a client without a limit of its own
// gets its answer then.
class FullListener {
 public:
  explicit FullListener(std::chrono::milliseconds hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 0) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len)) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    // Fill the queue until an attempt is left waiting.
    for (int i = 0; i < 16 && !full_; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      fillers_.push_back(c);
      ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{c, POLLOUT, 0};
      full_ = ::poll(&p, 1, 300) == 0;
    }
    closer_ = std::thread([this, hold] {
      if (!closed_.wait(hold)) ::shutdown(fd_, SHUT_RDWR);
    });
  }
  ~FullListener() {
    closed_.open();
    closer_.join();
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  bool full() const { return full_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
  Gate closed_;
  std::thread closer_;
};

TEST(WebSocketTest, ConnectAndHandshakeEndAtTheConnectLimit) {
  // Each peer gives up after 15 s, so a client without a limit fails late instead of hanging.
  testing::LoopbackServer* self = nullptr;
  testing::LoopbackServer server([&](testing::tcp::socket& s) {
    WsPeer peer(s);
    const std::string head = peer.read_request_head();
    if (target_of(head) == "/silent") {
      self->sleep_unless_stopped(15s);
      return;
    }
    // One byte of a reply head at a time, never reaching its end.
    const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nX-Pad: " + std::string(400, 'p');
    for (char c : reply) {
      peer.write_raw(std::string_view(&c, 1));
      if (self->sleep_unless_stopped(40ms)) return;
    }
  });
  self = &server;
  FullListener listener(15s);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  struct Case {
    std::string url;
    WsErrorKind kind;
    std::string text;
  };
  std::vector<Case> cases = {
      {"ws://" + host + "/silent", WsErrorKind::Handshake,
       "handshake failed: timed out waiting for the server's reply"},
      {"ws://" + host + "/trickle", WsErrorKind::Handshake,
       "handshake failed: timed out waiting for the server's reply"},
  };
  if (listener.full()) {
    cases.push_back({"ws://" + listener.address() + "/", WsErrorKind::Connect,
                     "cannot connect to " + listener.address() + ": timed out"});
  } else {
    ADD_FAILURE() << "could not fill the listener's queue; the TCP case is left out";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    WsOptions options;
    options.connect_limit = 500ms;
    const auto start = std::chrono::steady_clock::now();
    auto ws = WebSocket::connect({c.url, upgrade_headers(host, generate_websocket_key())}, options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(ws.ok());
    EXPECT_EQ(ws.error().kind, c.kind);
    EXPECT_EQ(ws.error().io_kind, IoKind::TimedOut);
    EXPECT_FALSE(ws.error().timed_out());  // not a read time-out: nothing is left to read
    EXPECT_THAT(ws.error().text, ::testing::StartsWith(c.text));
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, test_support::at_most(500ms, 3s));  // the peer stays silent for 15 s
  }
}

TEST(WebSocketTest, RefusesRequestsItCannotSendAsGiven) {
  const std::string key = generate_websocket_key();
  HeaderList injected = upgrade_headers("127.0.0.1:1", key);
  injected.push_back({"Cookie", "a=1\r\nX-Evil: 1"});
  HeaderList keyless = upgrade_headers("127.0.0.1:1", key);
  keyless.pop_back();
  for (const WsRequest& request : std::vector<WsRequest>{
           {"ws://127.0.0.1:1/", injected},
           {"ws://127.0.0.1:1/", keyless},
           {"http://127.0.0.1:1/", upgrade_headers("127.0.0.1:1", key)},
           {"ws://127.0.0.1:1/a b", upgrade_headers("127.0.0.1:1", key)},
       }) {
    SCOPED_TRACE(request.url);
    auto ws = WebSocket::connect(request);
    ASSERT_FALSE(ws.ok());
    EXPECT_EQ(ws.error().kind, WsErrorKind::Request);
    EXPECT_THAT(ws.error().text, ::testing::Not(HasSubstr("Evil")));
  }
}

TEST(WebSocketTest, TimeOutsKeepAPartialFrameAndTheConnection) {
  Gate second_piece, third_piece;
  const std::string frame = server_frame(kFin | 0x1, std::string(300, 'x') + "end");
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    peer.write_raw(frame.substr(0, 1));  // inside the head
    second_piece.wait();
    peer.write_raw(frame.substr(1, 10));  // inside the payload
    third_piece.wait();
    peer.write_raw(frame.substr(11));
    peer.read_until_close();
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(50ms).ok());
  for (Gate* gate : {&second_piece, &third_piece}) {
    auto timed_out = ws.read();
    ASSERT_FALSE(timed_out.ok());
    EXPECT_TRUE(timed_out.error().timed_out()) << timed_out.error().text;
    gate->open();
  }
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  auto msg = ws.read();
  ASSERT_TRUE(msg.ok()) << msg.error().text;
  EXPECT_EQ(msg.value().payload, std::string(300, 'x') + "end");
  ASSERT_TRUE(ws.close().ok());
  server.stop();
  EXPECT_TRUE(server.errors().empty()) << server.errors().front();
}

TEST(WebSocketTest, ReadLimitIsALimitOnSilence) {
  // Each frame takes far longer than the read limit to arrive, yet no gap comes near it: every
  // read gives the whole frame. The lengths sit on both sides of each length form.
  const std::size_t sizes[] = {125, 126, 127, 65535, 65536};
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    for (std::size_t size : sizes) {
      const std::string frame = server_frame(kFin | 0x1, std::string(size, 's'));
      const std::size_t head = frame.size() - size;
      for (std::size_t at = 0; at < frame.size();) {
        // The head a byte at a time, then the payload in twenty pieces.
        const std::size_t n = at < head ? 1 : (size + 19) / 20;
        peer.write_raw(std::string_view(frame).substr(at, n));
        at += n;
        std::this_thread::sleep_for(25ms);
      }
    }
    peer.read_until_close();
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(400ms).ok());
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    auto msg = ws.read();
    ASSERT_TRUE(msg.ok()) << msg.error().text;
    EXPECT_EQ(msg.value().payload, std::string(size, 's'));
  }
  ASSERT_TRUE(ws.close().ok());
  server.stop();
  EXPECT_TRUE(server.errors().empty()) << server.errors().front();
}

TEST(WebSocketTest, DeadlineBoundsAReadAndKeepsThePartialFrame) {
  // One byte every 20 ms: no gap comes near the read limit, but the deadline ends the read.
  const std::string payload(100, 't');
  const std::string frame = server_frame(kFin | 0x1, payload);
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    for (char c : frame) {
      peer.write_raw(std::string_view(&c, 1));
      std::this_thread::sleep_for(20ms);
    }
    peer.read_until_close();
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  auto cut = ws.read(std::chrono::steady_clock::now() + 300ms);
  ASSERT_FALSE(cut.ok()) << "the whole frame came before the deadline";
  EXPECT_TRUE(cut.error().timed_out()) << cut.error().text;
  const std::uint64_t mark = ws.bytes_received();
  EXPECT_FALSE(ws.caught_up(mark));
  // What arrived is kept: the next read finishes the same frame.
  auto msg = ws.read();
  ASSERT_TRUE(msg.ok()) << msg.error().text;
  EXPECT_EQ(msg.value().payload, payload);
  EXPECT_TRUE(ws.caught_up(mark));
  ASSERT_TRUE(ws.close().ok());
  server.stop();
  EXPECT_TRUE(server.errors().empty()) << server.errors().front();
}

TEST(WebSocketTest, TrickledTlsHandshakeEndsAtTheConnectLimit) {
  // A record announced in full, its bytes sent one every 40 ms: each receive is short, the
  // record takes five seconds. The limit leaves room for loading the system's certificates.
  testing::LoopbackServer* self = nullptr;
  testing::LoopbackServer server([&](testing::tcp::socket& s) {
    const std::string record = std::string("\x16\x03\x03\x00\x7a", 5) + std::string(0x7a, 'x');
    for (char c : record) {
      boost::asio::write(s, boost::asio::buffer(&c, 1));
      if (self->sleep_unless_stopped(40ms)) return;
    }
  });
  self = &server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  WsOptions options;
  options.connect_limit = 2s;
  auto ws = WebSocket::connect(
      {"wss://" + host + "/", upgrade_headers(host, generate_websocket_key())}, options);
  ASSERT_FALSE(ws.ok());
  EXPECT_EQ(ws.error().kind, WsErrorKind::Tls);
  EXPECT_EQ(ws.error().io_kind, IoKind::TimedOut);
  EXPECT_EQ(ws.error().text, "TLS error: handshake timed out");
  server.stop();
}

TEST(WebSocketTest, FragmentsJoinAroundControlFrames) {
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    std::string big(70000, 'b');  // needs the 64-bit length form
    peer.write_raw(
        server_frame(0x1, "hel") + server_frame(kFin | 0x9, "p") + server_frame(0x0, "lo ") +
        server_frame(kFin | 0xA, "q") + server_frame(kFin | 0x0, "there") +
        server_frame(kFin | 0x2, std::string("\0\1", 2)) + server_frame(kFin | 0x2, big));
    peer.read_until_close();
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  struct Expect {
    WsMessageKind kind;
    std::string payload;
  };
  for (const Expect& e : std::vector<Expect>{{WsMessageKind::Ping, "p"},
                                             {WsMessageKind::Pong, "q"},
                                             {WsMessageKind::Text, "hello there"},
                                             {WsMessageKind::Binary, std::string("\0\1", 2)},
                                             {WsMessageKind::Binary, std::string(70000, 'b')}}) {
    auto msg = ws.read();
    ASSERT_TRUE(msg.ok()) << msg.error().text;
    EXPECT_EQ(msg.value().kind, e.kind);
    EXPECT_EQ(msg.value().payload, e.payload);
  }
  ASSERT_TRUE(ws.close().ok());
}

TEST(WebSocketTest, EachPingGetsOnePongWithItsPayload) {
  std::vector<std::string> pongs;
  std::vector<std::string> texts;
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    peer.write_raw(server_frame(kFin | 0x9, "auto") + server_frame(kFin | 0x1, "t1"));
    texts.push_back(peer.read_message());
    peer.write_raw(server_frame(kFin | 0x9, "manual"));
    texts.push_back(peer.read_message());
    pongs = peer.pongs();
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  auto ping = ws.read();
  ASSERT_TRUE(ping.ok()) << ping.error().text;
  EXPECT_EQ(ping.value().kind, WsMessageKind::Ping);
  EXPECT_EQ(ping.value().payload, "auto");
  auto t1 = ws.read();  // the client answers the first ping itself, before reading on
  ASSERT_TRUE(t1.ok()) << t1.error().text;
  ASSERT_TRUE(ws.send_text("after-auto").ok());

  auto manual = ws.read();
  ASSERT_TRUE(manual.ok()) << manual.error().text;
  EXPECT_EQ(manual.value().payload, "manual");
  ASSERT_TRUE(ws.send_pong(manual.value().payload).ok());  // takes the place of its own
  ASSERT_TRUE(ws.send_text("after-manual").ok());
  server.stop();
  EXPECT_EQ(texts, (std::vector<std::string>{"after-auto", "after-manual"}));
  EXPECT_EQ(pongs, (std::vector<std::string>{"auto", "manual"}));
  EXPECT_TRUE(server.errors().empty()) << server.errors().front();
}

TEST(WebSocketTest, ServerCloseIsAnsweredAndEndsTheConnection) {
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    peer.close(1000, "bye");  // Beast waits for the client's answering Close
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  auto msg = ws.read();
  ASSERT_TRUE(msg.ok()) << msg.error().text;
  EXPECT_EQ(msg.value().kind, WsMessageKind::Close);
  EXPECT_EQ(msg.value().close_code, 1000);
  EXPECT_EQ(msg.value().close_reason, "bye");
  auto after = ws.read();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().kind, WsErrorKind::Closed);
  EXPECT_EQ(ws.send_text("late").error().kind, WsErrorKind::Closed);
  EXPECT_TRUE(ws.close().ok());
  server.stop();
  EXPECT_TRUE(server.errors().empty()) << server.errors().front();
}

TEST(WebSocketTest, ClientCloseCarriesNoCode) {
  std::optional<std::uint16_t> code;
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    code = peer.read_until_close();
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  ASSERT_TRUE(ws.close().ok());
  EXPECT_TRUE(ws.close().ok());  // once is enough
  EXPECT_EQ(ws.send_text("late").error().kind, WsErrorKind::Closed);
  auto answer = ws.read();  // the server's answering Close
  ASSERT_TRUE(answer.ok()) << answer.error().text;
  EXPECT_EQ(answer.value().kind, WsMessageKind::Close);
  server.stop();
  EXPECT_EQ(code, static_cast<std::uint16_t>(testing::websocket::close_code::none));
}

TEST(WebSocketTest, AWriteToAGonePeerDoesNotHideWhatItSentFirst) {
  // The server sends two pings and goes: the first pong reaches a closed socket, so every later
  // write fails (EPIPE). What it sent before going is still read, a Close being a clean end.
  const std::string pings = server_frame(kFin | 0x9, "1") + server_frame(kFin | 0x9, "2");
  const std::string close_1000 = server_frame(kFin | 0x8, std::string("\x03\xe8", 2));
  const std::string big(40000, 'b');  // longer than one receive: read after the failed write
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    bool closed;             // ends with the Close; otherwise with an I/O failure
    bool own_pongs = false;  // the caller answers each ping, as the push reader does
  };
  const std::vector<Case> cases = {
      {"Close in the chunk that held the pings", pings + server_frame(kFin | 0x1, "t") + close_1000,
       "t", true},
      {"Close still in the socket", pings + server_frame(kFin | 0x1, big) + close_1000, big, true},
      {"end of stream without a Close", pings + server_frame(kFin | 0x1, "t"), "t", false},
      {"pongs sent by the caller", pings + server_frame(kFin | 0x1, "t") + close_1000, "t", true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gone;
    WsTestServer server([&](WsPeer& peer) {
      peer.accept();
      peer.write_raw(c.bytes);
      peer.hang_up();
      gone.open();
    });
    WebSocket ws = connect_to(server);
    ASSERT_TRUE(ws.set_read_timeout(5s).ok());
    ASSERT_TRUE(gone.wait());
    std::vector<WsMessageKind> kinds;
    for (int i = 0; i < 3; ++i) {
      auto msg = ws.read();
      ASSERT_TRUE(msg.ok()) << msg.error().text;
      kinds.push_back(msg.value().kind);
      if (c.own_pongs && msg.value().kind == WsMessageKind::Ping) {
        (void)ws.send_pong(msg.value().payload);
      }
      if (msg.value().kind == WsMessageKind::Text) {
        EXPECT_EQ(msg.value().payload, c.text);
      }
    }
    EXPECT_EQ(kinds, (std::vector<WsMessageKind>{WsMessageKind::Ping, WsMessageKind::Ping,
                                                 WsMessageKind::Text}));
    EXPECT_FALSE(ws.send_text("late").ok());
    auto last = ws.read();
    if (c.closed) {
      ASSERT_TRUE(last.ok()) << last.error().text;
      EXPECT_EQ(last.value().kind, WsMessageKind::Close);
      EXPECT_EQ(last.value().close_code, 1000);
    } else {
      ASSERT_FALSE(last.ok());
      EXPECT_EQ(last.error().kind, WsErrorKind::Io);
      EXPECT_FALSE(last.error().timed_out()) << last.error().text;
    }
    server.stop();
  }
}

TEST(WebSocketTest, ResetIsAnIoFailureNotATimeOut) {
  WsTestServer server([&](WsPeer& peer) {
    peer.accept();
    peer.reset();
  });
  WebSocket ws = connect_to(server);
  ASSERT_TRUE(ws.set_read_timeout(10s).ok());
  auto msg = ws.read();
  ASSERT_FALSE(msg.ok());
  EXPECT_EQ(msg.error().kind, WsErrorKind::Io);
  EXPECT_FALSE(msg.error().timed_out());
  EXPECT_THAT(msg.error().text, HasSubstr("reset"));
}

TEST(WebSocketTest, RuleBreakingFramesFailTheConnection) {
  const std::vector<std::string> cases = {
      std::string("\x81\x82\x01\x02\x03\x04\x69\x6b", 8),      // masked
      server_frame(kFin | 0x40 | 0x1, "x"),                    // reserved bit
      server_frame(kFin | 0x3, "x"),                           // unknown opcode
      server_frame(0x9, "x"),                                  // fragmented ping
      server_frame(kFin | 0x9, std::string(126, 'p')),         // ping too long
      server_frame(kFin | 0x0, "x"),                           // continuation first
      server_frame(0x1, "a") + server_frame(kFin | 0x1, "b"),  // new message mid-message
      server_frame(kFin | 0x1, "\xff\xfe"),                    // text not UTF-8
      server_frame(kFin | 0x8, "\x03"),                        // one-byte close
      server_frame(kFin | 0x8, "\x03\xed"),                    // close code 1005
  };
  WsTestServer server([&](WsPeer& peer) {
    std::string head = peer.accept();
    peer.write_raw(cases.at(std::stoul(target_of(head).substr(1))));
    peer.wait_for_hang_up();
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    WebSocket ws = connect_to(server, "/" + std::to_string(i));
    ASSERT_TRUE(ws.set_read_timeout(10s).ok());
    auto msg = ws.read();
    ASSERT_FALSE(msg.ok());
    EXPECT_EQ(msg.error().kind, WsErrorKind::Protocol) << msg.error().text;
    EXPECT_EQ(ws.read().error().kind, WsErrorKind::Protocol);  // it stays failed
  }
}

TEST(WebSocketTest, MessagesPastTheLimitFail) {
  std::string past_default = "\x82\x7f";
  for (int shift = 56; shift >= 0; shift -= 8) {
    past_default.push_back(static_cast<char>((((64ull << 20) + 1) >> shift) & 0xFF));
  }
  struct Case {
    std::size_t limit;
    std::string bytes;
    bool fits;
  };
  const std::vector<Case> cases = {
      {1000, server_frame(kFin | 0x2, std::string(1001, 'a')).substr(0, 4), false},
      {1000, server_frame(0x2, std::string(600, 'a')) + server_frame(kFin, std::string(600, 'a')),
       false},
      {1000, server_frame(0x1, std::string(500, 'a')) + server_frame(kFin, std::string(500, 'a')),
       true},
      {64u << 20, past_default, false},  // only the head is sent
  };
  WsTestServer server([&](WsPeer& peer) {
    std::string head = peer.accept();
    peer.write_raw(cases.at(std::stoul(target_of(head).substr(1))).bytes);
    peer.wait_for_hang_up();
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    WsOptions options;
    options.max_message_size = cases[i].limit;
    WebSocket ws = connect_to(server, "/" + std::to_string(i), options);
    ASSERT_TRUE(ws.set_read_timeout(10s).ok());
    auto msg = ws.read();
    if (cases[i].fits) {
      ASSERT_TRUE(msg.ok()) << msg.error().text;
      EXPECT_EQ(msg.value().payload.size(), cases[i].limit);
    } else {
      ASSERT_FALSE(msg.ok());
      EXPECT_EQ(msg.error().kind, WsErrorKind::Capacity) << msg.error().text;
    }
  }
}

// The same client against websockets for Python, an implementation that shares nothing with it.
TEST(WebSocketTest, TalksToAnIndependentServer) {
  testing::PythonWsPeer python;
  const std::string host = "127.0.0.1:" + std::to_string(python.port());
  auto connected =
      WebSocket::connect({"ws://" + host + "/py", upgrade_headers(host, generate_websocket_key())});
  ASSERT_TRUE(connected.ok()) << connected.error().text;
  WebSocket ws = std::move(connected).value();
  ASSERT_TRUE(ws.set_read_timeout(20s).ok());
  auto next = [&]() {
    auto msg = ws.read();
    if (!msg.ok()) throw std::runtime_error(msg.error().text);
    return std::move(msg).value();
  };

  ASSERT_TRUE(ws.send_text("hello").ok());
  EXPECT_EQ(next().payload, "olleh");
  std::string big;
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  ASSERT_TRUE(ws.send_text(big).ok());
  EXPECT_EQ(next().payload, std::string(big.rbegin(), big.rend()));
  ASSERT_TRUE(ws.send_text("fragments").ok());
  EXPECT_EQ(next().payload, "fragmented");
  ASSERT_TRUE(ws.send_text("ping").ok());
  WsMessage ping = next();
  EXPECT_EQ(ping.kind, WsMessageKind::Ping);
  EXPECT_EQ(ping.payload, "from-python");
  EXPECT_EQ(next().payload, "pong received");  // our pong satisfied Python's wait
  ASSERT_TRUE(ws.send_text("close").ok());
  WsMessage close = next();
  EXPECT_EQ(close.kind, WsMessageKind::Close);
  EXPECT_EQ(close.close_code, 4000);
  EXPECT_EQ(close.close_reason, "python says bye");
}

TEST(WebSocketTest, KeysAreFreshAndAcceptValuesFollowTheRfc) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    std::string key = generate_websocket_key();
    ASSERT_EQ(key.size(), 24u);
    unsigned char raw[18];
    ASSERT_EQ(EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(key.data()), 24), 18);
    EXPECT_EQ(key.substr(22), "==");  // 16 bytes
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 20u);
  EXPECT_EQ(websocket_accept_for("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace tellaro::net
