/*
 * Defines what a connect hands over and the broker interface the commands call. A BrokerSession
 * carries the gathered state, a shared Broker for requests and a starter for the update stream.
 * Calling the starter gives a StartedStream, whose receiver delivers updates while the broker's
 * threads run detached from their handle. Some requests return their answer directly;
 * order_history reports only success or failure, and its orders are read from the stream.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channel.hpp"
#include "error.hpp"
#include "model/instrument.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "state.hpp"

namespace tellaro {

// One hit of a symbol search.
struct SymbolSearchResult {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> exchange;
  std::optional<double> tick_size;

  // Compares member by member; two results whose tick_size is NaN are unequal, as NaN never equals
  // itself.
  bool operator==(const SymbolSearchResult&) const = default;
};

// The interface both brokers implement. Called through a shared handle, possibly from
// several threads at once: implementations guard their own mutable parts.
class Broker {
 public:
  // Virtual, so an implementation can be destroyed through a pointer to Broker.
  virtual ~Broker() = default;

  // A price, position effect or instrument id that doesn't apply is passed as an empty optional,
  // which keeps it distinct from a price of 0 or an empty text.
  virtual Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                          const std::string& order_type, double quantity,
                                          std::optional<double> limit_price,
                                          std::optional<double> stop_price,
                                          const std::string& time_in_force,
                                          const std::optional<std::string>& position_effect,
                                          const std::optional<std::string>& instrument_id) = 0;
  virtual Result<std::string> cancel_order(const std::string& account_id,
                                           const std::string& order_chain_id) = 0;
  virtual Result<std::string> close_position(const std::string& position_code,
                                             const std::string& symbol) = 0;
  virtual Result<std::vector<SymbolSearchResult>> search_symbols(const std::string& query) = 0;
  virtual Result<Instrument> instrument_info(const std::string& symbol) = 0;
  virtual Result<void> switch_account(const std::string& account_id) = 0;
  virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols) = 0;
  virtual Result<void> subscribe_depth(const std::vector<std::string>& add,
                                       const std::vector<std::string>& remove) = 0;
  virtual Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                                const std::vector<std::string>& remove) = 0;
  virtual Result<std::vector<Position>> fetch_positions() = 0;
  virtual Result<std::vector<Order>> fetch_open_orders() = 0;
  // The view has to refer to text that outlives the call, such as a literal.
  virtual std::string_view broker_name() const = 0;
  // Both bounds are milliseconds since the epoch. Start the stream before calling this, since the
  // orders arrive there as update::Orders.
  virtual Result<void> order_history(std::int64_t from_ms, std::int64_t to_ms) = 0;
  virtual Result<void> short_locate_issue(const std::string& symbol, std::int64_t quantity,
                                          const std::string& destination) = 0;
  virtual Result<void> short_locate_accept(const std::string& locate_id) = 0;
  virtual Result<void> short_locate_decline(const std::string& locate_id) = 0;
  virtual void disconnect() = 0;
};

// The first worker thread of a started stream. Releasing the handle detaches the thread.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(std::thread thread) : thread_(std::move(thread)) {}
  ThreadHandle(ThreadHandle&&) noexcept = default;
  ThreadHandle& operator=(ThreadHandle&& other) noexcept {
    // Has to come before the assignment: move-assigning to a std::thread that is still joinable
    // terminates the program.
    release();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~ThreadHandle() { release(); }
  void release() {
    // detach throws on a handle without a thread, so the test lets release run on an empty or
    // moved-from handle and more than once.
    if (thread_.joinable()) thread_.detach();
  }

 private:
  std::thread thread_;
};

// Members are destroyed in reverse order, so the thread is detached before the receiver goes.
// Nothing joins it, so the worker may still be running after both are gone.
struct StartedStream {
  UpdateReceiver receiver;
  ThreadHandle thread;
};

// Starts the broker's worker threads; called at most once. Owns the resources it hands to
// them (the push WebSocket, the subscriptions) until then.
using StreamStarter = std::function<Result<StartedStream>()>;

// What a successful connect gives.
struct BrokerSession {
  BrokerState state;
  std::shared_ptr<Broker> broker;
  // Empty once start_update_stream has taken it.
  StreamStarter start_stream;
};

}  // namespace tellaro
