/*
 * Plays a gateway on loopback, with one thread accepting clients and one worker per connection. A
 * worker reads the handshake, then records each request, wakes wait_for and sends what the handler
 * for its message id returns, unless an option scripts a fault instead. Test threads may add
 * handlers, push messages or read the record meanwhile, so `mutex_` guards those shared lists,
 * while each connection's `send_mutex` keeps messages from mixing on the wire. `connections_`
 * holds every accepted connection until destruction, so a worker that returns does not thereby
 * close its socket.
 */
#include "tws_sim.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tellaro::sim {

struct TwsSim::Connection {
  // -1 once a reset has closed it.
  std::atomic<int> fd{-1};
  // Once set, nothing more is sent.
  std::atomic<bool> silent{false};
  // Held for a whole batch, as the worker's answers and a test's push may come from different
  // threads.
  std::mutex send_mutex;
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error return, where SIGPIPE would end the whole test process.
bool send_bytes(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends, so a frame split over several receives builds up in `buffer`. False means the stream
// has ended or failed.
bool receive_more(int fd, std::string& buffer) {
  char chunk[4096];
  while (true) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// Closes with an RST instead of an orderly FIN.
void reset(std::atomic<int>& fd) {
  // Taking the descriptor out first leaves -1 behind, so ~Connection does not close the same
  // number again.
  const int was = fd.exchange(-1);
  if (was < 0) return;
  // Linger switched on with a timeout of zero makes close discard unsent data and send RST.
  linger abort{1, 0};
  ::setsockopt(was, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(was);
}

// A frame length of 4 GiB - 1 and the first bytes of its "payload".
std::string huge_frame_start() { return std::string(4, '\xFF') + std::string(4096, 'x'); }

// Field i of a request, or the empty text past its end.
std::string field(const Fields& f, std::size_t i) { return i < f.size() ? f[i] : std::string(); }

}  // namespace

// Binds first, then fills the backlog if asked, installs the default handlers and starts the
// acceptor last, so the handlers need no lock here. With `listen` off the port stays bound but
// connects are refused. A throwing constructor runs no destructor, hence the explicit closes on
// each failure path.
TwsSim::TwsSim(TwsSimOptions options) : options_(std::move(options)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("tws sim: socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(options_.port));
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (options_.listen && ::listen(listen_fd_, options_.answer_connects ? 16 : 0) != 0) ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("tws sim: cannot listen on loopback");
  }
  // getsockname has put the bound port into `addr`, so a requested port of 0 yields the one the
  // kernel chose.
  port_ = ntohs(addr.sin_port);
  if (options_.listen && !options_.answer_connects) {
    // With a backlog of 0 the kernel queues one connection and drops the SYNs after it.
    filler_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler_fd_ < 0 || ::connect(filler_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      if (filler_fd_ >= 0) ::close(filler_fd_);
      ::close(listen_fd_);
      throw std::runtime_error("tws sim: cannot fill the backlog");
    }
  }

  // Answers a real TWS gives even with an empty account.
  handlers_[17] = [this](const Fields&) {
    return std::vector<Fields>{msg::managed_accounts(options_.accounts)};
  };
  handlers_[61] = [](const Fields&) { return std::vector<Fields>{msg::position_end()}; };
  handlers_[62] = [](const Fields& r) {
    return std::vector<Fields>{msg::account_summary_end(field(r, 2))};
  };
  handlers_[16] = [](const Fields&) { return std::vector<Fields>{msg::open_order_end()}; };
  handlers_[9] = [](const Fields& r) {
    return std::vector<Fields>{msg::contract_data_end(field(r, 2))};
  };
  // The request id is field 1 here, but field 2 in the summary and contract requests above.
  handlers_[81] = [](const Fields& r) {
    return std::vector<Fields>{msg::symbol_samples(field(r, 1), {})};
  };
  if (options_.listen && options_.answer_connects) {
    acceptor_ = std::thread([this] { accept_loop(); });
  }
}

// Setting `stopping_` and shutting the sockets down under one lock leaves no gap: a connection is
// either listed and shut down here, or accept_loop sees the flag and drops it. The lock is
// released before the joins because workers need it to finish.
TwsSim::~TwsSim() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor appends to `workers_`, so it must have ended before that list is walked. The
  // listening socket is closed only afterwards, so accept4 never runs on a reused descriptor
  // number.
  if (acceptor_.joinable()) acceptor_.join();
  if (filler_fd_ >= 0) ::close(filler_fd_);
  ::close(listen_fd_);
  for (auto& w : workers_) w.join();
}

// Replaces any handler already set for the id, the defaults included. Message 71 is dealt with in
// serve and never gets to a handler.
void TwsSim::on(int message_id, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[message_id] = std::move(handler);
}

// Sends from a copy of the list, so a client that is slow to read does not hold `mutex_` and stall
// the workers. Call it once the handshake is over: a message pushed earlier would go out ahead of
// the version reply.
void TwsSim::push(const Fields& message) {
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard lock(mutex_);
    targets = connections_;
  }
  for (auto& c : targets) send_to(*c, {message});
}

// Only shuts the sockets down; each worker then sees the end of its stream and returns.
void TwsSim::drop_clients() {
  std::lock_guard lock(mutex_);
  for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
}

std::vector<Fields> TwsSim::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> TwsSim::handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

// Returns the `count`-th request with this id, counting from 1 and including those already
// received, or nothing after the time limit. With ids 9, 61, 9 on record, (9, 2) gives the third
// request. A request is recorded before it is answered, so its reply may still be under way.
std::optional<Fields> TwsSim::wait_for(int message_id, std::size_t count) const {
  const std::string id = std::to_string(message_id);
  std::optional<Fields> last;
  auto seen = [&] {
    std::size_t n = 0;
    for (const auto& m : received_) {
      if (!m.empty() && m[0] == id && ++n == count) {
        last = m;
        return true;
      }
    }
    return false;
  };
  std::unique_lock lock(mutex_);
  // A bound only so that a broken client fails its test instead of hanging it.
  arrived_.wait_for(lock, std::chrono::seconds(10), seen);
  return last;
}

void TwsSim::accept_loop() {
  while (true) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Small writes leave at once instead of being gathered, which the byte-by-byte handshake
    // depends on.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void TwsSim::send_to(Connection& connection, const std::vector<Fields>& messages) {
  std::lock_guard lock(connection.send_mutex);
  // Checked under the lock, so nothing follows once send_cut has set the flag.
  if (connection.silent) return;
  for (const auto& m : messages) {
    if (!send_bytes(connection.fd, encode_message(m))) return;
  }
}

// Sends the first `after` messages of the answer, then the fault: with `after` 2, a reply of five
// loses its last three. A shorter reply goes out whole and the fault still follows. False tells
// serve that the connection is closed. Requires `options_.cut` to be set.
bool TwsSim::send_cut(Connection& connection, std::vector<Fields> reply) {
  const TwsSimOptions::Cut& cut = *options_.cut;
  if (reply.size() > cut.after) reply.resize(cut.after);
  send_to(connection, reply);
  if (cut.kind == TwsSimOptions::Cut::Kind::Unended) return true;
  // Taken only now because send_to locks the same mutex, which is not recursive.
  std::lock_guard lock(connection.send_mutex);
  switch (cut.kind) {
    case TwsSimOptions::Cut::Kind::Reset:
      reset(connection.fd);
      return false;
    case TwsSimOptions::Cut::Kind::HugeFrame:
      send_bytes(connection.fd, huge_frame_start());
      break;
    case TwsSimOptions::Cut::Kind::Silent:
    case TwsSimOptions::Cut::Kind::Unended:
      break;
  }
  connection.silent = true;
  return true;
}

// Copies the handler out and runs it unlocked, so a handler may itself call on or push without
// deadlock. An id with no handler gets an empty reply, so nothing is sent.
std::vector<Fields> TwsSim::answer(const Fields& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(request.empty() ? -1 : std::atoi(request[0].c_str()));
    if (it == handlers_.end()) return {};
    handler = it->second;
  }
  return handler(request);
}

// `buffer` lives as long as the connection, since one receive may bring the end of one message and
// the start of the next.
void TwsSim::serve(std::shared_ptr<Connection> connection) {
  std::string buffer;
  // "API\0", then the framed version range.
  while (buffer.size() < 4) {
    if (!receive_more(connection->fd, buffer)) return;
  }
  if (buffer.compare(0, 4, std::string("API\0", 4)) != 0) return;
  buffer.erase(0, 4);
  std::optional<std::string> versions;
  while (!(versions = take_payload(buffer))) {
    if (!receive_more(connection->fd, buffer)) return;
  }
  {
    std::lock_guard lock(mutex_);
    handshakes_.push_back(*versions);
  }
  if (options_.refuse_handshake) {
    ::shutdown(connection->fd, SHUT_RDWR);
    return;
  }
  if (options_.huge_handshake_frame) {
    send_bytes(connection->fd, huge_frame_start());
    // The version reply below still reaches send_to, which drops it for a silent connection.
    // Reading goes on, so later requests are recorded though unanswered.
    connection->silent = true;
  } else if (options_.silent_handshake) {
    connection->silent = true;
  }
  const Fields version_reply{std::to_string(options_.server_version), options_.connection_time};
  if (options_.handshake_trickle.count() > 0 && !connection->silent) {
    // Each byte waits its turn: version 176 with a 20-character time makes 29 bytes, length
    // included, or 2.9 s at 100 ms each.
    for (char byte : encode_message(version_reply)) {
      std::this_thread::sleep_for(options_.handshake_trickle);
      {
        std::lock_guard lock(mutex_);
        // Without this check the destructor's join would have to wait out the rest of the trickle.
        if (stopping_) return;
      }
      if (!send_bytes(connection->fd, std::string(1, byte))) return;
    }
  } else {
    send_to(*connection, {version_reply});
  }

  while (true) {
    while (auto payload = take_payload(buffer)) {
      Fields request = split_payload(*payload);
      {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
      }
      arrived_.notify_all();
      if (!request.empty() && request[0] == "71") {
        if (options_.refuse_client_id) {
          send_to(*connection,
                  {msg::error(-1, 326,
                              "Unable to connect as the client id is already in use. Retry with "
                              "a unique client id.")});
          ::shutdown(connection->fd, SHUT_RDWR);
          return;
        }
        if (!options_.skip_initial_messages) {
          std::vector<Fields> initial;
          if (options_.unsolicited_accounts) {
            initial.push_back(msg::managed_accounts(options_.accounts));
          }
          initial.push_back(msg::next_valid_id(options_.next_valid_id));
          send_to(*connection, initial);
        }
        continue;
      }
      // A silent connection is not cut again, so a "silent" or "huge frame" cut strikes once per
      // connection, while an "unended" one repeats with each matching request.
      const bool cut_here = options_.cut && !connection->silent && !request.empty() &&
                            request[0] == std::to_string(options_.cut->message_id);
      if (!cut_here) {
        send_to(*connection, answer(request));
      } else if (!send_cut(*connection, answer(request))) {
        return;
      }
    }
    // Reached only when `buffer` holds no whole frame, so requests that arrived together are all
    // answered before the next blocking receive.
    if (!receive_more(connection->fd, buffer)) return;
  }
}

}  // namespace tellaro::sim
