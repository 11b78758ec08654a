// A scriptable DXtrade web platform on one loopback port: the landing page, the /api/ routes
// and the push connector (WebSocket) on the same port, run on a thread of its own. Unscripted
// routes and connections get a plausible built-in platform (default_data.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "default_data.hpp"
#include "frames.hpp"
#include "record.hpp"
#include "script.hpp"

namespace tellaro::sim {

class SimCore;
class Server;

class DxtradeSim {
 public:
  DxtradeSim();
  ~DxtradeSim();  // stops
  DxtradeSim(const DxtradeSim&) = delete;
  DxtradeSim& operator=(const DxtradeSim&) = delete;

  // Listens on 127.0.0.1 (port 0: any free port) and returns the port.
  std::uint16_t start(std::uint16_t port = 0);
  void stop();
  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // Routes. `path` without '?' matches the target's path, with '?' the whole target;
  // method "*" matches any method.
  void route(std::string method, std::string path, Reply reply);       // every time
  void route_once(std::string method, std::string path, Reply reply);  // next time, queued
  void clear_routes();
  void set_csrf_token(std::string token);  // of the built-in landing page
  // The login's accounts: a switch to any other is refused with 400, scripted or not. `records`
  // maps each id to its account record, `listed` is what an ACCOUNTS message lists (the built-in
  // switch pushes them).
  void hold_accounts(std::string current, std::vector<std::string> accounts,
                     nlohmann::ordered_json records, nlohmann::ordered_json listed);
  // The orders the history request answers from, those inside its range (of the current
  // account, for an order that names one).
  void set_history(nlohmann::ordered_json orders);

  // Push connections: each new one runs `steps` (replacing the built-in initial frames).
  void set_connector_script(std::vector<WsStep> steps);
  // Connection i runs scripts[min(i, n-1)].
  void set_connector_scripts(std::vector<std::vector<WsStep>> scripts);
  // A connection opened while `account` is current runs `steps`, whatever the others run.
  void set_account_connector_script(std::string account, std::vector<WsStep> steps);
  // Queues steps on every open push connection now. (A reply's pushes go to the connection
  // whose tracking id its request names, when the simulator handed that one out.)
  void push(std::vector<WsStep> steps);

  // The record.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::vector<ClientFrame> client_frames() const;
  std::size_t connector_count() const;
  std::string tracking_id(std::size_t connector) const;
  std::string current_account() const;  // of the built-in platform

  // Waits; false or none when the time ran out.
  bool wait_for_requests(std::size_t count, Millis timeout) const;
  std::optional<RecordedRequest> wait_for_request(std::string_view path, Millis timeout) const;
  bool wait_for_client_frames(std::size_t count, Millis timeout) const;
  std::optional<ClientFrame> wait_for_client_frame(ClientFrame::Kind kind, Millis timeout) const;
  bool wait_for_connectors(std::size_t count, Millis timeout) const;
  bool wait_for_connector_end(std::size_t connector, Millis timeout) const;

 private:
  std::unique_ptr<SimCore> core_;
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
};

}  // namespace tellaro::sim
