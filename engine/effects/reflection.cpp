#include <algorithm>
#include <cstring>

#include "core/bandpool.h"
#include "core/outofmemory.h"
#include "core/rowprogress.h"
#include "effects/effects.h"

void ReflectionRoutine(TIEBitmap& bmp, int minAlpha, int maxAlpha, int percent, const TIEProgressRec& progress) {
  if (bmp.PixelFormat() != ie24RGB || bmp.IsEmpty()) return;
  const int W = bmp.Width(), H = bmp.Height();
  if (2 * static_cast<std::int64_t>(H) > 2147483647) return;
  // The alpha channel first, so that the canvas grows with it in one step or not at all.
  const bool hadAlpha = bmp.HasAlpha();
  TIEBitmap* alpha = bmp.AlphaBitmap();
  MustHaveMemory(alpha && !alpha->IsEmpty());
  if (!bmp.ResizeCanvas(W, 2 * H, 0, 255, 0, 0)) {
    if (!hadAlpha) bmp.RemoveAlphaChannel();
    MustHaveMemory(false);
  }
  alpha = bmp.AlphaBitmap();
  TIERowProgress rowProgress(progress, TIEProgressScale::RowIndexOverRows(H), true);
  const TIERowsDoneFn rowsDone = rowProgress.RowsDoneFn();
  // Each band writes only the mirrors of its own rows, and reads only the upper half, which
  // no band writes.
  ParallelRows(
      H, 32,
      [&](int first, int end, TIEBandRows& rows) {
        for (int y = first; y < end; ++y) {
          const int mirror = 2 * H - 1 - y;
          std::memcpy(bmp.AcquireRow(mirror), bmp.AcquireRow(y), static_cast<std::size_t>(bmp.RowLength()));
          bmp.ReleaseRow(mirror);
          bmp.ReleaseRow(y);
          // Trunc(a × f) with f = y / H − (100 − per cent) / 100, in integers.
          const std::int64_t fNum = 100 * static_cast<std::int64_t>(y) - (100 - static_cast<std::int64_t>(percent)) * H;
          const std::int64_t fDen = 100 * static_cast<std::int64_t>(H);
          const std::uint8_t* a = alpha->AcquireRow(y);
          std::uint8_t* m = alpha->AcquireRow(mirror);
          for (int x = 0; x < W; ++x) {
            const std::int64_t faded = std::min<std::int64_t>(a[x] * fNum / fDen, a[x]);
            m[x] = static_cast<std::uint8_t>(
                std::clamp<std::int64_t>(std::max<std::int64_t>(minAlpha, std::min<std::int64_t>(maxAlpha, faded)), 0, 255));
          }
          alpha->ReleaseRow(mirror);
          alpha->ReleaseRow(y);
          rows.Done();
        }
      },
      rowsDone);
  alpha->SetFull(false);
  bmp.SetFull(false);
}
