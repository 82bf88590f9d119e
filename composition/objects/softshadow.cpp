/*
 * Draws an object's blurred, offset drop shadow into a bitmap and its alpha channel.
 * DrawObjectSoftShadow saves the alpha over the object's box grown by a margin m, then blurs a
 * half-margin box (or runs a 3×3 filter when the radius is 0) and shifts it by the offset. It then
 * merges the saved coverage with the shadow pixel by pixel, tinting colour where the shadow shows.
 * Each routine works on an inclusive corner pair that GrownClipped turns into a clipped, half-open
 * rectangle.
 */
#include "objects/softshadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blur/blur.h"
#include "core/ierect.h"

namespace {

// The inclusive box grown by g on every side, in 64 bits, then clipped to the bitmap.
TIERect GrownClipped(const TIEBitmap& b, int x1, int y1, int x2, int y2, std::int64_t g) {
  // Values are held to half the int range so later widths and additions stay in int. Corners (5,7)
  // and (2,3) grown by 1 give x 1..7 and y 2..9; the +1 makes the ends exclusive, to match loops
  // using <.
  const auto held = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  TIERect r{held(std::int64_t(std::min(x1, x2)) - g), held(std::int64_t(std::min(y1, y2)) - g),
            held(std::int64_t(std::max(x1, x2)) + g + 1), held(std::int64_t(std::max(y1, y2)) + g + 1)};
  return r.ClippedTo(b);
}

}  // namespace

// Filters 8-bit grey only. Neighbours outside the bitmap repeat the nearest edge pixel, and
// results go to out first so every sum reads unfiltered pixels.
void ApplyFilterToGrey(TIEBitmap& b, const TIEFilterKernel& k, int x1, int y1, int x2, int y2) {
  if (b.PixelFormat() != ie8g || b.IsEmpty()) return;
  const TIERect r = GrownClipped(b, x1, y1, x2, y2, 0);
  if (r.IsEmpty()) return;
  // A divisor of zero is treated as 1.
  const int div = k.divisor == 0 ? 1 : k.divisor;
  // Every product a coefficient can make, looked up instead of multiplied.
  std::vector<int> table(9 * 256);
  for (int i = 0; i < 9; ++i)
    for (int v = 0; v < 256; ++v) table[std::size_t(i * 256 + v)] = k.coefficients[i] * v;
  const int W = b.Width(), H = b.Height();
  const int w = int(r.Width()), h = int(r.Height());
  std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h));
  std::vector<int> xs(std::size_t(w) + 2);
  // xs covers i = -1 to w, so xs[i + kx] for kx = 0..2 gives columns x-1, x and x+1; at column 0
  // the left neighbour repeats column 0.
  for (int i = -1; i <= w; ++i) xs[std::size_t(i + 1)] = std::clamp(r.x1 + i, 0, W - 1);
  for (int y = r.y1; y < r.y2; ++y) {
    const std::uint8_t* rows[3] = {b.RowAddress(std::max(y - 1, 0)), b.RowAddress(y), b.RowAddress(std::min(y + 1, H - 1))};
    std::uint8_t* o = out.data() + std::size_t(y - r.y1) * std::size_t(w);
    for (int i = 0; i < w; ++i) {
      int sum = 0;
      for (int ky = 0; ky < 3; ++ky)
        for (int kx = 0; kx < 3; ++kx) sum += table[std::size_t((ky * 3 + kx) * 256 + rows[ky][xs[std::size_t(i + kx)]])];
      // Division truncates toward zero before the clamp, so a sum of -30 over 8 gives -3, stored
      // as 0.
      o[i] = std::uint8_t(std::clamp(sum / div, 0, 255));
    }
  }
  for (int y = r.y1; y < r.y2; ++y)
    std::memcpy(b.RowAddress(y) + r.x1, out.data() + std::size_t(y - r.y1) * std::size_t(w), std::size_t(w));
}

// On 24-bit pixels each channel is ANDed with the colour; on 8-bit grey the pixels are set to the
// red value; other formats are left unchanged.
void AndFillRect(TIEBitmap& b, int x1, int y1, int x2, int y2, TColor colour) {
  if (b.IsEmpty()) return;
  const TIERect r = GrownClipped(b, x1, y1, x2, y2, 0);
  if (r.IsEmpty()) return;
  const TColorBGR c = ColorToBGR(ResolveSystemColor(colour));
  if (b.PixelFormat() == ie24RGB) {
    for (int y = r.y1; y < r.y2; ++y) {
      TColorBGR* row = b.Row<TColorBGR>(y);
      for (int x = r.x1; x < r.x2; ++x) {
        row[x].b &= c.b;
        row[x].g &= c.g;
        row[x].r &= c.r;
      }
    }
  } else if (b.PixelFormat() == ie8g) {
    for (int y = r.y1; y < r.y2; ++y) std::memset(b.RowAddress(y) + r.x1, c.r, std::size_t(r.Width()));
  }
}

int DrawObjectSoftShadow(TIEBitmap& b, int offsetX, int offsetY, double radius, int intensity, TColorBGR shadow,
                         int x1, int y1, int x2, int y2) {
  if (!(radius >= 0) || !std::isfinite(radius)) radius = 0;
  radius = std::min(radius, 1.0e6);
  const std::int64_t off = std::max(std::abs(std::int64_t(offsetX)), std::abs(std::int64_t(offsetY)));
  // m = trunc(5·radius) + 2·max(|offsetX|, |offsetY|), at least 1: radius 2 with offset (3, -4)
  // gives 10 + 8 = 18, so h = 9.
  const std::int64_t m64 = std::max<std::int64_t>(1, std::int64_t(std::trunc(5 * radius)) + 2 * off);
  const int m = int(std::min<std::int64_t>(m64, INT32_MAX / 4));
  const int h = m / 2;
  TIEBitmap* alpha = b.AlphaBitmap();
  // Without an alpha bitmap of the same size nothing is drawn, but the margin is still returned.
  if (b.IsEmpty() || !alpha || alpha->Width() != b.Width() || alpha->Height() != b.Height()) return m;

  // The coverage before the blur, over everything the shadow may reach.
  const TIERect outer = GrownClipped(b, x1, y1, x2, y2, m);
  if (outer.IsEmpty()) return m;
  const int ow = int(outer.Width());
  std::vector<std::uint8_t> a0(std::size_t(ow) * std::size_t(outer.Height()));
  for (int y = outer.y1; y < outer.y2; ++y)
    std::memcpy(a0.data() + std::size_t(y - outer.y1) * std::size_t(ow), alpha->RowAddress(y) + outer.x1, std::size_t(ow));

  const TIERect inner = GrownClipped(b, x1, y1, x2, y2, h);
  // Only the half-margin box is blurred, while the outer box still holds the saved coverage for
  // the merge.
  if (radius == 0) ApplyFilterToGrey(*alpha, FilterPresets()[1], inner.x1, inner.y1, inner.LastX(), inner.LastY());
  else GaussianBlurRect8(*alpha, inner.x1, inner.y1, inner.LastX(), inner.LastY(), radius);
  if (offsetX != 0 || offsetY != 0)
    alpha->MoveArea(inner.x1, inner.y1, inner.LastX(), inner.LastY(), int(std::clamp<std::int64_t>(std::int64_t(inner.x1) + offsetX, INT32_MIN / 2, INT32_MAX / 2)),
                    int(std::clamp<std::int64_t>(std::int64_t(inner.y1) + offsetY, INT32_MIN / 2, INT32_MAX / 2)), 0, true);

  // f = 3 - 2 intensity / 100, kept as the fraction (300 - 2 intensity) / 100.
  const int fNum = 300 - 2 * std::clamp(intensity, 0, 100);
  const bool oneBit = b.PixelFormat() == ie1g;
  for (int y = outer.y1; y < outer.y2; ++y) {
    const std::uint8_t* src0 = a0.data() + std::size_t(y - outer.y1) * std::size_t(ow);
    std::uint8_t* ar = alpha->RowAddress(y);
    TColorBGR* row = b.PixelFormat() == ie24RGB ? b.Row<TColorBGR>(y) : nullptr;
    for (int x = outer.x1; x < outer.x2; ++x) {
      const int o = src0[x - outer.x1], a = ar[x];
      // Here the object had no coverage but the shadow reaches: the pixel takes the shadow colour,
      // or its bit is cleared in 1-bit images.
      if (o == 0 && a != 0) {
        if (row) row[x] = shadow;
        else if (oneBit) b.SetBitPixel(x, y, false);
        if (fNum != 100) ar[x] = std::uint8_t(a * 100 / fNum);
      } else if (o > 0 && o < 255) {
        if (row) {
          // p oa + (1 - oa)(s sa + (1 - sa) p) with oa = o / 255 and sa = a / 255, truncated.
          const auto mix = [&](int p, int s) { return std::uint8_t((p * o * 255 + (255 - o) * (s * a + (255 - a) * p)) / 65025); };
          row[x].b = mix(row[x].b, shadow.b);
          row[x].g = mix(row[x].g, shadow.g);
          row[x].r = mix(row[x].r, shadow.r);
        }
        // Alpha combines as o + (255 - o)·a/255: o = 128 and a = 200 give 58040 / 255, stored as
        // 227.
        ar[x] = std::uint8_t(((255 - o) * a + 255 * o) / 255);
      } else {
        // Fully covered pixels, and those the shadow misses, get their saved alpha back, so no
        // shadow remains under the object itself.
        ar[x] = std::uint8_t(o);
      }
    }
  }
  return m;
}
