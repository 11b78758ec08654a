/*
 * Makes the request ids for orders and position closes. Operating-system random bytes become a
 * version-4 UUID, and that UUID is folded into a four-digit number which goes into the id.
 */
#include "dxtrade/request_id.hpp"

#include <fmt/format.h>

#include "net/os_random.hpp"

namespace tellaro::dxtrade {

Uuid random_uuid_v4() {
  Uuid uuid;
  net::fill_os_random(uuid.data(), uuid.size());
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

std::string uuid_text(const Uuid& u) {
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14],
      u[15]);
}

int request_number(const Uuid& uuid) {
  // Horner's rule keeps the remainder of the 128-bit number without a 128-bit type.
  unsigned remainder = 0;
  // The remainder stays under 9000, so the largest step is 8999 * 256 + 255 = 2303999, well inside
  // unsigned. Adding 1000 below gives 1000 to 9999.
  for (std::uint8_t byte : uuid) remainder = (remainder * 256 + byte) % 9000;
  return static_cast<int>(remainder) + 1000;
}

std::string order_request_id(std::string_view tracking_id) {
  return fmt::format("gwt-uid-{}-{}", request_number(random_uuid_v4()), tracking_id);
}

std::string close_request_id() {
  // The number and the text come from two separate UUIDs, so the number cannot be recomputed from
  // the id's tail.
  const int number = request_number(random_uuid_v4());
  return fmt::format("gwt-uid-{}-{}", number, uuid_text(random_uuid_v4()));
}

}  // namespace tellaro::dxtrade
