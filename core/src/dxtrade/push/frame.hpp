#pragma once

// Splitting one push-channel text frame into its tracking id and decoded messages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/auth/session_secrets.hpp"
#include "dxtrade/push/push_message.hpp"

namespace tellaro::dxtrade {

struct PushFrame {
  std::optional<std::string> tracking_id;  // 36 characters of hex digits and '-'
  std::vector<PushMessage> messages;       // one per envelope piece that parsed, in order
};

// Never fails; pieces that are not envelopes are skipped silently. Each message kept has its
// rejections masked with the session's secrets, then reported (mask_rejections,
// report_rejections).
PushFrame parse_push_frame(std::string_view frame, const SessionSecrets& secrets);

// The pieces of a frame in order: cut at every '|', except inside a JSON string of a piece that
// starts with '{' or '[' (so a '|' in a text field does not break its envelope apart).
std::vector<std::string_view> split_push_frame(std::string_view frame);

}  // namespace tellaro::dxtrade
