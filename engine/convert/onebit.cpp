// One-bit pictures to 24-bit colour: the expansion table and the engine operation.
#include <cstring>
#include <new>

#include "convert.h"
#include "core/rowprogress.h"
#include "proc/imageproc.h"

namespace {
constexpr TOneBitExpansion BuildExpansion() {
  TOneBitExpansion t{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint8_t c = (v & (0x80 >> bit)) ? 255 : 0;
      for (int i = 0; i < 3; ++i) t[static_cast<std::size_t>(v)][static_cast<std::size_t>(bit * 3 + i)] = c;
    }
  return t;
}
constexpr TOneBitExpansion kExpansion = BuildExpansion();
}  // namespace

const TOneBitExpansion& OneBitExpansionTable() { return kExpansion; }

void ExpandOneBitRow(const std::uint8_t* src, std::uint8_t* dst, int width) {
  const std::size_t whole = static_cast<std::size_t>(width) >> 3, rest = static_cast<std::size_t>(width) & 7;
  for (std::size_t i = 0; i < whole; ++i) std::memcpy(dst + 24 * i, kExpansion[src[i]].data(), 24);
  if (rest) std::memcpy(dst + 24 * whole, kExpansion[src[whole]].data(), 3 * rest);
}

void ConvertTo24BitRows(const TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  if (&source == &dest || source.PixelFormat() != ie1g || source.IsEmpty()) return;
  const int w = source.Width(), h = source.Height();
  if (!dest.Allocate(w, h, ie24RGB)) return;
  TIERowProgress report(progress, TIEProgressScale::BelowHundred(h));
  for (int y = 0; y < h; ++y) {
    ExpandOneBitRow(source.RowAddress(y), dest.RowAddress(y), w);
    report.RowsDone(y + 1);
  }
  // Allocate dropped the destination's alpha channel; transparency survives the conversion.
  if (const TIEBitmap* alpha = source.AlphaChannelIfAny())
    if (TIEBitmap* a = dest.AlphaBitmap()) a->AssignFrom(*alpha);
}

bool TImageProc::ConvertTo24Bit() {
  if (!image_ || image_->IsEmpty() || image_->PixelFormat() != ie1g) return false;
  return RunDirect({ie1g}, "ConvertTo24Bit", [](TIEBitmap& image, const TIEProgressRec& progress) {
    // The new pixels are had before the old ones go: without them the picture stays as it was.
    TIEBitmap expanded;
    ConvertTo24BitRows(image, expanded, progress);
    if (expanded.IsEmpty() || (image.HasAlpha() && !expanded.HasAlpha())) throw std::bad_alloc();
    expanded.MoveTo(image);
  });
}
