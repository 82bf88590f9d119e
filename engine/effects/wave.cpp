#include <algorithm>
#include <cmath>
#include <vector>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "core/rowprogress.h"
#include "effects/effects.h"
#include "core/exactmath.h"

void WaveRoutine(TIEBitmap& bmp, int amplitude, int wavelength, int phase, bool reflective,
                 const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty() || amplitude == 0 || wavelength == 0) return;
  const int W = bmp.Width(), H = bmp.Height();
  // The picture itself is the source: the bands write only dest, which goes over the
  // picture once every band has finished.
  const TIEBitmap& source = bmp;
  TIEBitmap dest;
  dest.SetLocation(ieInMemory);
  MustHaveMemory(dest.Allocate(W, H, ie24RGB));
  const double cx = (W - 1) / 2.0, cv = (H - 1) / 2.0, hw = W / 2.0, hh = H / 2.0;
  double sx = 1, sv = 1;
  if (hw < hh) sx = hh / hw;
  else if (hw > hh) sv = hw / hh;
  const double phi = phase * M_PI / 180;
  // Rows are counted from the bottom: row index v is picture row H − 1 − v.
  auto S = [&](int ix, int iv, int k) -> double {
    if (ix < 0 || iv < 0 || ix >= W || iv >= H) return 0;  // only bitmaps under 2 pixels reach out
    return source.RowAddress(H - 1 - iv)[ix * 3 + k];
  };
  TIERowProgress rowProgress(progress, TIEProgressScale::RowIndexOverRows(H));
  const TIERowsDoneFn rowsDone = rowProgress.RowsDoneFn();
  // Row v and row H − 1 − v lie as far from the centre (v − cv is a whole or half number, so
  // its negation is exact), and so do column x and column W − 1 − x: the sines of one quarter
  // serve the whole picture. A band takes such pairs of rows; the middle row of an odd height
  // is a pair of one.
  const bool whole = W >= 2 && H >= 2;
  auto WaveRow = [&](int v, const std::vector<double>& sines) {
    std::uint8_t* out = dest.RowAddress(H - 1 - v);
    for (int x = 0; x < W; ++x) {
      const double dx = (x - cx) * sx, dv = (v - cv) * sv;
      const double s = sines[static_cast<std::size_t>(std::min(x, W - 1 - x))];
      double X, V;
      if (reflective) {
        const double d = amplitude * std::fabs(s);
        X = cx + d * dx / sx;
        V = cv + d * dv / sv;
      } else {
        const double d = amplitude * s;
        X = cx + (d + dx) / sx;
        V = cv + (d + dv) / sv;
      }
      const int tx = TruncToInt(X), tv = TruncToInt(V);
      const int ix = std::max(0, std::min(tx, W - 2)), iv = std::max(0, std::min(tv, H - 2));
      double fx = X - tx, fv = V - tv;
      if (fx < 0) fx += 1;
      if (fv < 0) fv += 1;
      if (whole) {
        // ix and iv are clamped inside the picture, so every neighbour is a pixel of it.
        const std::uint8_t* a = source.RowAddress(H - 1 - iv) + ix * 3;
        const std::uint8_t* b = source.RowAddress(H - 2 - iv) + ix * 3;
        for (int k = 0; k < 3; ++k) {
          const double upper = (1 - fx) * a[k] + fx * a[k + 3];
          const double lower = (1 - fx) * b[k] + fx * b[k + 3];
          out[x * 3 + k] = pictavo::TruncMeanToByte((1 - fv) * upper + fv * lower);
        }
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        const double upper = (1 - fx) * S(ix, iv, k) + fx * S(ix + 1, iv, k);
        const double lower = (1 - fx) * S(ix, iv + 1, k) + fx * S(ix + 1, iv + 1, k);
        out[x * 3 + k] = pictavo::TruncMeanToByte((1 - fv) * upper + fv * lower);
      }
    }
  };
  ParallelRows(
      (H + 1) / 2, 16,
      [&](int first, int end, TIEBandRows& rows) {
        std::vector<double> sines(static_cast<std::size_t>(W - W / 2));
        for (int v = first; v < end; ++v) {
          const double dv = (v - cv) * sv;
          for (int x = 0; x < W - W / 2; ++x) {
            const double dx = (x - cx) * sx;
            const double r = std::sqrt(dx * dx + dv * dv);
            sines[static_cast<std::size_t>(x)] = std::sin(M_PI * r / wavelength + phi);
          }
          WaveRow(v, sines);
          const int mirror = H - 1 - v;
          if (mirror != v) WaveRow(mirror, sines);
          rows.Done(mirror != v ? 2 : 1);
        }
      },
      rowsDone);
  bmp.CopyFromBitmap(dest);
}
