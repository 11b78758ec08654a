#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tellaro::dxtrade {

using Uuid = std::array<std::uint8_t, 16>;

// A random version-4 UUID from the operating system's random source.
Uuid random_uuid_v4();

// Lower-case hyphenated form: 8-4-4-4-12 hexadecimal digits.
std::string uuid_text(const Uuid& uuid);

// The UUID read as one big-endian 128-bit number, modulo 9000, plus 1000: always four digits.
int request_number(const Uuid& uuid);

// "gwt-uid-{number}-{tracking id}" for an order.
std::string order_request_id(std::string_view tracking_id);

// "gwt-uid-{number}-{second random UUID}" for a position close.
std::string close_request_id();

}  // namespace tellaro::dxtrade
