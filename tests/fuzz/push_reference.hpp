#pragma once

// The general way to decode a push frame, beside which the in-place read is checked: every piece
// that is not skipped parsed into an envelope value first, then decoded.

#include <string>
#include <string_view>

#include "dxtrade/push/decode.hpp"
#include "dxtrade/push/envelope.hpp"
#include "dxtrade/push/frame.hpp"

namespace tellaro::dxtrade {

inline PushFrame frame_through_values(std::string_view frame) {
  PushFrame out;
  for (std::string_view piece : split_push_frame(frame)) {
    if (piece.empty() || piece.find_first_not_of("0123456789") == std::string_view::npos) continue;
    if (!out.tracking_id && piece.size() == 36 &&
        piece.find_first_not_of("0123456789abcdefABCDEF-") == std::string_view::npos) {
      out.tracking_id = std::string(piece);
      continue;
    }
    auto envelope = ws_envelope_from_text(piece);
    if (envelope) out.messages.push_back(decode_push_message(std::move(*envelope)));
  }
  return out;
}

}  // namespace tellaro::dxtrade
