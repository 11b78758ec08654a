#include "script.hpp"

#include "frames.hpp"

namespace tellaro::sim {

WsStep WsStep::text(std::string frame, Millis delay) {
  return WsStep{Kind::text, std::move(frame), std::nullopt, delay};
}

WsStep WsStep::envelopes(const std::vector<nlohmann::ordered_json>& envelopes, Millis delay) {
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

WsStep WsStep::pause(Millis delay) { return WsStep{Kind::pause, {}, std::nullopt, delay}; }

WsStep WsStep::raw(std::string bytes, std::size_t fill, Millis delay) {
  return WsStep{Kind::raw, std::move(bytes), std::nullopt, delay, fill};
}

std::vector<WsStep> trickled_text(const std::string& text, Millis gap, std::size_t piece) {
  // The head in the shortest length form, as RFC 6455 asks: 7 bits, then 16, then 64.
  std::string head = "\x81";
  const std::uint64_t n = text.size();
  if (n < 126) {
    head.push_back(static_cast<char>(n));
  } else {
    const int bytes = n <= 0xFFFF ? 2 : 8;
    head.push_back(static_cast<char>(bytes == 2 ? 126 : 127));
    for (int i = bytes - 1; i >= 0; --i) head.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  std::vector<WsStep> steps{WsStep::raw(std::move(head))};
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
