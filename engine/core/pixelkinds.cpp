/*
 * Converts columns x1 to xEnd - 1 of one row, of any pixel kind, into BGR triples written from
 * out[0]. DispatchKind turns the kind known at run time into code compiled for that kind. The
 * traits' `if constexpr` branches choose the bit, palette, direct-copy, Lab-table or per-pixel
 * read. The two bitmap overloads pass the bitmap's format, row address and palette down to the row
 * overload.
 */
#include "pixelkinds.h"

#include <cstring>

#include "bits.h"
#include "detail/colortables.h"
#include "iebitmap.h"

void ReadRowBGR(TIEPixelKind kind, const std::uint8_t* row, const TColorBGR* palette, int x1, int xEnd,
                TColorBGR* out) {
  // A span that is empty or reversed writes nothing, so out may have no room at all.
  if (xEnd <= x1) return;
  const bool known = DispatchKind(kind, [&]<TIEPixelKind K>(KindTag<K>) {
    using T = TIEKindTraits<K>;
    if constexpr (T::kPacked) {
      // One-bit pixels are read by absolute bit position x and cannot be addressed as elements.
      for (int x = x1; x < xEnd; ++x) out[x - x1] = T::Read({RowBitIsSet(row, x)});
    } else if constexpr (T::kPaletted) {
      const auto* p = KindRow<K>(row);
      for (int x = x1; x < xEnd; ++x) out[x - x1] = T::ReadPaletted(p[x], palette);
    } else if constexpr (K == ie24RGB) {
      // The stored 24-bit layout is the TColorBGR triple itself, so the span copies directly,
      // three bytes a pixel.
      std::memcpy(out, row + static_cast<std::ptrdiff_t>(x1) * 3, static_cast<std::size_t>(xEnd - x1) * 3);
    } else if constexpr (K == ieCIELab) {
      // The companding table gives the formula's bytes (every L, a, b triple is checked),
      // without its three powers a pixel.
      const ie_detail::TLabTables& t = ie_detail::LabTables();
      const auto* p = KindRow<K>(row);
      for (int x = x1; x < xEnd; ++x) out[x - x1] = ie_detail::CIELabToRGBFast(t, p[x]);
    } else {
      const auto* p = KindRow<K>(row);
      for (int x = x1; x < xEnd; ++x) out[x - x1] = T::Read(p[x]);
    }
  });
  // An unknown kind fills the whole span with zeros, which read as black.
  if (!known) std::memset(out, 0, static_cast<std::size_t>(xEnd - x1) * sizeof(TColorBGR));
}

void ReadRowBGR(const TIEBitmap& bitmap, int y, int x1, int xEnd, TColorBGR* out) {
  ReadRowBGR(bitmap.PixelFormat(), bitmap.RowAddress(y), bitmap.PaletteData(), x1, xEnd, out);
}

void ReadRowBGR(const TIEBitmap& bitmap, int y, TColorBGR* out) { ReadRowBGR(bitmap, y, 0, bitmap.Width(), out); }
