#pragma once

#include <string_view>

#include "dxtrade/push/push_message.hpp"
#include "json/failure.hpp"
#include "json/reader.hpp"

namespace tellaro::dxtrade {

// One whole JSON text as an envelope, object ({type, accountId, body}, each key at most once)
// or array form; only white space may surround it. Nesting is limited by the JSON reader.
json::JsonResult<WsEnvelope> ws_envelope_from_text(std::string_view text);

// The same text read and decoded at once: decode_push_message(*ws_envelope_from_text(text)),
// with the body's records read straight from the text instead of from a value built first.
// Fails where ws_envelope_from_text fails, with the same text. Reports nothing: the caller
// masks and reports a message it keeps (mask_rejections, report_rejections).
json::JsonResult<PushMessage> push_message_from_text(std::string_view text);
// The same for the envelope that starts where `reader` stands; what follows it is not looked at.
json::JsonResult<PushMessage> push_message_from_reader(json::Reader& reader);

}  // namespace tellaro::dxtrade
