// The one-bit expansion table: eight pixels of a byte as white or black triples.
#include "onebit.h"

#include <cstring>

namespace {
// Bit 0 of each entry is the byte's most significant bit. For v = 0x80 the first triple is
// 255,255,255 and the other seven are 0.
constexpr TOneBitExpansion BuildExpansion() {
  TOneBitExpansion t{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint8_t c = (v & (0x80 >> bit)) ? 255 : 0;
      for (int i = 0; i < 3; ++i) t[static_cast<std::size_t>(v)][static_cast<std::size_t>(bit * 3 + i)] = c;
    }
  return t;
}
constexpr TOneBitExpansion kExpansion = BuildExpansion();
}  // namespace

const TOneBitExpansion& OneBitExpansionTable() { return kExpansion; }

void ExpandOneBitRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
  // For width 13 there is one whole byte, giving 24 bytes, and a rest of 5, giving 15 bytes taken
  // from the second source byte's entry.
  const std::size_t whole = static_cast<std::size_t>(width) >> 3, rest = static_cast<std::size_t>(width) & 7;
  for (std::size_t i = 0; i < whole; ++i) std::memcpy(dst + 24 * i, kExpansion[src[i]].data(), 24);
  if (rest) std::memcpy(dst + 24 * whole, kExpansion[src[whole]].data(), 3 * rest);
}
