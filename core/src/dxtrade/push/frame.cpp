#include "dxtrade/push/frame.hpp"

#include <algorithm>
#include <cstring>

#include "dxtrade/push/decode.hpp"
#include "dxtrade/push/envelope.hpp"

namespace tellaro::dxtrade {

namespace {

constexpr std::size_t kTrackingIdLength = 36;

// The end of a piece that holds a JSON text: the first '|' outside the string literals of its
// top-level value. Once that value closes, the piece ends at the next '|' as any other.
std::size_t json_piece_end(std::string_view frame, std::size_t start) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = start; i < frame.size(); ++i) {
    const char c = frame[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) {
          const std::size_t bar = frame.find('|', i + 1);
          return bar == std::string_view::npos ? frame.size() : bar;
        }
        break;
      case '|':
        return i;
      default:
        break;
    }
  }
  return frame.size();
}

bool all_digits(std::string_view piece) {
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_tracking_id(std::string_view piece) {
  return piece.size() == kTrackingIdLength && std::all_of(piece.begin(), piece.end(), [](char c) {
           return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                  (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::vector<std::string_view> split_push_frame(std::string_view frame) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end;
    if (start < frame.size() && (frame[start] == '{' || frame[start] == '[')) {
      end = json_piece_end(frame, start);
    } else {
      end = frame.find('|', start);
      if (end == std::string_view::npos) end = frame.size();
    }
    pieces.push_back(frame.substr(start, end - start));
    if (end == frame.size()) break;
    start = end + 1;
  }
  return pieces;
}

PushFrame parse_push_frame(std::string_view frame) {
  PushFrame out;
  for (std::string_view piece : split_push_frame(frame)) {
    if (piece.empty() || all_digits(piece)) continue;
    if (!out.tracking_id && is_tracking_id(piece)) {
      out.tracking_id = std::string(piece);
      continue;
    }
    auto envelope = ws_envelope_from_text(piece);
    if (!envelope) continue;
    out.messages.push_back(decode_push_message(std::move(envelope).value()));
  }
  return out;
}

}  // namespace tellaro::dxtrade
