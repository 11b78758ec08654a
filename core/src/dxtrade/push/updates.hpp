#pragma once

// Decoded push messages into broker-neutral update events.

#include <vector>

#include "dxtrade/push/push_message.hpp"
#include "model/account.hpp"
#include "state.hpp"
#include "update.hpp"

namespace tellaro::dxtrade {

// The updates one message stands for, in order. Unknown gives none, or one Unreadable when its
// body could not be read.
std::vector<BrokerUpdate> push_message_to_updates(PushMessage message);

// The id becomes display text (null: empty); the rest is moved over unchanged.
Account account_from_dxtrade_account(DxTradeAccount account);

// Expands the message and applies each update to the state in order.
void apply_push_message(BrokerState& state, PushMessage message);

}  // namespace tellaro::dxtrade
