#pragma once

// The push message decoder: one envelope into one typed message.

#include "dxtrade/push/push_message.hpp"

namespace tellaro::dxtrade {

// Never fails: a type it does not know, or a body it cannot read, gives Unknown with the
// envelope's type and body unchanged.
PushMessage decode_push_message(WsEnvelope envelope);

}  // namespace tellaro::dxtrade
