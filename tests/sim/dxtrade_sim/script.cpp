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

std::vector<WsStep> trickled_text(const std::string& text, Millis gap) {
  std::string head = "\x81";
  head.push_back(static_cast<char>(126));
  head.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
  head.push_back(static_cast<char>(text.size() & 0xFF));
  std::vector<WsStep> steps{WsStep::raw(std::move(head))};
  for (char c : text) steps.push_back(WsStep::raw(std::string(1, c), 0, gap));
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
