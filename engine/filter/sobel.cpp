#include <algorithm>
#include <cmath>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "core/rowprogress.h"
#include "filter/filters.h"

namespace {

// Rows a band takes at the least.
constexpr int kRowsPerBand = 16;

}  // namespace

void SobelEdges(TIEBitmap& bmp, const TIEProgressRec& progress) {
  if (bmp.IsEmpty()) return;
  const int w = bmp.Width(), h = bmp.Height();
  TIEBitmap grey;
  grey.SetLocation(ieInMemory);
  if (bmp.PixelFormat() == ie8g) {
    grey.CopyFromBitmap(bmp);
  } else {
    MustHaveMemory(grey.Allocate(w, h, ie8g));
    ConvertBetweenFormats(grey, bmp);
  }
  MustHaveMemory(!grey.IsEmpty());

  // The edges are made aside and replace the picture only once they are all there.
  // A platform bitmap cannot hold grey pixels: it gets three equal bytes instead.
  const bool triple = bmp.Location() == ieTBitmap;
  TIEBitmap edges;
  edges.SetLocation(bmp.Location());
  MustHaveMemory(edges.Allocate(w, h, triple ? ie24RGB : ie8g));
  edges.FillAll(0);
  // Rows 1 … h − 2 in bands: each reads only the grey copy and writes only its own row.
  TIERowProgress report(progress, TIEProgressScale::RowIndexOverRows(h));
  if (h >= 3) ParallelRows(
      h - 2, kRowsPerBand,
      [&](int first, int end, TIEBandRows& done) {
        for (int y = 1 + first; y < 1 + end; ++y) {
          const std::uint8_t* up = grey.RowAddress(y - 1);
          const std::uint8_t* mid = grey.RowAddress(y);
          const std::uint8_t* down = grey.RowAddress(y + 1);
          std::uint8_t* dst = edges.RowAddress(y);
          for (int x = 1; x < w - 1; ++x) {
            const int gx = up[x + 1] + 2 * mid[x + 1] + down[x + 1] - up[x - 1] - 2 * mid[x - 1] - down[x - 1];
            const int gy = down[x - 1] + 2 * down[x] + down[x + 1] - up[x - 1] - 2 * up[x] - up[x + 1];
            // Trunc(√n / 4) is the integer square root shifted by two; the double square root
            // of an integer this small never lands on the wrong side of an integer.
            const int root = static_cast<int>(std::sqrt(static_cast<double>(gx * gx + gy * gy)));
            const std::uint8_t v = static_cast<std::uint8_t>(std::min(255, root >> 2));
            if (triple) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
            else dst[x] = v;
          }
          done.Done();
        }
      },
      // Band row i is picture row i + 1, whose report is that of row index i + 1.
      report.Active() ? TIERowsDoneFn([&](long long rowsDone) { report.RowsDone(rowsDone + 1); }) : TIERowsDoneFn{});
  bmp.TakePixelsFrom(edges);
}
