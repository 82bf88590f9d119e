// One-bit row helpers: pixel x is bit (x mod 8) of byte x div 8, most significant first.
#pragma once

#include <cstdint>

inline bool RowBitIsSet(const std::uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void SetRowBit(std::uint8_t* row, int x, bool value) {
  if (value) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
  else row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
}
// Copies count bits of src, beginning at srcBit, into dest at destBit, keeping the bits of
// dest around the run and reading no byte of src at or past srcRowLength.
void CopyBits(std::uint8_t* dest, const std::uint8_t* src, int destBit, int srcRowLength, int count, int srcBit);
