#pragma once

#include "tws_sim.hpp"

namespace tellaro::sim {

// The paper accounts "DU7001234,DU7001235" of a small demo gateway: two positions and two working
// orders on the first, its account summary, and AAPL for symbol search and contract details.
inline constexpr const char* kDemoAccounts = "DU7001234,DU7001235";
void answer_as_demo_gateway(TwsSim& sim);

}  // namespace tellaro::sim
