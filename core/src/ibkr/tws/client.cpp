#include "ibkr/tws/client.hpp"

#include <fmt/format.h>

#include "ibkr/tws/replies.hpp"
#include "ibkr/tws/requests.hpp"
#include "ibkr/tws/router.hpp"
#include "ibkr/tws/transport.hpp"
#include "ibkr/tws/wire.hpp"

namespace tellaro::ibkr::tws {

namespace {

constexpr int kMinClientVersion = 100;
// Account summaries and positions need 67, account P&L needs 127.
constexpr int kMinVersionAccountSummary = 67;
constexpr int kMinVersionPnl = 127;

TwsError too_old(const char* what, int needed, int have) {
  return TwsError{TwsErrorKind::Unsupported, std::string(what) + " needs server version " +
                                                 std::to_string(needed) + ", TWS speaks " +
                                                 std::to_string(have)};
}

// The release hook of a stream: drop its route, then send its cancel message if it has one.
std::function<void()> release_hook(const std::shared_ptr<Core>& core, const void* queue,
                                   std::string cancel_payload = {}) {
  std::weak_ptr<Core> weak = core;
  return [weak, queue, cancel = std::move(cancel_payload)] {
    if (auto c = weak.lock()) {
      c->remove(queue);
      if (!cancel.empty()) (void)c->send(cancel);
    }
  };
}

// Registers a route, sends the request and wraps the queue in a stream.
template <class T, class Add>
TwsResult<Stream<T>> open_stream(const std::shared_ptr<Core>& core, Add add,
                                 const std::string& request, std::string cancel_payload = {}) {
  auto queue = add();
  if (!queue) return std::move(queue).error();
  std::shared_ptr<ReplyQueue<T>> q = std::move(queue).value();
  if (auto sent = core->send(request); !sent) {
    core->remove(q.get());
    return std::move(sent).error();
  }
  auto hook = release_hook(core, q.get(), std::move(cancel_payload));
  return Stream<T>(std::move(q), std::move(hook));
}

using Deadline = net::TcpSocket::Deadline;

// What a wait that ran out of time says; the limit in seconds, as "10" or "0.3".
TwsError timed_out(std::string_view what, std::chrono::milliseconds limit) {
  return TwsError{TwsErrorKind::TimedOut, fmt::format("{} within {:g} s", what,
                                                      static_cast<double>(limit.count()) / 1000.0)};
}

// The same words as a receive whose limit ran out, so both ways of running late read alike.
TwsError receive_timed_out() {
  return TwsError{TwsErrorKind::TimedOut, "timed out waiting for TWS"};
}

// Each receive gets only what is left until the deadline, so a peer that trickles its reply
// cannot stretch the wait.
TwsResult<std::string> read_handshake_reply(net::TcpSocket& socket, std::string& buffer,
                                            std::optional<Deadline> deadline) {
  while (true) {
    auto taken = take_frame(buffer);
    if (!taken) return taken.error().retold("handshake failed: " + taken.error().text);
    if (taken.value()) return std::move(*taken.value());
    auto got = socket.limit_until(deadline) ? receive_into(socket, buffer)
                                            : TwsResult<void>(receive_timed_out());
    if (!got) {
      return got.error().retold("handshake failed: failed to fill whole buffer (" +
                                got.error().text + ")");
    }
  }
}

}  // namespace

Client::Client(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Client::~Client() {
  core_->shutdown();
  if (reader_.joinable()) reader_.join();
}

TwsResult<std::shared_ptr<Client>> Client::connect(const std::string& address, int32_t client_id,
                                                   Options options) {
  // One deadline from here to the first order id: neither an address that never answers nor a
  // peer that trickles can stretch the connect. A zero limit leaves it unbounded.
  std::optional<Deadline> deadline;
  if (options.handshake_limit.count() > 0) {
    deadline = std::chrono::steady_clock::now() + options.handshake_limit;
  }
  auto socket = connect_socket(address, deadline);
  if (!socket) return std::move(socket).error();
  net::TcpSocket s = std::move(socket).value();
  // Bounds the sends of the handshake too; a deadline already passed is met by the first read.
  (void)s.limit_until(deadline);
  if (auto sent = send_bytes(s, handshake_prefix(kMinClientVersion, kServerVersion)); !sent) {
    return std::move(sent).error();
  }
  std::string buffer;
  auto reply = read_handshake_reply(s, buffer, deadline);
  if (!reply) return std::move(reply).error();
  FieldReader r(split_fields(reply.value(), 2));  // the version and the time; rest unread
  int version = r.int32();
  std::string time = r.text();
  if (r.failed()) {
    return TwsError{TwsErrorKind::Protocol, "handshake failed: unexpected server version reply"};
  }
  // Our message layouts are checked at one version only; any other would be read on trust.
  if (version != kServerVersion) {
    return TwsError{TwsErrorKind::Protocol, "TWS answered server version " +
                                                std::to_string(version) + "; this client speaks " +
                                                std::to_string(kServerVersion)};
  }
  if (auto sent = send_bytes(s, frame(start_api(client_id))); !sent) {
    return std::move(sent).error();
  }
  // The session's reads wait for pushes as long as the connection lives.
  (void)s.limit_until(std::nullopt);

  auto core = std::make_shared<Core>(std::move(s));
  core->server_version = version;
  core->connection_time = std::move(time);
  core->client_id = client_id;
  std::shared_ptr<Client> client(new Client(core));
  // The reader never owns the client, so releasing the client can always stop it.
  client->reader_ = std::thread(
      [c = core.get(), rest = std::move(buffer)]() mutable { c->read_loop(std::move(rest)); });
  if (!core->wait_for_order_id(deadline)) {
    if (auto refusal = core->refusal()) {
      return refusal->retold("handshake failed: " + refusal->text);
    }
    // The connection's end, if it came first, says more than the silence.
    const auto cause = core->end_cause();
    return TwsError{cause ? cause->kind : TwsErrorKind::TimedOut,
                    "handshake failed: no next valid order id from TWS (duplicate client id?)"};
  }
  return client;
}

int Client::server_version() const { return core_->server_version; }
const std::string& Client::connection_time() const { return core_->connection_time; }
int32_t Client::client_id() const { return core_->client_id; }
int32_t Client::next_order_id() { return core_->take_order_id(); }

TwsResult<std::vector<std::string>> Client::managed_accounts(std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  auto stream = open_stream<std::vector<std::string>>(
      core_, [&] { return core_->add_accounts_waiter(); }, req_managed_accounts());
  if (!stream) return std::move(stream).error();
  if (auto accounts = stream->next_until(deadline)) return std::move(*accounts);
  if (!stream->finished()) return timed_out("TWS named no account", limit);
  return std::vector<std::string>{};
}

TwsResult<Stream<PositionRow>> Client::positions() {
  if (server_version() < kMinVersionAccountSummary) {
    return too_old("positions", kMinVersionAccountSummary, server_version());
  }
  return open_stream<PositionRow>(
      core_, [&] { return core_->add_positions(); }, req_positions(), cancel_positions());
}

TwsResult<Stream<SummaryRow>> Client::account_summary(std::string_view group,
                                                      std::string_view tags) {
  if (server_version() < kMinVersionAccountSummary) {
    return too_old("account summary", kMinVersionAccountSummary, server_version());
  }
  int32_t req = core_->new_request_id();
  return open_stream<SummaryRow>(
      core_, [&] { return core_->add_summary(req); }, req_account_summary(req, group, tags),
      cancel_account_summary(req));
}

TwsResult<Stream<OrderEvent>> Client::all_open_orders() {
  return open_stream<OrderEvent>(
      core_, [&] { return core_->add_open_orders(); }, req_all_open_orders());
}

TwsResult<Stream<OrderEvent>> Client::order_updates() {
  auto queue = core_->add_updates();
  if (!queue) return std::move(queue).error();
  auto q = std::move(queue).value();
  auto hook = release_hook(core_, q.get());
  return Stream<OrderEvent>(std::move(q), std::move(hook));
}

TwsResult<std::vector<ContractDescription>> Client::matching_symbols(
    std::string_view pattern, std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  int32_t req = core_->new_request_id();
  auto stream = open_stream<std::vector<ContractDescription>>(
      core_, [&] { return core_->add_symbols(req); }, req_matching_symbols(req, pattern));
  if (!stream) return std::move(stream).error();
  if (auto list = stream->next_until(deadline)) return std::move(*list);
  if (!stream->finished()) return timed_out("no reply from TWS", limit);
  // A dropped connection must not read as "no such symbol".
  return stream->error().value_or(
      TwsError{TwsErrorKind::Closed, "the connection to TWS ended before a reply"});
}

TwsResult<std::vector<ContractDetails>> Client::contract_details(const Contract& contract,
                                                                 std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  int32_t req = core_->new_request_id();
  auto stream = open_stream<ContractDetails>(
      core_, [&] { return core_->add_details(req); }, req_contract_details(req, contract));
  if (!stream) return std::move(stream).error();
  std::vector<ContractDetails> list;
  while (auto details = stream->next_until(deadline)) list.push_back(std::move(*details));
  // Details without their end may lack the one that counts: no guess from part of a list.
  if (!stream->finished()) return timed_out("no end of the list from TWS", limit);
  if (!stream->ended()) {
    return stream->error().value_or(TwsError{TwsErrorKind::Closed, "contract details broke off"});
  }
  return list;
}

TwsResult<void> Client::place_order(int32_t order_id, const Contract& contract,
                                    const Order& order) {
  return core_->send(tws::place_order(order_id, contract, order));
}

TwsResult<Stream<OrderEvent>> Client::cancel_order(int32_t order_id,
                                                   std::string_view manual_cancel_time) {
  return open_stream<OrderEvent>(
      core_, [&] { return core_->add_cancel(order_id); },
      tws::cancel_order(order_id, manual_cancel_time));
}

TwsResult<Stream<PnlRecord>> Client::account_pnl(std::string_view account,
                                                 std::string_view model_code) {
  if (server_version() < kMinVersionPnl)
    return too_old("account P&L", kMinVersionPnl, server_version());
  int32_t req = core_->new_request_id();
  return open_stream<PnlRecord>(
      core_, [&] { return core_->add_pnl(req); }, req_pnl(req, account, model_code),
      cancel_pnl(req));
}

}  // namespace tellaro::ibkr::tws
