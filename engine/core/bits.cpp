#include "bits.h"

#include <cstring>

void CopyBits(std::uint8_t* dest, const std::uint8_t* src, int destBit, int srcRowLength, int count, int srcBit) {
  if (count < 1 || destBit < 0 || srcBit < 0) return;
  // Never read beyond the source row.
  const long long available = static_cast<long long>(srcRowLength) * 8 - srcBit;
  if (available <= 0) return;
  if (count > available) count = static_cast<int>(available);
  if ((destBit & 7) == 0 && (srcBit & 7) == 0) {
    const int whole = count >> 3;
    std::memcpy(dest + (destBit >> 3), src + (srcBit >> 3), static_cast<std::size_t>(whole));
    for (int i = whole * 8; i < count; ++i) SetRowBit(dest, destBit + i, RowBitIsSet(src, srcBit + i));
    return;
  }
  for (int i = 0; i < count; ++i) SetRowBit(dest, destBit + i, RowBitIsSet(src, srcBit + i));
}
