// State that the simulator's sessions share: the record, the scripts and the open push
// connections. Scripts and record are thread-safe; the connection list is touched on the
// simulator's own thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "default_platform.hpp"
#include "record.hpp"
#include "route_table.hpp"
#include "script.hpp"

namespace tellaro::sim {

class Connector;

class SimCore {
 public:
  Recorder recorder;
  DefaultPlatform platform;
  RouteTable routes;

  // Push connection i runs script min(i, n-1); with none set, the platform's initial frames.
  void set_connector_scripts(std::vector<std::vector<WsStep>> scripts);
  // A connection opened while `account` is current runs these steps instead.
  void set_account_connector_script(std::string account, std::vector<WsStep> steps);
  std::vector<WsStep> connector_script(std::size_t index);

  // Simulator thread only.
  void add_connector(std::weak_ptr<Connector> connector);
  // On every open push connection.
  void push_now(const std::vector<WsStep>& steps);
  // A reply's pushes: on the connection whose tracking id the request names, as a platform
  // answers the channel that asked (nowhere once that one is gone). A request that names none,
  // or one the simulator never handed out, gets them on every open connection.
  void push_reply(const RecordedRequest& request, const std::vector<WsStep>& steps);
  void forget_connectors();

 private:
  std::mutex mutex_;
  std::optional<std::vector<std::vector<WsStep>>> scripts_;
  std::map<std::string, std::vector<WsStep>> account_scripts_;
  std::vector<std::weak_ptr<Connector>> connectors_;
};

}  // namespace tellaro::sim
