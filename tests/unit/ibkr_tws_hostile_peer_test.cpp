// What a hostile or broken TWS peer can send: a huge announced message length, which must not
// make the client buffer it, and numbers past the range of a double; and the kind each failure
// of a peer is sorted under.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "ibkr/tws/wire.hpp"
#include "ibkr_test_support.hpp"
#include "net_loopback_server.hpp"
#include "sim_messages.hpp"
#include "time_scale.hpp"
#include "tws_sim.hpp"

namespace tws = tellaro::ibkr::tws;
namespace sim = tellaro::sim;
namespace msg = tellaro::sim::msg;
namespace asio = boost::asio;
using tellaro::net::testing::Gate;
using tellaro::net::testing::LoopbackServer;
using tcp = asio::ip::tcp;

namespace {

std::string read_payload(tcp::socket& s, std::string& buffer) {
  while (true) {
    if (auto payload = sim::take_payload(buffer)) return *payload;
    char chunk[4096];
    buffer.append(chunk, s.read_some(asio::buffer(chunk)));
  }
}

// Takes the client's "API\0" prefix and its version range.
void read_handshake(tcp::socket& s, std::string& buffer) {
  char prefix[4];
  asio::read(s, asio::buffer(prefix));
  read_payload(s, buffer);
}

// A length just past the limit and the largest one, each followed by 20 MiB of the promised
// payload (the client would hold all of it before the fix). Then the peer waits for the client to
// hang up; only if it never does, it closes after 10 s.
void send_oversized_frame(LoopbackServer& server, tcp::socket& s, uint32_t length) {
  std::string head;
  for (int shift = 24; shift >= 0; shift -= 8) head.push_back(static_cast<char>(length >> shift));
  asio::write(s, asio::buffer(head));
  const std::string chunk(1 << 20, 'x');
  boost::system::error_code ec;
  for (int i = 0; i < 20 && !ec; ++i) asio::write(s, asio::buffer(chunk), ec);
  if (!ec) server.sleep_unless_stopped(std::chrono::seconds(10));
}

// True when the client hung up within the wait. Asio's blocking reads ignore SO_RCVTIMEO, so
// the wait is a poll of our own.
bool client_hung_up(tcp::socket& s) {
  const auto deadline =
      std::chrono::steady_clock::now() + tellaro::test_support::scaled(std::chrono::seconds(20));
  char chunk[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    ::pollfd p{s.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    ssize_t got = ::recv(s.native_handle(), chunk, sizeof chunk, 0);
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    if (got < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
  return false;
}

const uint32_t kLengths[] = {tws::kMaxFrameSize + 1, 0xFFFFFFFFu};

TEST(TwsFrameLimit, OversizedHandshakeReplyFailsTheConnect) {
  for (uint32_t length : kLengths) {
    SCOPED_TRACE(length);
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](tcp::socket& s) {
      std::string buffer;
      read_handshake(s, buffer);
      send_oversized_frame(*self, s, length);
    });
    self = &server;
    auto client = tws::Client::connect("127.0.0.1:" + std::to_string(server.port()), 1);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().text, "handshake failed: TWS announced a message of " +
                                       std::to_string(length) +
                                       " bytes, over the limit of 16777216 bytes");
  }
}

TEST(TwsFrameLimit, OversizedMessageEndsTheSessionWithItsCause) {
  for (uint32_t length : kLengths) {
    SCOPED_TRACE(length);
    bool hung_up = false;
    Gate done;
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](tcp::socket& s) {
      std::string buffer;
      read_handshake(s, buffer);
      asio::write(s, asio::buffer(sim::encode_message({"176", "20240102 09:30:00 EST"})));
      read_payload(s, buffer);  // start API
      asio::write(s, asio::buffer(sim::encode_message(msg::next_valid_id(1))));
      read_payload(s, buffer);  // the positions request
      send_oversized_frame(*self, s, length);
      hung_up = client_hung_up(s);
      done.open();
    });
    self = &server;
    auto client = tws::Client::connect("127.0.0.1:" + std::to_string(server.port()), 1);
    ASSERT_TRUE(client) << client.error().text;
    auto positions = client.value()->positions();
    ASSERT_TRUE(positions) << positions.error().text;
    EXPECT_FALSE(positions->next());
    ASSERT_TRUE(positions->error());
    EXPECT_EQ(positions->error()->text, "TWS announced a message of " + std::to_string(length) +
                                            " bytes, over the limit of 16777216 bytes");
    EXPECT_FALSE(client.value()->managed_accounts());
    ASSERT_TRUE(done.wait(tellaro::test_support::scaled(std::chrono::seconds(60))));
    EXPECT_TRUE(hung_up);
  }
}

TEST(TwsNumbers, TooLargeFailsItsMessageAndTooSmallReadsAsZero) {
  sim::TwsSim server;
  msg::SimContract contract;
  contract.con_id = 42;
  contract.symbol = "AAPL";
  server.on(61, [&](const sim::Fields&) {
    return std::vector<sim::Fields>{msg::position("DU1", contract, "-1e-400", "1e-400"),
                                    msg::position("DU1", contract, "3", "-1e400"),
                                    msg::position_end()};
  });
  auto client = tws::Client::connect(server.address(), 7);
  ASSERT_TRUE(client) << client.error().text;
  auto positions = client.value()->positions();
  ASSERT_TRUE(positions) << positions.error().text;
  auto tiny = positions->next();
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->position, 0.0);
  EXPECT_TRUE(std::signbit(tiny->position));
  EXPECT_EQ(tiny->avg_cost, 0.0);
  EXPECT_FALSE(positions->next());
  ASSERT_TRUE(positions->error());
  EXPECT_EQ(positions->error()->text, "could not decode TWS message 61");
  // Only that message failed: the session goes on.
  EXPECT_TRUE(client.value()->managed_accounts());
}

// Split into texts, a frame of empty fields would cost many times its size, so a message past
// the field cap is refused as one that cannot be decoded: the request it answers ends, and only
// that one.
TEST(TwsFieldLimit, MessagePastTheFieldCapIsRefusedLikeAnUndecodableOne) {
  struct Case {
    const char* name;
    bool summary;
    std::size_t fields;
    bool refused;
  };
  const Case cases[] = {
      {"position row at the cap", false, tws::kMaxMessageFields, false},
      {"position row past the cap", false, tws::kMaxMessageFields + 1, true},
      {"summary row far past the cap", true, 4 * tws::kMaxMessageFields, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TwsSim server;
    // The row, then empty fields up to the case's count.
    auto padded = [&](sim::Fields row) {
      row.resize(c.fields);
      return row;
    };
    msg::SimContract contract;
    contract.con_id = 42;
    contract.symbol = "AAPL";
    server.on(61, [&](const sim::Fields&) {
      return std::vector<sim::Fields>{padded(msg::position("DU1", contract, "3", "1")),
                                      msg::position_end()};
    });
    server.on(62, [&](const sim::Fields& r) {
      return std::vector<sim::Fields>{
          padded(msg::account_summary(r[2], "DU1", "Cushion", "0.5", "")),
          msg::account_summary_end(r[2])};
    });
    auto client = tws::Client::connect(server.address(), 7);
    ASSERT_TRUE(client) << client.error().text;
    std::optional<tws::TwsError> error;
    bool row = false;
    if (c.summary) {
      auto stream = client.value()->account_summary("All", "Cushion");
      ASSERT_TRUE(stream) << stream.error().text;
      while (stream->next()) row = true;
      error = stream->error();
    } else {
      auto stream = client.value()->positions();
      ASSERT_TRUE(stream) << stream.error().text;
      while (stream->next()) row = true;
      error = stream->error();
    }
    EXPECT_EQ(row, !c.refused);
    const std::string refusal =
        std::string("could not decode TWS message ") + (c.summary ? "63" : "61");
    EXPECT_EQ(error ? error->text : "no error", c.refused ? refusal : "no error");
    EXPECT_TRUE(client.value()->managed_accounts());
  }
}

TEST(TwsNotices, ServerTextInAnErrorIsEscaped) {
  sim::TwsSim server;
  server.on(81, [](const sim::Fields& r) {
    return std::vector<sim::Fields>{msg::error(std::stoi(r[1]), 200, "no\n\x1b[2Jsuch\xc2\x9b")};
  });
  auto client = tws::Client::connect(server.address(), 7);
  ASSERT_TRUE(client) << client.error().text;
  auto found = client.value()->matching_symbols("X");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text, "TWS error 200: no\\n\\x1b[2Jsuch\\u009b");
}

// A peer that takes the handshake, then does `then` with the socket and what it has read on.
using AfterHandshake = std::function<void(tcp::socket&, std::string&)>;
std::unique_ptr<LoopbackServer> peer_after_handshake(AfterHandshake then) {
  return std::make_unique<LoopbackServer>([then](tcp::socket& s) {
    std::string buffer;
    read_handshake(s, buffer);
    then(s, buffer);
  });
}

std::string address_of(const LoopbackServer& server) {
  return "127.0.0.1:" + std::to_string(server.port());
}

// Code decides by kind, never by the words, so each failure must land on its own kind.
TEST(TwsErrorKinds, EachConnectFailureHasItsKind) {
  using Kind = tws::TwsErrorKind;
  tellaro::ibkr::testing::RefusingAddress refusing;
  ASSERT_FALSE(refusing.address().empty());

  auto closes = peer_after_handshake([](tcp::socket&, std::string&) {});
  auto resets = peer_after_handshake([](tcp::socket& s, std::string&) {
    s.set_option(asio::socket_base::linger(true, 0));  // the close sends a reset
  });
  LoopbackServer* silent_self = nullptr;
  auto silent = peer_after_handshake([&](tcp::socket&, std::string&) {
    silent_self->sleep_unless_stopped(std::chrono::seconds(60));
  });
  silent_self = silent.get();
  LoopbackServer* oversized_self = nullptr;
  auto oversized = peer_after_handshake([&](tcp::socket& s, std::string&) {
    asio::write(s, asio::buffer(std::string(4, '\xff')));
    oversized_self->sleep_unless_stopped(std::chrono::seconds(60));
  });
  oversized_self = oversized.get();
  sim::TwsSimOptions in_use;
  in_use.refuse_client_id = true;
  sim::TwsSim refuses_id(in_use);
  sim::TwsSimOptions old;
  old.server_version = 163;
  sim::TwsSim old_version(old);

  struct Case {
    const char* what;
    std::string address;
    Kind kind;
    int32_t code;
  };
  const Case cases[] = {
      {"refused", refusing.address(), Kind::ConnectRefused, 0},
      {"no port", "127.0.0.1", Kind::ConnectFailed, 0},
      {"closed", address_of(*closes), Kind::Closed, 0},
      {"reset", address_of(*resets), Kind::Reset, 0},
      {"silent", address_of(*silent), Kind::TimedOut, 0},
      {"oversized", address_of(*oversized), Kind::Protocol, 0},
      {"client id in use", refuses_id.address(), Kind::ServerNotice, 326},
      {"other version", old_version.address(), Kind::Protocol, 0},
  };
  tws::Client::Options limits;
  // Far above a busy peer's answer: only the silent one times out.
  limits.handshake_limit = std::chrono::seconds(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = tws::Client::connect(c.address, 1, limits);
    ASSERT_FALSE(client);
    SCOPED_TRACE(client.error().text);
    EXPECT_EQ(client.error().kind, c.kind);
    EXPECT_EQ(client.error().code, c.code);
  }
}

// A session cut by the peer: the streams open then carry the cause, later requests say the
// connection is gone.
TEST(TwsErrorKinds, AResetSessionFailsLaterRequestsAsNotConnected) {
  auto server = peer_after_handshake([](tcp::socket& s, std::string& buffer) {
    asio::write(s, asio::buffer(sim::encode_message({"176", "20240102 09:30:00 EST"})));
    read_payload(s, buffer);  // start API
    asio::write(s, asio::buffer(sim::encode_message(msg::next_valid_id(1))));
    read_payload(s, buffer);  // the positions request
    s.set_option(asio::socket_base::linger(true, 0));
  });
  auto client = tws::Client::connect(address_of(*server), 1);
  ASSERT_TRUE(client) << client.error().text;
  auto positions = client.value()->positions();
  ASSERT_TRUE(positions) << positions.error().text;
  EXPECT_FALSE(positions->next());
  ASSERT_TRUE(positions->error());
  EXPECT_EQ(positions->error()->kind, tws::TwsErrorKind::Reset) << positions->error()->text;
  auto later = client.value()->order_updates();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, tws::TwsErrorKind::NotConnected) << later.error().text;
}

}  // namespace
