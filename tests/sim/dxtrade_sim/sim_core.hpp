// State that the simulator's sessions share: the record, the scripts and the open push
// connections. Scripts and record are thread-safe; the connection list is touched on the
// simulator's own thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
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
  std::vector<WsStep> connector_script(std::size_t index);

  // Simulator thread only.
  void add_connector(std::weak_ptr<Connector> connector);
  void push_now(const std::vector<WsStep>& steps);
  void forget_connectors();

 private:
  std::mutex mutex_;
  std::optional<std::vector<std::vector<WsStep>>> scripts_;
  std::vector<std::weak_ptr<Connector>> connectors_;
};

}  // namespace tellaro::sim
