#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "core/rowprogress.h"
#include "effects/effects.h"

namespace {

// Where a ray through the lens surface at height z above (u) meets the picture: Snell's law
// with the refraction index n at a hemispherical surface.
inline double Refract(double u, double z, double n) {
  const double theta = std::acos(u / std::sqrt(u * u + z * z));
  const double alpha = std::asin(std::sin(M_PI / 2 - theta) / n);
  return u - std::tan(M_PI / 2 - theta - alpha) * z;
}

}  // namespace

void LensRoutine(TIEBitmap& bmp, int x, int y, int width, int height, double refraction, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty() || !(std::fabs(refraction) >= 1)) return;
  const int W = bmp.Width(), H = bmp.Height();
  // In 64 bits: a centre and a size anywhere in the int range must not overflow.
  auto edge = [](int centre, int size, int sign, int last) {
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t(centre) + sign * std::int64_t(size / 2), 0, last));
  };
  const int left = edge(x, width, -1, W - 1), right = edge(x, width, 1, W - 1);
  const int top = edge(y, height, -1, H - 1), bottom = edge(y, height, 1, H - 1);
  const int lw = right - left, lh = bottom - top;
  if (lw <= 0 || lh <= 0) return;
  const double a = lw / 2.0, b = lh / 2.0, n = std::fabs(refraction), m = std::min(a, b);
  TIEBitmap source;
  source.SetLocation(ieInMemory);
  MustHaveMemory(source.CopyFromBitmap(bmp));
  // The lens is worked out column by column into a bitmap of its own, then laid in.
  TIEBitmap lens;
  lens.SetLocation(ieInMemory);
  MustHaveMemory(lens.Allocate(lw, lh, ie24RGB));
  TIERowProgress columnProgress(progress, TIEProgressScale::PastLastRow(lw));
  const TIERowsDoneFn columnsDone = columnProgress.RowsDoneFn();
  ParallelRows(
      lw, 16,
      [&](int first, int end, TIEBandRows& columns) {
        for (int i = first; i < end; ++i) {
          for (int j = 0; j < lh; ++j) {
            const double px = i - a + 0.5, py = b - j - 0.5;
            TColorBGR c;
            if (py * py >= b * b - b * b * px * px / (a * a)) {
              c = source.Row<TColorBGR>(top + j)[left + i];
            } else {
              double z = std::sqrt((1 - px * px / (a * a) - py * py / (b * b)) * m * m);
              if (refraction < 0) z = -z;
              const double qx = Refract(px, z, n), qy = Refract(py, z, n);
              const int col = TruncToInt(qx + a), row = TruncToInt(b - qy);
              c = source.Row<TColorBGR>(std::clamp(top + row, 0, H - 1))[std::clamp(left + col, 0, W - 1)];
            }
            lens.Row<TColorBGR>(j)[i] = c;
          }
          columns.Done();
        }
      },
      columnsDone);
  lens.CopyArea(bmp, 0, 0, left, top, lw, lh);
  bmp.SetFull(false);
}
