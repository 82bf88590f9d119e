// One-bit rows expanded to 24-bit colour.
#pragma once

#include <array>
#include <cstdint>

// Entry v: the eight pixels of the byte v, most significant bit first, as white or black
// triples.
using TOneBitExpansion = std::array<std::array<std::uint8_t, 24>, 256>;
const TOneBitExpansion& OneBitExpansionTable();
// Expands width one-bit pixels (whole bytes as 24-byte blocks, then the last 1..7 pixels).
void ExpandOneBitRow(const std::uint8_t* src, std::uint8_t* dst, int width);
