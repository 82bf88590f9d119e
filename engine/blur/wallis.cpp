#include <algorithm>
#include <cmath>
#include <vector>

#include "core/outofmemory.h"
#include "adjust/hslhsv.h"
#include "core/bandpool.h"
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
  // Luminance of every picture pixel, read through the grid's clamping. It is (max + min) / 2
  // of the channels over 255, so it depends on the pair of bytes alone: each pixel keeps that
  // pair (2 bytes instead of a double) and a table of every pair holds the very value.
  std::vector<double> lumOfPair(65536);
  for (int hi = 0; hi < 256; ++hi)
    for (int lo = 0; lo <= hi; ++lo)
      lumOfPair[static_cast<std::size_t>(hi << 8 | lo)] =
          Luminance(TColorBGR{static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi)});
  std::vector<std::uint16_t> pair(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  ParallelRows(H, 16, [&](int first, int end, TIEBandRows& rows) {
    for (int y = first; y < end; ++y) {
      const TColorBGR* row = bmp.Row<TColorBGR>(y);
      std::uint16_t* p = pair.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
      for (int x = 0; x < W; ++x) {
        const TColorBGR c = row[x];
        const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
        p[x] = static_cast<std::uint16_t>(hi << 8 | lo);
      }
      rows.Done();
    }
  });
  auto L = [&](int gx, int gy) {
    return lumOfPair[pair[static_cast<std::size_t>(GridToPicture(gy, H)) * static_cast<std::size_t>(W) +
                          static_cast<std::size_t>(GridToPicture(gx, W))]];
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

  // One processed grid row: its pixels from the window sums of the column sums, then the
  // column sums moved one row down.
  auto processRow = [&](int y, long double* cSum, long double* cSq) {
    for (int x = 0; x < hx && x <= lastX; ++x) write(x, y, binarize ? white : read(x, y));
    const int lastProcessed = lastX - hx;
    if (hx <= lastProcessed) {
      long double sum = 0, sq = 0;
      for (int x = 0; x < wx; ++x) {
        sum += cSum[static_cast<std::size_t>(x)];
        sq += cSq[static_cast<std::size_t>(x)];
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
        sum += cSum[in];
        sum -= cSum[outCol];
        sq += cSq[in];
        sq -= cSq[outCol];
      }
    }
    for (int x = std::max(lastProcessed + 1, 0); x <= lastX; ++x) write(x, y, binarize ? white : read(x, y));
  };
  auto moveColumn = [&](int x, int y, long double& cSum, long double& cSq) {
    const long double leave = L(x, y - hy), enter = L(x, y - hy + wy);
    cSum -= leave;
    cSum += enter;
    cSq -= leave * leave;
    cSq += enter * enter;
  };
  auto report = [&](int y) {
    if (progress.Active()) progress.Report(static_cast<int>(static_cast<std::int64_t>(y) * 100 / (H + 30)) + 1);
  };

  // The grid rows processed are firstRow … lastRow. They run in bands whose borders stay
  // clear of the rows that the grid's edges fold onto one picture row (so no two bands write
  // one row, and each row's last writer is the serial one's). The long-double column sums a
  // band starts from are found first, column by column, with the very additions and
  // subtractions the serial walk makes, so every band sees the same bits.
  const int firstRow = hy, lastRow = lastY - hy, processed = lastRow - firstRow + 1;
  for (int y = 0; y < std::min(firstRow, lastY + 1); ++y) report(y);
  if (processed > 0) {
    const int bands = RowBandCount(processed, 8);
    const int lowest = std::max(firstRow, kGridBorder + 1), highest = std::min(lastRow + 1, H + kGridBorder - 1);
    auto border = [&](int t) {  // the first grid row of band t
      if (t <= 0) return firstRow;
      if (t >= bands || lowest > highest) return lastRow + 1;
      return std::clamp(firstRow + BandFirstRow(processed, bands, t), lowest, highest);
    };
    std::vector<long double> startSum(static_cast<std::size_t>(bands) * static_cast<std::size_t>(lastX));
    std::vector<long double> startSq(startSum.size());
    ParallelRows(lastX, 64, [&](int first, int end, TIEBandRows& rows) {
      for (int x = first; x < end; ++x) {
        long double cSum = colSum[static_cast<std::size_t>(x)], cSq = colSq[static_cast<std::size_t>(x)];
        int y = firstRow;
        for (int t = 0; t < bands; ++t) {
          for (const int start = border(t); y < start; ++y) moveColumn(x, y, cSum, cSq);
          startSum[static_cast<std::size_t>(t) * static_cast<std::size_t>(lastX) + static_cast<std::size_t>(x)] = cSum;
          startSq[static_cast<std::size_t>(t) * static_cast<std::size_t>(lastX) + static_cast<std::size_t>(x)] = cSq;
        }
        rows.Done();
      }
    });
    ParallelBands(
        bands, bands,
        [&](int first, int end, TIEBandRows& rows) {
          for (int t = first; t < end; ++t) {
            long double* cSum = startSum.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(lastX);
            long double* cSq = startSq.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(lastX);
            for (int y = border(t); y < border(t + 1); ++y) {
              processRow(y, cSum, cSq);
              for (int x = 0; x < lastX; ++x) moveColumn(x, y, cSum[static_cast<std::size_t>(x)], cSq[static_cast<std::size_t>(x)]);
              rows.Done();
            }
          }
        },
        progress.Active() ? TIERowsDoneFn([&](long long done) { report(firstRow + static_cast<int>(done) - 1); })
                          : TIERowsDoneFn());
  }
  for (int y = std::max(firstRow, lastRow + 1); y <= lastY; ++y) report(y);
  bmp.CopyFromBitmap(out);
}
