#pragma once

// The push message decoder: one envelope into one typed message.

#include "dxtrade/auth/session_secrets.hpp"
#include "dxtrade/push/push_message.hpp"
#include "json/reader.hpp"

namespace tellaro::dxtrade {

// Never fails: a type it does not know, or a body it cannot read, gives Unknown with the
// envelope's type and body unchanged. Reports the rejections it decodes (report_rejections).
PushMessage decode_push_message(WsEnvelope envelope);
// The same with the accountId given as its display text (json_value_to_text).
PushMessage decode_push_message(std::string type, nlohmann::json body, std::string account);

// The same for an envelope read from text, its body where `reader` stands: the body's records
// are read straight from the text, and the body is read to its end. When it is malformed the
// reader has failed, and the message is to be dropped with the envelope. Reports nothing: the
// envelope around the body may still turn out to be broken.
PushMessage decode_push_body(std::string&& type, std::string&& account, json::Reader& reader);

// Writes "[ws] ORDER REJECTED: ..." to stderr for each rejection an OrderRejections message
// holds; any other message writes nothing. Called once for each message that is kept.
void report_rejections(const PushMessage& message);

// Masks the session's secrets in each rejection's reason, the platform's own words, which may
// quote the order request or the session: every line and report that shows the rejection then
// shows it masked. The symbol and order code stay exact, since orders are matched by them.
void mask_rejections(PushMessage& message, const SessionSecrets& secrets);

}  // namespace tellaro::dxtrade
