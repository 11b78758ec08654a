#include "sim_core.hpp"

#include <algorithm>

#include "connector.hpp"

namespace tellaro::sim {

void SimCore::set_connector_scripts(std::vector<std::vector<WsStep>> scripts) {
  std::lock_guard lock(mutex_);
  if (scripts.empty()) scripts.emplace_back();
  scripts_ = std::move(scripts);
}

std::vector<WsStep> SimCore::connector_script(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    if (scripts_) return (*scripts_)[std::min(index, scripts_->size() - 1)];
  }
  return platform.connector_script();
}

void SimCore::add_connector(std::weak_ptr<Connector> connector) {
  std::erase_if(connectors_, [](const auto& c) { return c.expired(); });
  connectors_.push_back(std::move(connector));
}

void SimCore::push_now(const std::vector<WsStep>& steps) {
  if (steps.empty()) return;
  for (const auto& weak : connectors_) {
    if (auto connector = weak.lock()) connector->enqueue(steps);
  }
}

void SimCore::forget_connectors() { connectors_.clear(); }

}  // namespace tellaro::sim
