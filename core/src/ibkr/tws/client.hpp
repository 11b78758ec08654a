#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ibkr/tws/records.hpp"
#include "ibkr/tws/stream.hpp"

namespace tellaro::ibkr::tws {

class Core;

// The bound of a request's wait for its reply when the caller names none.
inline constexpr std::chrono::milliseconds kReplyLimit{10000};

// A connection to TWS / IB Gateway. One reader thread decodes every incoming message and hands
// it to the request it belongs to; any thread may make requests. Releasing the client closes the
// connection, which ends every stream still open.
class Client {
 public:
  struct Options {
    // One deadline for the whole connect: the TCP connect, the handshake and the wait for the
    // first next-valid-id message. Zero leaves the connect unbounded.
    std::chrono::milliseconds handshake_limit{10000};
  };

  // Handshake, start of the API session with `client_id`, and the first next valid order id.
  static TwsResult<std::shared_ptr<Client>> connect(const std::string& address, int32_t client_id,
                                                    Options options);
  static TwsResult<std::shared_ptr<Client>> connect(const std::string& address, int32_t client_id) {
    return connect(address, client_id, Options{});
  }

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  int server_version() const;
  const std::string& connection_time() const;
  int32_t client_id() const;

  // Request 17: the next accounts reply split at commas, empty pieces dropped; empty when the
  // connection ends first; TimedOut when no reply came within `limit`.
  TwsResult<std::vector<std::string>> managed_accounts(
      std::chrono::milliseconds limit = kReplyLimit);
  // Request 61, ended by message 62; cancel sends 64.
  TwsResult<Stream<PositionRow>> positions();
  // Request 62, ended by message 64; cancel sends 63.
  TwsResult<Stream<SummaryRow>> account_summary(std::string_view group, std::string_view tags);
  // Request 16: order status, open order and notices up to message 53.
  TwsResult<Stream<OrderEvent>> all_open_orders();
  // Every order status, open order, execution, commission report and order notice from now on.
  TwsResult<Stream<OrderEvent>> order_updates();
  // A fresh order id from the counter that TWS seeded; one more on each call.
  int32_t next_order_id();
  // Request 81, answered by one message 79; no reply at all is an error, TimedOut when none
  // came within `limit`.
  TwsResult<std::vector<ContractDescription>> matching_symbols(
      std::string_view pattern, std::chrono::milliseconds limit = kReplyLimit);
  // Request 9: every message 10 up to message 52; TimedOut when the end did not come within
  // `limit`.
  TwsResult<std::vector<ContractDetails>> contract_details(
      const Contract& contract, std::chrono::milliseconds limit = kReplyLimit);
  // Request 3; does not wait for an answer.
  TwsResult<void> place_order(int32_t order_id, const Contract& contract, const Order& order);
  // Request 4: the order's status messages and notices that follow.
  TwsResult<Stream<OrderEvent>> cancel_order(int32_t order_id, std::string_view manual_cancel_time);
  // Request 92: P&L records until cancelled (93 on cancel) or the connection ends.
  TwsResult<Stream<PnlRecord>> account_pnl(std::string_view account, std::string_view model_code);

 private:
  explicit Client(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_;
  std::thread reader_;
};

}  // namespace tellaro::ibkr::tws
