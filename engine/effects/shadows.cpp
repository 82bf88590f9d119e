#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "blur/blur.h"
#include "effects/effects.h"
#include "core/exactmath.h"

namespace {

// Trunc(5 × radius) on the radius as the caller wrote it.
std::int64_t FiveRadii(double radius) {
  std::int64_t num = 0, den = 1;
  if (pictavo::DecimalFraction(radius, num, den) && std::llabs(num) < (std::int64_t(1) << 60))
    return 5 * num / den;
  return TruncToInt64(5.0L * radius);
}

std::int64_t Margin(int offsetX, int offsetY, double radius) {
  const std::int64_t ox = std::llabs(offsetX), oy = std::llabs(offsetY);
  return std::max<std::int64_t>(2 * std::max(ox, oy) + FiveRadii(radius), 1);
}

bool FitsSide(std::int64_t side) { return side >= 1 && side <= 2147483647; }

}  // namespace

int ShadowMargin(int offsetX, int offsetY, double radius) {
  return static_cast<int>(std::clamp<std::int64_t>(Margin(offsetX, offsetY, radius), 1, 2147483647));
}

void SoftShadowRoutine(TIEBitmap& bmp, int offsetX, int offsetY, double radius, bool growCanvas, TColor colour,
                       int intensity, const TIEProgressRec& progress) {
  if (bmp.IsEmpty()) return;
  // The shadow's colour needs colour pixels; a grey, palette or one-bit picture would show
  // its own pixels under the shadow's alpha instead.
  if (bmp.PixelFormat() != ie24RGB) {
    bmp.SetPixelFormat(ie24RGB);
    if (bmp.PixelFormat() != ie24RGB) return;
  }
  TIEBitmap* alpha = bmp.AlphaBitmap();
  if (!alpha) return;
  alpha->SetFull(false);
  if (growCanvas) {
    const std::int64_t margin = Margin(offsetX, offsetY, radius);
    if (!FitsSide(bmp.Width() + margin) || !FitsSide(bmp.Height() + margin)) return;
    if (!bmp.ResizeCanvas(bmp.Width() + static_cast<int>(margin), bmp.Height() + static_cast<int>(margin), 0, 0, 1, 1))
      return;
    alpha = bmp.AlphaBitmap();
  }
  const int W = bmp.Width(), H = bmp.Height();
  TIEBitmap outline(*alpha);  // before blurring
  if (outline.IsEmpty()) return;
  GaussianBlur(*alpha, radius, progress);
  if ((offsetX != 0 || offsetY != 0) && !alpha->MoveArea(0, 0, W - 1, H - 1, offsetX, offsetY, 0, true)) return;
  // k = 3 − 2 × intensity / 100; a / k in integers.
  const std::int64_t kDen = 300 - 2 * static_cast<std::int64_t>(std::clamp(intensity, 0, 100));
  const TColorBGR shadow = ColorToBGR(colour);
  const int s[3] = {shadow.b, shadow.g, shadow.r};
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* o = outline.RowAddress(y);
    std::uint8_t* a = alpha->RowAddress(y);
    std::uint8_t* p = bmp.RowAddress(y);
    for (int x = 0; x < W; ++x) {
      const int ov = o[x], av = a[x];
      std::uint8_t* px = p + 3 * x;
      if (ov == 0 && av != 0) {
        // Transparent before, reached by the shadow.
        px[0] = shadow.b;
        px[1] = shadow.g;
        px[2] = shadow.r;
        if (kDen != 100) a[x] = static_cast<std::uint8_t>(100 * av / kDen);
      } else if (ov > 0 && ov < 255) {
        // Partly transparent: the shadow shows through the picture's own translucency.
        for (int k = 0; k < 3; ++k) {
          const int t = (s[k] * av + (255 - av) * px[k]) / 255;
          px[k] = static_cast<std::uint8_t>((px[k] * ov + (255 - ov) * t) / 255);
        }
        a[x] = static_cast<std::uint8_t>(ov + (255 - ov) * av / 255);
      } else {
        a[x] = static_cast<std::uint8_t>(ov);
      }
    }
  }
  bmp.SetFull(false);
}

void InnerShadowRoutine(TIEBitmap& bmp, int offsetX, int offsetY, double radius, TColor colour,
                        const TIEProgressRec& progress) {
  if (bmp.IsEmpty()) return;
  TIEBitmap* alpha = bmp.AlphaBitmap();
  if (!alpha) return;
  alpha->SetFull(false);
  const int W = bmp.Width(), H = bmp.Height();
  const std::int64_t margin = Margin(offsetX, offsetY, radius);
  if (!FitsSide(W + margin) || !FitsSide(H + margin)) return;
  TIEBitmap m(*alpha);
  if (m.IsEmpty() || !m.ResizeCanvas(W + static_cast<int>(margin), H + static_cast<int>(margin), 0, 0, 1, 1)) return;
  GaussianBlur(m, radius, progress);
  if ((offsetX != 0 || offsetY != 0) && !m.MoveArea(0, 0, m.Width() - 1, m.Height() - 1, offsetX, offsetY, 0, true))
    return;
  if (bmp.PixelFormat() != ie24RGB) return;
  const TColorBGR shadow = ColorToBGR(colour);
  const int s[3] = {shadow.b, shadow.g, shadow.r};
  const int h = static_cast<int>(margin / 2);
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* mv = m.RowAddress(y + h) + h;
    std::uint8_t* p = bmp.RowAddress(y);
    for (int x = 0; x < W; ++x) {
      const int w = 255 - mv[x];
      for (int k = 0; k < 3; ++k) {
        const int c = p[3 * x + k];
        // c + floor((shadow − c) × w / 256)
        const int d = (s[k] - c) * w;
        p[3 * x + k] = static_cast<std::uint8_t>(c + (d >= 0 ? d / 256 : -((-d + 255) / 256)));
      }
    }
  }
  bmp.SetFull(false);
}
