#include "connect.hpp"

#include "dxtrade/connect.hpp"

namespace tellaro::cli {

namespace {

using ConnectFunction = Result<BrokerSession> (*)(const config::Config&);

Result<BrokerSession> connect_dxtrade(const config::Config& config) {
  return dxtrade::dxtrade_connect(config);
}

Result<BrokerSession> ibkr_not_built(const config::Config&) {
  return BrokerError::config("Interactive Brokers is not supported by this build yet");
}

struct ConnectEntry {
  config::BrokerType type;
  ConnectFunction connect;
};

// One connect per broker kind.
constexpr ConnectEntry kConnects[] = {
    {config::BrokerType::Dxtrade, connect_dxtrade},
    {config::BrokerType::Ibkr, ibkr_not_built},
};

}  // namespace

Result<BrokerSession> connect_broker(const config::Config& config) {
  for (const ConnectEntry& entry : kConnects) {
    if (entry.type == config.broker.broker_type) return entry.connect(config);
  }
  return BrokerError::config("unknown broker type");
}

}  // namespace tellaro::cli
