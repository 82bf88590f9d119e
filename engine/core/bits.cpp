#include "bits.h"

#include <cstring>

void CopyBits(std::uint8_t* dest, const std::uint8_t* src, int destBit, int srcRowLength, int count, int srcBit) {
  if (count < 1 || destBit < 0 || srcBit < 0) return;
  // Never read beyond the source row.
  const long long available = static_cast<long long>(srcRowLength) * 8 - srcBit;
  if (available <= 0) return;
  if (count > available) count = static_cast<int>(available);
  long long d = destBit, s = srcBit, n = count;
  // Up to the next whole destination byte, bit by bit.
  for (; n > 0 && (d & 7) != 0; ++d, ++s, --n) SetRowBit(dest, static_cast<int>(d), RowBitIsSet(src, static_cast<int>(s)));
  // Whole destination bytes. Each takes the eight run bits from at most two source bytes,
  // both inside the run, so no byte past the run is read.
  const std::size_t bytes = static_cast<std::size_t>(n >> 3);
  std::uint8_t* out = dest + (d >> 3);
  const std::uint8_t* in = src + (s >> 3);
  const int shift = static_cast<int>(s & 7);
  if (shift == 0) {
    std::memcpy(out, in, bytes);
  } else {
    for (std::size_t i = 0; i < bytes; ++i)
      out[i] = static_cast<std::uint8_t>((in[i] << shift) | (in[i + 1] >> (8 - shift)));
  }
  d += static_cast<long long>(bytes) * 8;
  s += static_cast<long long>(bytes) * 8;
  n -= static_cast<long long>(bytes) * 8;
  for (; n > 0; ++d, ++s, --n) SetRowBit(dest, static_cast<int>(d), RowBitIsSet(src, static_cast<int>(s)));
}
