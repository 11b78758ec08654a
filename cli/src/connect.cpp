/*
 * Picks the broker back end for a run: the configured broker type is looked up in a constant
 * table, and the matching entry's result, a session or an error, is returned unchanged.
 */
#include "connect.hpp"

#include "dxtrade/connect.hpp"
#include "ibkr/connect.hpp"

namespace tellaro::cli {

namespace {

using ConnectFunction = Result<BrokerSession> (*)(const config::Config&);

Result<BrokerSession> connect_dxtrade(const config::Config& config) {
  return dxtrade::dxtrade_connect(config);
}

Result<BrokerSession> connect_ibkr(const config::Config& config) {
  return ibkr::ibkr_connect(config);
}

struct ConnectEntry {
  config::BrokerType type;
  ConnectFunction connect;
};

// One connect per broker kind.
constexpr ConnectEntry kConnects[] = {
    {config::BrokerType::Dxtrade, connect_dxtrade},
    {config::BrokerType::Ibkr, connect_ibkr},
};

}  // namespace

Result<BrokerSession> connect_broker(const config::Config& config) {
  for (const ConnectEntry& entry : kConnects) {
    if (entry.type == config.broker.broker_type) return entry.connect(config);
  }
  // Reached when the type has no row in kConnects, so a new broker kind needs its row there.
  return BrokerError::config("unknown broker type");
}

}  // namespace tellaro::cli
