#pragma once

// Shared pieces of the Interactive Brokers tests: what the simulator has received, and the stock
// contracts the tests serve.

#include <cstdint>
#include <string>
#include <vector>

#include "tws_sim.hpp"

namespace tellaro::ibkr::testing {

// The messages with this id that the simulator has received.
inline std::vector<sim::Fields> received(const sim::TwsSim& server, const std::string& id) {
  std::vector<sim::Fields> out;
  for (auto& m : server.received()) {
    if (!m.empty() && m[0] == id) out.push_back(m);
  }
  return out;
}

inline sim::msg::SimContract stock(int32_t con_id, const std::string& symbol) {
  sim::msg::SimContract c;
  c.con_id = con_id;
  c.symbol = symbol;
  return c;
}

}  // namespace tellaro::ibkr::testing
