/*
 * Wraps a bitmap's own rows in a QImage without copying. QtFormat picks, at compile time, the Qt
 * format whose rows match each pixel kind's layout. WrapAsQImage dispatches on the bitmap's kind
 * and builds the image over its bytes, adding a colour table for paletted and one-bit kinds.
 */
#include "qimage/qimagewrap.h"

#include <type_traits>

#include "core/pixelkinds.h"

namespace {

// The Qt format whose rows are laid out as kind K's, or Format_Invalid where Qt has none.
template <TIEPixelKind K>
constexpr QImage::Format QtFormat() {
  using T = TIEKindTraits<K>;
  if constexpr (T::kPacked) return QImage::Format_Mono;
  else if constexpr (T::kPaletted) return QImage::Format_Indexed8;
  else if constexpr (std::is_same_v<typename T::Pixel, TColorBGR>) return QImage::Format_BGR888;
  else if constexpr (std::is_same_v<typename T::Pixel, TColorBGRA>) return QImage::Format_RGB32;
  else if constexpr (std::is_same_v<typename T::Pixel, std::uint8_t>) return QImage::Format_Grayscale8;
  else return QImage::Format_Invalid;
}

QRgb ToQRgb(TColorBGR c) { return qRgb(c.r, c.g, c.b); }

}  // namespace

QImage WrapAsQImage(TIEBitmap& bitmap) {
  // Qt needs one buffer with a fixed stride, so rows that cannot be made contiguous give a null
  // image.
  if (bitmap.IsEmpty() || !bitmap.EnsureContiguous()) return QImage();
  QImage img;
  DispatchKind(bitmap.PixelFormat(), [&]<TIEPixelKind K>(KindTag<K>) {
    using T = TIEKindTraits<K>;
    constexpr QImage::Format f = QtFormat<K>();
    if constexpr (f != QImage::Format_Invalid) {
      // The row length is passed as bytes per line, so padding at each row's end is skipped; the
      // image borrows the buffer rather than owning it.
      img = QImage(bitmap.ContiguousBits(), bitmap.Width(), bitmap.Height(), bitmap.RowLength(), f);
      if constexpr (T::kPaletted) {
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) table[i] = ToQRgb(bitmap.PaletteEntry(i));
        img.setColorTable(table);
      } else if constexpr (T::kPacked) {
        // Index 0 and 1 take the kind's own reading of a clear and a set bit, so Mono shows the
        // colours the bitmap draws.
        img.setColorTable({ToQRgb(T::Read({false})), ToQRgb(T::Read({true}))});
      }
    }
  });
  return img;
}
