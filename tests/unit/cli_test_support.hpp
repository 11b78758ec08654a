#pragma once

// Shared pieces of the front end's tests: a console that records both streams and turns an
// exit into an exception, a scriptable Broker with a stream starter over a real channel, and
// updates and snapshots made from push frames as the program reads them.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "broker.hpp"
#include "console.hpp"
#include "dxtrade/auth/session_secrets.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/updates.hpp"
#include "state.hpp"

namespace tellaro::cli::testing {

struct ExitCalled {
  int code;
};

class RecordingConsole : public Console {
 public:
  std::string out_text;
  std::string err_text;

  void out(std::string_view text) override { out_text += text; }
  void err(std::string_view text) override { err_text += text; }

 protected:
  void end(int code) override { throw ExitCalled{code}; }
};

// Runs `body` and returns the exit code it ended with, or -1 when it returned normally.
template <class F>
int exit_code_of(F&& body) {
  try {
    body();
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
  return -1;
}

class FakeBroker : public Broker {
 public:
  std::map<std::string, Result<std::vector<SymbolSearchResult>>> search_replies;
  std::map<std::string, Result<Instrument>> instrument_replies;
  Result<void> switch_reply;
  Result<void> history_reply;
  Result<void> issue_reply;
  Result<void> accept_reply;
  Result<void> decline_reply;
  // Runs inside order_history / short_locate_issue, after the call is recorded.
  std::function<void()> on_request;

  std::vector<std::string> calls;  // "search AAPL", "history 1 2", ...

  Result<std::string> place_order(const std::string&, const std::string&, const std::string&,
                                  double, std::optional<double>, std::optional<double>,
                                  const std::string&, const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    return unused();
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override {
    return unused();
  }
  Result<std::string> close_position(const std::string&, const std::string&) override {
    return unused();
  }
  Result<std::vector<SymbolSearchResult>> search_symbols(const std::string& query) override {
    calls.push_back("search " + query);
    auto found = search_replies.find(query);
    if (found == search_replies.end()) return std::vector<SymbolSearchResult>{};
    return found->second;
  }
  Result<Instrument> instrument_info(const std::string& symbol) override {
    calls.push_back("instrument " + symbol);
    auto found = instrument_replies.find(symbol);
    if (found == instrument_replies.end()) return BrokerError::http("no instrument " + symbol);
    return found->second;
  }
  Result<void> switch_account(const std::string& account_id) override {
    calls.push_back("switch " + account_id);
    return switch_reply;
  }
  Result<void> subscribe_quotes(const std::vector<std::string>&) override { return unused(); }
  Result<void> subscribe_depth(const std::vector<std::string>&,
                               const std::vector<std::string>&) override {
    return unused();
  }
  Result<void> subscribe_time_and_sales(const std::vector<std::string>&,
                                        const std::vector<std::string>&) override {
    return unused();
  }
  Result<std::vector<Position>> fetch_positions() override { return unused(); }
  Result<std::vector<Order>> fetch_open_orders() override { return unused(); }
  std::string_view broker_name() const override { return "fake"; }
  Result<void> order_history(std::int64_t from_ms, std::int64_t to_ms) override {
    calls.push_back("history " + std::to_string(from_ms) + " " + std::to_string(to_ms));
    if (on_request) on_request();
    return history_reply;
  }
  Result<void> short_locate_issue(const std::string& symbol, std::int64_t quantity,
                                  const std::string& destination) override {
    calls.push_back("issue " + symbol + " " + std::to_string(quantity) + " " + destination);
    if (on_request) on_request();
    return issue_reply;
  }
  Result<void> short_locate_accept(const std::string& locate_id) override {
    calls.push_back("accept " + locate_id);
    return accept_reply;
  }
  Result<void> short_locate_decline(const std::string& locate_id) override {
    calls.push_back("decline " + locate_id);
    return decline_reply;
  }
  void disconnect() override { calls.push_back("disconnect"); }

 private:
  static BrokerError unused() { return BrokerError::config("not used by the front end"); }
};

inline BrokerUpdate orders_update(std::string account, std::vector<Order> orders) {
  return update::Orders{std::move(account), std::move(orders)};
}

// One push envelope as the platform writes it; `account` is the accountId's JSON text.
inline std::string envelope(std::string_view type, std::string_view account,
                            std::string_view body) {
  return "{\"type\":\"" + std::string(type) + "\",\"accountId\":" + std::string(account) +
         ",\"body\":" + std::string(body) + "}";
}

// The updates push frames stand for, read as the push reader thread reads them.
inline std::vector<BrokerUpdate> updates_of_frames(const std::vector<std::string>& frames) {
  const dxtrade::SessionSecrets no_secrets("");
  std::vector<BrokerUpdate> out;
  for (const std::string& frame : frames) {
    for (auto& message : dxtrade::parse_push_frame(frame, no_secrets).messages) {
      for (auto& update : dxtrade::push_message_to_updates(std::move(message))) {
        out.push_back(std::move(update));
      }
    }
  }
  return out;
}

// A snapshot as the initial read builds it: every update of the frames applied in order.
inline BrokerState snapshot_of(const std::vector<std::string>& frames) {
  BrokerState state;
  for (auto& update : updates_of_frames(frames)) apply_update(state, std::move(update));
  return state;
}

// A session over a FakeBroker whose stream starter hands out a real channel. Updates sent
// before the start are what the drain finds; `feed` sends from a thread of its own and then
// lets go of its sender, which closes the channel once the test has released `sender` too.
struct FakeSession {
  std::shared_ptr<FakeBroker> broker = std::make_shared<FakeBroker>();
  UpdateSender sender;
  UpdateReceiver receiver;
  int starts = 0;
  BrokerSession session;
  std::thread feeder;

  FakeSession() {
    auto [tx, rx] = make_update_channel();
    sender = std::move(tx);
    receiver = std::move(rx);
    session.broker = broker;
    session.start_stream = [this]() -> Result<StartedStream> {
      ++starts;
      return StartedStream{std::move(receiver), ThreadHandle()};
    };
  }

  FakeSession(const FakeSession&) = delete;
  ~FakeSession() {
    if (feeder.joinable()) feeder.join();
  }

  // On the request a thread starts sending `updates` in order; when it is done every sender
  // is gone and the channel closes.
  void answer_with(std::vector<BrokerUpdate> updates) {
    broker->on_request = [this, updates]() mutable {
      feeder = std::thread([worker = std::move(sender), updates = std::move(updates)]() mutable {
        for (auto& update : updates) worker.send(std::move(update));
      });
    };
  }
};

}  // namespace tellaro::cli::testing
