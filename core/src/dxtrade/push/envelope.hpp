#pragma once

#include <string_view>

#include "dxtrade/push/push_message.hpp"
#include "json/failure.hpp"

namespace tellaro::dxtrade {

// One whole JSON text as an envelope, object ({type, accountId, body}, each key at most once)
// or array form; only white space may surround it. Nesting is limited by the JSON reader.
json::JsonResult<WsEnvelope> ws_envelope_from_text(std::string_view text);

}  // namespace tellaro::dxtrade
