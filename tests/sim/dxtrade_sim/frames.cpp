/*
 * Builds the text of push messages and makes the ids that name push connections. Envelopes are
 * assembled as ordered JSON, so their members keep the order of insertion, and are then written
 * out with a length before each.
 */
#include "frames.hpp"

#include <chrono>
#include <cstdio>
#include <random>

namespace tellaro::sim {

namespace {

// The length counts bytes, not characters: "{}" becomes "2|{}", and an accented letter in UTF-8
// adds two.
std::string length_prefixed(const std::string& message) {
  return std::to_string(message.size()) + "|" + message;
}

}  // namespace

nlohmann::ordered_json envelope(std::string type, nlohmann::ordered_json account_id,
                                nlohmann::ordered_json body) {
  nlohmann::ordered_json env;
  env["type"] = std::move(type);
  if (!account_id.is_null()) env["accountId"] = std::move(account_id);
  env["body"] = std::move(body);
  return env;
}

std::string push_frame(const std::vector<nlohmann::ordered_json>& envelopes) {
  std::string frame;
  for (const auto& env : envelopes) {
    if (!frame.empty()) frame += '|';
    frame += length_prefixed(env.dump());
  }
  return frame;
}

std::string tracking_frame(std::string_view tracking_id) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The closing bar belongs to the counted text: a 36-character id and a 13-digit time give 36 + 1
  // + 13 + 3 = 53.
  return length_prefixed(std::string(tracking_id) + "|" + std::to_string(now.count()) + "|X|");
}

std::string new_tracking_id() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  const std::uint64_t hi = (gen() & ~0xF000ULL) | 0x4000ULL;                  // version 4
  // The top two bits become 10, so the fourth group starts with 8, 9, a or b.
  const std::uint64_t lo = (gen() & ~(0xC000ULL << 48)) | (0x8000ULL << 48);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace tellaro::sim
