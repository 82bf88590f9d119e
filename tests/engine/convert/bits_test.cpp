// The one-bit row helpers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/bits.h"

namespace {

TEST(RowBits, MostSignificantBitFirst) {
  std::uint8_t row[2] = {0, 0};
  SetRowBit(row, 0, true);
  SetRowBit(row, 9, true);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x40);
  EXPECT_TRUE(RowBitIsSet(row, 9));
  EXPECT_FALSE(RowBitIsSet(row, 8));
  SetRowBit(row, 0, false);
  EXPECT_EQ(row[0], 0);
}

// Against a bit-by-bit copy, at every pair of bit offsets and many lengths. The source is a
// vector of exactly its row length, so a read past it shows under the address sanitizer.
TEST(CopyBits, MatchesBitByBitAtAnyOffset) {
  std::mt19937 rng(3);
  for (int srcLen : {1, 2, 3, 7, 12}) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(srcLen));
    for (auto& b : src) b = std::uint8_t(rng());
    for (int srcBit = 0; srcBit < srcLen * 8; ++srcBit)
      for (int destBit = 0; destBit < 19; ++destBit)
        for (int count = 1; count <= srcLen * 8 - srcBit + 3; count += 1 + count / 5) {
          std::vector<std::uint8_t> dest(static_cast<std::size_t>(srcLen + 4));
          for (auto& b : dest) b = std::uint8_t(rng());
          std::vector<std::uint8_t> want = dest;
          const int copied = std::min(count, srcLen * 8 - srcBit);  // limited to the source row
          for (int i = 0; i < copied; ++i) SetRowBit(want.data(), destBit + i, RowBitIsSet(src.data(), srcBit + i));
          CopyBits(dest.data(), src.data(), destBit, srcLen, count, srcBit);
          ASSERT_EQ(dest, want) << "len " << srcLen << " srcBit " << srcBit << " destBit " << destBit << " count " << count;
        }
  }
}

TEST(CopyBits, NothingForEmptyRunsOrNegativePositions) {
  const std::uint8_t src[2] = {0xFF, 0xFF};
  std::uint8_t dest[2] = {0x00, 0x00};
  CopyBits(dest, src, 0, 2, 0, 0);
  CopyBits(dest, src, 0, 2, -3, 0);
  CopyBits(dest, src, -1, 2, 4, 0);
  CopyBits(dest, src, 0, 2, 4, -1);
  CopyBits(dest, src, 0, 2, 4, 16);  // starts at the end of the source row
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(dest[1], 0);
}

}  // namespace
