/*
 * Lights a rectangle of an ie24RGB bitmap with a cone-shaped spot. A grey copy of the area
 * supplies each pixel's slope, and together with the pixel's offset from the light centre that
 * slope picks a brightness from a 256 × 256 table. Each channel is then blended between its own
 * value and the light colour scaled by that brightness. The grey copy is filled before the
 * parallel pass, so bands of 64 rows read only grey and never each other's written pixels.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/bandpool.h"
#include "core/exactmath.h"
#include "core/greyweights.h"
#include "core/outofmemory.h"
#include "effects/effects.h"
#include "core/rowprogress.h"

namespace {

using pictavo::RoundDivEven;

// The light cone: full light at the centre, none a radius away. Only the centre reaches 256,
// which a byte keeps as 0; it takes the mean of two diagonal neighbours instead.
void LightTable(std::vector<std::uint8_t>& table) {
  table.resize(65536);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      // Index 128 is the centre, and i = 128, j = 192 gives v = 0.5, so 128; a distance past 1
      // (corners) clamps to 0.
      const double di = (i - 128) / 128.0, dj = (j - 128) / 128.0;
      double v = 1 - std::sqrt(di * di + dj * dj);
      if (v < 0) v = 0;
      table[static_cast<std::size_t>(i * 256 + j)] = static_cast<std::uint8_t>(TruncToInt(256 * v) & 0xFF);
    }
  // Both neighbours lie 1/128 from the centre along each axis, so they hold the same value and the
  // centre takes it.
  table[128 * 256 + 128] = static_cast<std::uint8_t>((table[129 * 256 + 129] + table[127 * 256 + 127]) / 2);
}

}  // namespace

void BumpLightRoutine(TIEBitmap& bmp, int x1, int y1, int x2, int y2, int x, int y, int width, int height, int amount,
                      TColorBGR colour, const TIEProgressRec& progress) {
  // Width and height are divisors further down, so 0 returns here.
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty() || width == 0 || height == 0) return;
  const TIERect area = TIERect{x1, y1, x2, y2}.ClippedTo(bmp);
  if (area.IsEmpty()) return;
  x1 = area.x1;
  y1 = area.y1;
  // The exclusive x2 and y2 become inclusive last coordinates X2 and Y2.
  const int X2 = area.LastX(), Y2 = area.LastY();
  std::vector<std::uint8_t> light;
  LightTable(light);
  const int w = X2 - x1 + 1, h = Y2 - y1 + 1;
  std::vector<std::uint8_t> grey = ScratchBuffer<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  auto G = [&](int r, int c) { return static_cast<int>(grey[static_cast<std::size_t>(r - y1) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c - x1)]); };
  const TIEGreyWeights weights;
  for (int r = y1; r <= Y2; ++r) {
    const TColorBGR* row = bmp.Row<TColorBGR>(r);
    for (int c = x1; c <= X2; ++c)
      grey[static_cast<std::size_t>(r - y1) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c - x1)] =
          weights.Byte(row[c]);
  }
  // v × amount / 100 + l × (100 − amount) / 100 × channel / 255, over 25500 in integers.
  const std::int64_t keep = static_cast<std::int64_t>(amount) * 255, lit = 100 - static_cast<std::int64_t>(amount);
  // Ordered b, g, r so that index k pairs with byte p[k] of a BGR pixel.
  const std::int64_t lightRGB[3] = {colour.b, colour.g, colour.r};
  TIERowProgress rows(progress, TIEProgressScale::PastLastRow(h));
  const TIERowsDoneFn rowsDone = rows.RowsDoneFn();
  ParallelRows(
      h, 64,
      [&](int first, int end, TIEBandRows& done) {
        for (int r = y1 + first; r < y1 + end; ++r) {
          std::uint8_t* px = bmp.RowAddress(r);
          // The offset is scaled so that half a height away gives 64; a negative height flips its
          // sign.
          const std::int64_t dyLight = (static_cast<std::int64_t>(r) - y) * 128 / height;
          for (int c = x1; c <= X2; ++c) {
            // These are central differences, clamped at the area's edges, so border pixels take a
            // one-sided difference.
            const int gx = G(r, std::min(c + 1, X2)) - G(r, std::max(c - 1, x1));
            const int gy = G(std::min(r + 1, Y2), c) - G(std::max(r - 1, y1), c);
            const std::int64_t dxLight = (static_cast<std::int64_t>(c) - x) * 128 / width;
            // A flat pixel at the light centre lands on (128, 128), full light; one a whole width
            // away lands on 0, no light.
            const int nx = static_cast<int>(std::clamp<std::int64_t>(gx + 128 - dxLight, 0, 255));
            const int ny = static_cast<int>(std::clamp<std::int64_t>(gy + 128 - dyLight, 0, 255));
            const std::int64_t l = light[static_cast<std::size_t>(nx * 256 + ny)];
            std::uint8_t* p = px + static_cast<std::ptrdiff_t>(c) * 3;
            for (int k = 0; k < 3; ++k) {
              // With amount 100, keep is 25500 and lit is 0, so the pixel stays as it was; with
              // amount 0, the result is l × channel / 255.
              const std::int64_t v = RoundDivEven(p[k] * keep + l * lit * lightRGB[k], 25500);
              // An amount outside 0 to 100 can push v out of byte range, which the clamp prevents.
              p[k] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
            }
          }
          done.Done();
        }
      },
      rowsDone);
  bmp.SetFull(false);
}
