#include "dxtrade/push/frame.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dxtrade/push/decode.hpp"
#include "dxtrade/push/envelope.hpp"
#include "json/scan.hpp"

namespace tellaro::dxtrade {

namespace {

constexpr std::size_t kTrackingIdLength = 36;

// The end of a piece that holds a JSON text: the first '|' outside the string literals of its
// top-level value. Once that value closes, the piece ends at the next '|' as any other.
std::size_t json_piece_end(std::string_view frame, std::size_t start) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = start; i < frame.size(); ++i) {
    if (in_string) {
      i = json::find_string_stop(frame, i);  // a control character here is passed over
      if (i == frame.size()) break;
      if (frame[i] == '\\') {
        ++i;
      } else if (frame[i] == '"') {
        in_string = false;
      }
      continue;
    }
    const char c = frame[i];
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

// Where the piece that starts at `start` ends: at the next '|', or for a JSON text at the first
// '|' outside its string literals.
std::size_t piece_end(std::string_view frame, std::size_t start) {
  if (start < frame.size() && (frame[start] == '{' || frame[start] == '[')) {
    return json_piece_end(frame, start);
  }
  const std::size_t bar = frame.find('|', start);
  return bar == std::string_view::npos ? frame.size() : bar;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A message the frame keeps: masked, reported, and then handed on.
void keep(PushMessage&& message, const SessionSecrets& secrets,
          std::vector<PushMessage>& messages) {
  mask_rejections(message, secrets);
  report_rejections(message);
  messages.push_back(std::move(message));
}

// A JSON piece read in place, so the frame is not scanned for its end first. Its text reads as a
// whole when it holds an envelope and only white space follows up to the next '|'; the message
// is then kept, never before. A text that does not read gives no end, and the piece is cut as
// split_push_frame cuts it.
std::optional<std::size_t> read_in_place(std::string_view frame, std::size_t start,
                                         const SessionSecrets& secrets,
                                         std::vector<PushMessage>& messages) {
  json::Reader reader(frame.substr(start));
  auto message = push_message_from_reader(reader);
  if (!message) return std::nullopt;
  // A valid text closes where the cut would close it; the piece goes on to the next '|'.
  const std::size_t after = start + reader.consumed();
  std::size_t end = frame.find('|', after);
  if (end == std::string_view::npos) end = frame.size();
  const std::string_view rest = frame.substr(after, end - after);
  if (std::all_of(rest.begin(), rest.end(), is_space)) keep(std::move(*message), secrets, messages);
  return end;
}

}  // namespace

std::vector<std::string_view> split_push_frame(std::string_view frame) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = piece_end(frame, start);
    pieces.push_back(frame.substr(start, end - start));
    if (end == frame.size()) break;
    start = end + 1;
  }
  return pieces;
}

PushFrame parse_push_frame(std::string_view frame, const SessionSecrets& secrets) {
  PushFrame out;
  for (std::size_t start = 0;;) {
    std::optional<std::size_t> end;
    if (start < frame.size() && (frame[start] == '{' || frame[start] == '[')) {
      end = read_in_place(frame, start, secrets, out.messages);
    }
    if (!end) {
      end = piece_end(frame, start);
      const std::string_view piece = frame.substr(start, *end - start);
      if (!piece.empty() && !all_digits(piece)) {
        if (!out.tracking_id && is_tracking_id(piece)) {
          out.tracking_id = std::string(piece);
        } else if (auto message = push_message_from_text(piece)) {
          keep(std::move(message).value(), secrets, out.messages);
        }
      }
    }
    if (*end == frame.size()) break;
    start = *end + 1;
  }
  return out;
}

}  // namespace tellaro::dxtrade
