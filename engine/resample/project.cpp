// Projection into a one-bit picture: each destination pixel looks at a block of source pixels
// and takes the winning colour when any pixel of the block has it. Blocks end at
// Trunc(x srcW / dstW), so the last source columns and rows past the final block are never
// examined.
#include <cstdint>
#include <cstring>
#include <vector>

#include "detail/contributors.h"

namespace {

using namespace ie_detail;

// match(row, x) tells whether source pixel x of the row has the winning colour.
template <class Row, class Match>
void Project(const TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress, Row row,
             Match match) {
  const int srcW = source.Width(), srcH = source.Height();
  const int dstW = dest.Width(), dstH = dest.Height();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  EnsureKind(dest, ie1g);
  TIERowProgress p(progress, HalfRowScale(dstH, -1));  // Trunc(y x 100 / (dstH + 0.5))
  std::vector<int> C(static_cast<std::size_t>(dstW));
  for (int x = 0; x < dstW; ++x) C[x] = static_cast<int>(std::int64_t(x) * srcW / dstW);
  for (int y = 0; y < dstH; ++y) {
    std::uint8_t* d = dest.RowAddress(y);
    std::memset(d, whiteWins ? 0x00 : 0xFF, static_cast<std::size_t>(dest.RowLength()));
    const int r0 = y == 0 ? 0 : static_cast<int>(std::int64_t(y - 1) * srcH / dstH);
    const int r1 = y == 0 ? 0 : static_cast<int>(std::int64_t(y) * srcH / dstH);
    for (int x = 0; x < dstW; ++x) {
      const int c0 = x == 0 ? 0 : C[x - 1], c1 = x == 0 ? 0 : C[x];
      bool hit = false;
      for (int r = r0; r <= r1 && !hit; ++r) {
        const auto* s = row(r);
        for (int c = c0; c <= c1; ++c)
          if (match(s, c)) {
            hit = true;
            break;
          }
      }
      if (!hit) continue;
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (whiteWins) d[x >> 3] |= bit;
      else d[x >> 3] &= static_cast<std::uint8_t>(~bit);
    }
    p.RowsDone(y + 1);
  }
}

}  // namespace

void ProjectResample24(const TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress) {
  auto row = [&](int r) { return source.Row<TColorBGR>(r); };
  if (whiteWins)
    Project(source, dest, true, progress, row,
            [](const TColorBGR* s, int c) { return s[c].r > 128 && s[c].g > 128 && s[c].b > 128; });
  else
    Project(source, dest, false, progress, row,
            [](const TColorBGR* s, int c) { return s[c].r < 128 && s[c].g < 128 && s[c].b < 128; });
}

void ProjectResample1Bit(const TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress) {
  auto row = [&](int r) { return source.RowAddress(r); };
  auto bit = [](const std::uint8_t* s, int c) { return (s[c >> 3] & (0x80 >> (c & 7))) != 0; };
  if (whiteWins) Project(source, dest, true, progress, row, bit);
  else Project(source, dest, false, progress, row, [&](const std::uint8_t* s, int c) { return !bit(s, c); });
}
