// The unfiltered stretch: every destination pixel copies one source pixel. The access hints
// of the bitmaps are left alone: our storage has no use for them.
#include <cstring>
#include <vector>

#include "detail/contributors.h"
#include "core/pixelkinds.h"

void IEBmpStretchEx(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  using namespace ie_detail;
  // An empty source has nothing to draw, just as an empty destination has no room.
  if (source.IsEmpty() || dest.Width() < 1 || dest.Height() < 1) return;
  const TIEPixelKind kind = source.PixelFormat();
  // Copying pixels of one layout into rows of another would run past them.
  EnsureKind(dest, kind);
  const int srcW = source.Width(), srcH = source.Height();
  const int dstW = dest.Width(), dstH = dest.Height();
  // Source column Trunc(x srcW / dstW), taken from the exact ratio.
  std::vector<int> col(static_cast<std::size_t>(dstW));
  for (int x = 0; x < dstW; ++x) col[x] = static_cast<int>(std::int64_t(x) * srcW / dstW);
  // Trunc(y x 100 / (dstH + 0.5)) after destination row y, raised when it changes.
  TIERowProgress p(progress, HalfRowScale(dstH, -1), true);
  DispatchKind(kind, [&](auto tag) {
    using Traits = typename decltype(tag)::Traits;
    for (int y = 0; y < dstH; ++y) {
      const std::uint8_t* s = source.RowAddress(static_cast<int>(std::int64_t(y) * srcH / dstH));
      std::uint8_t* d = dest.RowAddress(y);
      if constexpr (Traits::kPacked) {
        for (int x = 0; x < dstW; ++x) {
          const int sx = col[x];
          const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
          if (s[sx >> 3] & (0x80 >> (sx & 7))) d[x >> 3] |= bit;
          else d[x >> 3] &= static_cast<std::uint8_t>(~bit);
        }
      } else {
        const auto* sp = KindRow<Traits::kKind>(s);
        auto* dp = KindRow<Traits::kKind>(d);
        for (int x = 0; x < dstW; ++x) dp[x] = sp[col[x]];
      }
      p.RowsDone(y + 1);
    }
  });
  if (kind == ie8p && source.PaletteData() && dest.PaletteData())
    std::memcpy(dest.PaletteData(), source.PaletteData(), sizeof(TColorBGR) * 256);
}
