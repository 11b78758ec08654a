/*
 * Decides which steps a new push connection runs and which open connections receive later pushes.
 * Scripts are set from other threads, so the mutex guards them; connectors are held by weak
 * pointers, so the list keeps no session alive.
 */
#include "sim_core.hpp"

#include <algorithm>

#include "connector.hpp"

namespace tellaro::sim {

void SimCore::set_connector_scripts(std::vector<std::vector<WsStep>> scripts) {
  std::lock_guard lock(mutex_);
  // One empty script stands in for none, or size() - 1 in connector_script would wrap around.
  if (scripts.empty()) scripts.emplace_back();
  scripts_ = std::move(scripts);
}

void SimCore::set_account_connector_script(std::string account, std::vector<WsStep> steps) {
  std::lock_guard lock(mutex_);
  account_scripts_[std::move(account)] = std::move(steps);
}

std::vector<WsStep> SimCore::connector_script(std::size_t index) {
  // The platform is asked outside the lock, here and in the fallback below, so mutex_ is never
  // held during a call into it.
  const std::string current = platform.current_account();
  {
    std::lock_guard lock(mutex_);
    if (auto own = account_scripts_.find(current); own != account_scripts_.end()) {
      return own->second;
    }
    // The last script repeats: with two set, connection 5 runs script 1.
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

void SimCore::push_reply(const RecordedRequest& request, const std::vector<WsStep>& steps) {
  if (steps.empty()) return;
  const std::optional<std::string> asking = request.header("X-Atmosphere-tracking-id");
  const auto records = recorder.connectors();
  const bool handed_out =
      asking && std::any_of(records.begin(), records.end(),
                            [&](const ConnectorRecord& r) { return r.tracking_id == *asking; });
  // An id that is on record but whose connection has closed skips this branch, matches nothing
  // below, and its steps are dropped.
  if (!handed_out) {
    push_now(steps);
    return;
  }
  for (const auto& weak : connectors_) {
    if (auto connector = weak.lock(); connector && connector->tracking_id() == *asking) {
      connector->enqueue(steps);
    }
  }
}

void SimCore::forget_connectors() { connectors_.clear(); }

}  // namespace tellaro::sim
