#include <algorithm>
#include <cmath>
#include <vector>

#include "core/outofmemory.h"
#include "adjust/hslhsv.h"
#include "blur/blur.h"

namespace {

// The picture seen on a grid 15 pixels larger on every side, its edge pixels repeating.
constexpr int kGridBorder = 15;

inline int GridToPicture(int v, int size) { return std::clamp(v - kGridBorder, 0, size - 1); }

double Luminance(TColorBGR c) {
  double h, s, l;
  RGBToHSL(c, h, s, l);
  return l;
}

}  // namespace

void WallisFilterBitmap(TIEBitmap& bmp, int windowWidth, int windowHeight, int mean, int deviation, int gain,
                        int meanWeight, int deviationLimit, bool binarize, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const int W = bmp.Width(), H = bmp.Height();
  const int lastX = W + 2 * kGridBorder - 1, lastY = H + 2 * kGridBorder - 1;
  const std::int64_t base = std::min(lastX, lastY);
  // Trunc(per cent / 100 × base), at least 21.
  const int wx = static_cast<int>(std::clamp<std::int64_t>(windowWidth * base / 100, 21, 1 << 30));
  const int wy = static_cast<int>(std::clamp<std::int64_t>(windowHeight * base / 100, 21, 1 << 30));
  const int hx = (wx + 1) / 2, hy = (wy + 1) / 2;
  const long double md = mean / 100.0L, sd = 3.0L * deviation / 100, A = gain, r = meanWeight / 100.0L;
  const long double smax = 6.0L * deviationLimit / 100;
  const long double area = static_cast<long double>(wx) * wy;
  const TColorBGR white{255, 255, 255}, black{0, 0, 0};

  TIEBitmap out;
  MustHaveMemory(out.Allocate(W, H, ie24RGB));
  // Luminance of every picture pixel, read through the grid's clamping.
  std::vector<double> lum(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) {
    const TColorBGR* row = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < W; ++x) lum[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] = Luminance(row[x]);
  }
  auto L = [&](int gx, int gy) {
    return lum[static_cast<std::size_t>(GridToPicture(gy, H)) * static_cast<std::size_t>(W) +
               static_cast<std::size_t>(GridToPicture(gx, W))];
  };
  auto read = [&](int gx, int gy) { return bmp.Row<TColorBGR>(GridToPicture(gy, H))[GridToPicture(gx, W)]; };
  auto write = [&](int gx, int gy, TColorBGR c) { out.Row<TColorBGR>(GridToPicture(gy, H))[GridToPicture(gx, W)] = c; };

  // Rows of the grid closer than hy to its top or bottom are not processed; when that reaches
  // into the picture, those picture rows take the picture's own pixels (white when
  // binarizing), as the unprocessed columns do, instead of keeping whatever the output held.
  const int firstWritten = GridToPicture(hy, H), lastWritten = GridToPicture(lastY - hy, H);
  for (int y = 0; y < H; ++y) {
    if (hy <= lastY - hy && y >= firstWritten && y <= lastWritten) continue;
    TColorBGR* o = out.Row<TColorBGR>(y);
    const TColorBGR* s = bmp.Row<TColorBGR>(y);
    for (int x = 0; x < W; ++x) o[x] = binarize ? white : s[x];
  }

  std::vector<long double> colSum(static_cast<std::size_t>(lastX)), colSq(static_cast<std::size_t>(lastX));
  for (int x = 0; x < lastX; ++x) {
    long double s = 0, q = 0;
    for (int y = 0; y < wy; ++y) {
      const long double v = L(x, y);
      s += v;
      q += v * v;
    }
    colSum[static_cast<std::size_t>(x)] = s;
    colSq[static_cast<std::size_t>(x)] = q;
  }

  for (int y = 0; y <= lastY; ++y) {
    if (progress.Active()) progress.Report(static_cast<int>(static_cast<std::int64_t>(y) * 100 / (H + 30)) + 1);
    if (y - hy < 0 || y + hy > lastY) continue;
    for (int x = 0; x < hx && x <= lastX; ++x) write(x, y, binarize ? white : read(x, y));
    const int lastProcessed = lastX - hx;
    if (hx <= lastProcessed) {
      long double sum = 0, sq = 0;
      for (int x = 0; x < wx; ++x) {
        sum += colSum[static_cast<std::size_t>(x)];
        sq += colSq[static_cast<std::size_t>(x)];
      }
      for (int x = hx; x <= lastProcessed; ++x) {
        double hue, sat, lum0;
        RGBToHSL(read(x, y), hue, sat, lum0);
        const long double m = sum / area;
        long double s = std::sqrt(sq / area - m * m + 1.0L);
        if (s > smax) s = smax;
        const long double g = A * sd / (A * s + sd + 0.00001L);
        long double l = (lum0 - m) * g + (1 - r) * m + r * md;
        l = std::clamp(l, 0.0L, 1.0L);
        if (binarize) write(x, y, l > 0.5L ? white : black);
        else write(x, y, HSLToRGB(hue, sat, static_cast<double>(l)));
        // The move after the last column would read one column past the sums when the
        // window is even; nothing uses it.
        if (x == lastProcessed) break;
        const std::size_t in = static_cast<std::size_t>(x - hx + wx), outCol = static_cast<std::size_t>(x - hx);
        sum += colSum[in];
        sum -= colSum[outCol];
        sq += colSq[in];
        sq -= colSq[outCol];
      }
    }
    for (int x = std::max(lastProcessed + 1, 0); x <= lastX; ++x) write(x, y, binarize ? white : read(x, y));
    for (int x = 0; x < lastX; ++x) {
      const long double leave = L(x, y - hy), enter = L(x, y - hy + wy);
      colSum[static_cast<std::size_t>(x)] -= leave;
      colSum[static_cast<std::size_t>(x)] += enter;
      colSq[static_cast<std::size_t>(x)] -= leave * leave;
      colSq[static_cast<std::size_t>(x)] += enter * enter;
    }
  }
  bmp.CopyFromBitmap(out);
}
