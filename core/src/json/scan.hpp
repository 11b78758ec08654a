#pragma once

// Fast scanning inside JSON string literals, eight bytes at a time.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tellaro::json {

// The index of the first byte at or after `from` that is a quotation mark, a backslash or a
// control character (below 0x20), or text.size() when there is none.
[[gnu::always_inline]] inline std::size_t find_string_stop(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t quote = word ^ (ones * '"');
      const std::uint64_t backslash = word ^ (ones * '\\');
      // A byte is flagged when it is zero (for the two above) or below 0x20; the lowest flagged
      // byte is exact.
      const std::uint64_t stops = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                  ((word - ones * 0x20) & ~word);
      if (const std::uint64_t hit = stops & highs) {
        return i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
      }
    }
  }
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
  }
  return size;
}

}  // namespace tellaro::json
