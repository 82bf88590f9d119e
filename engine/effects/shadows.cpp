#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "blur/blur.h"
#include "core/bandpool.h"
#include "core/outofmemory.h"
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
  const std::int64_t margin = Margin(offsetX, offsetY, radius);
  if (growCanvas && (!FitsSide(bmp.Width() + margin) || !FitsSide(bmp.Height() + margin))) return;
  // Worked out on a copy that replaces the picture at the end, so that running out of memory
  // on the way leaves the picture as it was. The shadow's colour needs colour pixels; a grey,
  // palette or one-bit picture would show its own pixels under the shadow's alpha instead.
  TIEBitmap work;
  MustHaveMemory(work.AssignFrom(bmp));
  work.SetGreyRange(bmp.GreyRangeLow(), bmp.GreyRangeHigh());  // the conversion applies it
  MustHaveMemory(work.SetPixelFormat(ie24RGB));
  TIEBitmap* alpha = work.AlphaBitmap();
  MustHaveMemory(alpha && !alpha->IsEmpty());
  alpha->SetFull(false);
  if (growCanvas) {
    MustHaveMemory(work.ResizeCanvas(work.Width() + static_cast<int>(margin), work.Height() + static_cast<int>(margin), 0,
                                     0, 1, 1));
    alpha = work.AlphaBitmap();
  }
  const int W = work.Width(), H = work.Height();
  TIEBitmap outline;  // before blurring
  MustHaveMemory(outline.AssignFrom(*alpha));
  GaussianBlur(*alpha, radius, progress);
  if (offsetX != 0 || offsetY != 0) MustHaveMemory(alpha->MoveArea(0, 0, W - 1, H - 1, offsetX, offsetY, 0, true));
  // k = 3 − 2 × intensity / 100; a / k in integers.
  const std::int64_t kDen = 300 - 2 * static_cast<std::int64_t>(std::clamp(intensity, 0, 100));
  const TColorBGR shadow = ColorToBGR(colour);
  const int s[3] = {shadow.b, shadow.g, shadow.r};
  // Each pixel reads and writes only itself, so the rows run in bands.
  ParallelRows(H, 32, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* o = outline.RowAddress(y);
      std::uint8_t* a = alpha->RowAddress(y);
      std::uint8_t* p = work.RowAddress(y);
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
  });
  work.SetFull(false);
  const double low = work.GreyRangeLow(), high = work.GreyRangeHigh();
  bmp.TakePixelsFrom(work);
  bmp.SetGreyRange(low, high);  // none once a conversion has applied it
}

void InnerShadowRoutine(TIEBitmap& bmp, int offsetX, int offsetY, double radius, TColor colour,
                        const TIEProgressRec& progress) {
  if (bmp.IsEmpty()) return;
  const int W = bmp.Width(), H = bmp.Height();
  const std::int64_t margin = Margin(offsetX, offsetY, radius);
  if (!FitsSide(W + margin) || !FitsSide(H + margin)) return;
  // Every piece of memory is had before the picture is first written: the blurred mask, and
  // the alpha channel that the picture keeps (created opaque when it had none).
  const bool hadAlpha = bmp.HasAlpha();
  TIEBitmap* alpha = bmp.AlphaBitmap();
  MustHaveMemory(alpha && !alpha->IsEmpty());
  TIEBitmap m;
  try {
    MustHaveMemory(m.AssignFrom(*alpha));
    MustHaveMemory(m.ResizeCanvas(W + static_cast<int>(margin), H + static_cast<int>(margin), 0, 0, 1, 1));
    GaussianBlur(m, radius, progress);
    if (offsetX != 0 || offsetY != 0) MustHaveMemory(m.MoveArea(0, 0, m.Width() - 1, m.Height() - 1, offsetX, offsetY, 0, true));
  } catch (const std::bad_alloc&) {
    if (!hadAlpha) bmp.RemoveAlphaChannel();
    throw;
  }
  alpha->SetFull(false);
  if (bmp.PixelFormat() != ie24RGB) return;
  const TColorBGR shadow = ColorToBGR(colour);
  const int s[3] = {shadow.b, shadow.g, shadow.r};
  const int h = static_cast<int>(margin / 2);
  ParallelRows(H, 32, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y) {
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
  });
  bmp.SetFull(false);
}
