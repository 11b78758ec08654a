/*
 * Builds the plain values that tests hand to the simulator: steps for a push connection and
 * replies for HTTP routes. The WsStep and Reply factories fill in fields and send nothing
 * themselves. The frame helpers write WebSocket frames by hand and wrap them in raw steps, so a
 * message can be cut or stalled at chosen bytes; they share frame_head for the length encoding.
 */
#include "script.hpp"

#include <algorithm>

#include "frames.hpp"

namespace tellaro::sim {

WsStep WsStep::text(std::string frame, Millis delay) {
  return WsStep{Kind::text, std::move(frame), std::nullopt, delay};
}

WsStep WsStep::envelopes(const std::vector<nlohmann::ordered_json>& envelopes, Millis delay) {
  // push_frame joins the envelopes into one frame, so they share a single delay; frames that must
  // arrive apart need a step each.
  return text(push_frame(envelopes), delay);
}

WsStep WsStep::tracking(Millis delay) { return WsStep{Kind::tracking, {}, std::nullopt, delay}; }

WsStep WsStep::ping(std::string payload, Millis delay) {
  return WsStep{Kind::ping, std::move(payload), std::nullopt, delay};
}

WsStep WsStep::close(std::optional<std::uint16_t> code, std::string reason, Millis delay) {
  return WsStep{Kind::close, std::move(reason), code, delay};
}

WsStep WsStep::reset(Millis delay) { return WsStep{Kind::reset, {}, std::nullopt, delay}; }

WsStep WsStep::end(Millis delay) { return WsStep{Kind::end, {}, std::nullopt, delay}; }

WsStep WsStep::gone(Millis delay) { return WsStep{Kind::gone, {}, std::nullopt, delay}; }

WsStep WsStep::pause(Millis delay) { return WsStep{Kind::pause, {}, std::nullopt, delay}; }

WsStep WsStep::raw(std::string bytes, std::size_t fill, Millis delay) {
  // The braces follow the member order of WsStep, where `fill` comes after `delay`, the reverse of
  // the parameters here.
  return WsStep{Kind::raw, std::move(bytes), std::nullopt, delay, fill};
}

namespace {

// A frame's head, unmasked, its length in the shortest form as RFC 6455 asks: 7 bits, then 16,
// then 64.
std::string frame_head(unsigned char first_byte, std::uint64_t n) {
  std::string head(1, static_cast<char>(first_byte));
  if (n < 126) {
    // Up to 125 the length is the second byte itself, and its top bit, the mask flag, stays 0.
    head.push_back(static_cast<char>(n));
  } else {
    const int bytes = n <= 0xFFFF ? 2 : 8;
    head.push_back(static_cast<char>(bytes == 2 ? 126 : 127));
    // Most significant byte first: 300 gives 126, 0x01, 0x2C, while 70000 gives 127 and then eight
    // bytes ending in 01 11 70.
    for (int i = bytes - 1; i >= 0; --i) head.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  return head;
}

}  // namespace

std::string frame_bytes(const std::string& text) { return frame_head(0x81, text.size()) + text; }

std::vector<WsStep> fragmented_text(const std::string& text, std::size_t count, std::size_t sent) {
  std::vector<WsStep> steps;
  // Rounded up, so `count` must not be 0. Ten bytes in 4 fragments make pieces of 3, 3, 3 and 1.
  const std::size_t size = (text.size() + count - 1) / count;
  for (std::size_t i = 0; i < count && i < sent; ++i) {
    // substr throws when it starts past the end, hence the min: 5 bytes in 4 fragments are 2, 2, 1
    // and an empty last piece.
    const std::string piece = text.substr(std::min(text.size(), i * size), size);
    const unsigned char opcode = i == 0 ? 0x01 : 0x00;
    // FIN depends on `count`, not `sent`: a message cut short by `sent` stays open.
    const unsigned char fin = i + 1 == count ? 0x80 : 0x00;
    steps.push_back(WsStep::raw(frame_head(opcode | fin, piece.size()) + piece));
  }
  return steps;
}

std::vector<WsStep> trickled_text(const std::string& text, Millis gap, std::size_t piece) {
  std::vector<WsStep> steps{WsStep::raw(frame_head(0x81, text.size()))};
  // `piece` must be above 0 for the loop to advance. Empty text yields the head alone, already a
  // whole frame.
  for (std::size_t at = 0; at < text.size(); at += piece) {
    steps.push_back(WsStep::raw(text.substr(at, piece), 0, gap));
  }
  return steps;
}

Reply Reply::json(const nlohmann::ordered_json& body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

Reply Reply::text(std::string body, int status, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::redirect(std::string location, int status) {
  Reply reply;
  reply.status = status;
  reply.content_type.clear();
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply Reply::tcp_reset() {
  Reply reply;
  reply.reset = true;
  return reply;
}

}  // namespace tellaro::sim
