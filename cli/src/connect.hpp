#pragma once

#include "broker.hpp"
#include "config/config.hpp"

namespace tellaro::cli {

// The connect of the broker kind that `config` names; the record is read only.
Result<BrokerSession> connect_broker(const config::Config& config);

}  // namespace tellaro::cli
