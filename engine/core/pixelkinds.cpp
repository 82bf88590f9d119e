#include "pixelkinds.h"

#include <cstring>

#include "bits.h"
#include "iebitmap.h"

void ReadRowBGR(const TIEBitmap& bitmap, int y, int x1, int xEnd, TColorBGR* out) {
  if (xEnd <= x1) return;
  const std::uint8_t* row = bitmap.RowAddress(y);
  const bool known = DispatchKind(bitmap.PixelFormat(), [&]<TIEPixelKind K>(KindTag<K>) {
    using T = TIEKindTraits<K>;
    if constexpr (T::kPacked) {
      for (int x = x1; x < xEnd; ++x) out[x - x1] = T::Read({RowBitIsSet(row, x)});
    } else if constexpr (T::kPaletted) {
      const TColorBGR* palette = bitmap.PaletteData();
      const auto* p = KindRow<K>(row);
      for (int x = x1; x < xEnd; ++x) out[x - x1] = T::ReadPaletted(p[x], palette);
    } else if constexpr (K == ie24RGB) {
      std::memcpy(out, row + static_cast<std::ptrdiff_t>(x1) * 3, static_cast<std::size_t>(xEnd - x1) * 3);
    } else {
      const auto* p = KindRow<K>(row);
      for (int x = x1; x < xEnd; ++x) out[x - x1] = T::Read(p[x]);
    }
  });
  if (!known) std::memset(out, 0, static_cast<std::size_t>(xEnd - x1) * sizeof(TColorBGR));
}

void ReadRowBGR(const TIEBitmap& bitmap, int y, TColorBGR* out) { ReadRowBGR(bitmap, y, 0, bitmap.Width(), out); }
