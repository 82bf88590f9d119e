/*
 * Flips a bitmap in place, copies a clipped rectangle out, finds the box of pixels differing from
 * a background colour, and clears through a mask with a filled block. Flipping and cropping carry
 * the alpha channel along; helpers writing into an output bitmap free it first, so a false return
 * leaves it empty.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geometry/geometry.h"
#include "core/pixelkinds.h"
#include "geometry/pixelmove.h"
#include "proc/iemask.h"

using ie_detail::TPixelBytes;

void FlipBitmap(TIEBitmap& bitmap, TFlipDirection direction) {
  // An empty bitmap or a direction past fdVertical leaves the bitmap unchanged.
  if (bitmap.IsEmpty() || direction > fdVertical) return;
  const int W = bitmap.Width(), H = bitmap.Height();
  if (direction == fdVertical) {
    // Rows change places in pairs; the middle row of an odd height stays.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(bitmap.RowLength()));
    const std::size_t n = buf.size();
    for (int y = 0; y < H / 2; ++y) {
      std::uint8_t* a = bitmap.RowAddress(y);
      std::uint8_t* b = bitmap.RowAddress(H - 1 - y);
      std::memcpy(buf.data(), a, n);
      std::memcpy(a, b, n);
      std::memcpy(b, buf.data(), n);
    }
  } else if (bitmap.PixelFormat() == ie1g) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(bitmap.RowLength()));
    for (int y = 0; y < H; ++y) {
      std::uint8_t* row = bitmap.RowAddress(y);
      ie_detail::MirrorBitsRow(buf.data(), row, W);
      // Only the bytes holding pixels are copied back; the row's padding stays as it was.
      std::memcpy(row, buf.data(), static_cast<std::size_t>((W + 7) / 8));
    }
  } else {
    ie_detail::WithPixelBytes(bitmap.PixelFormat(), [&](auto n) {
      using P = TPixelBytes<decltype(n)::value>;
      // Pixels are swapped whole, by their byte size, so channels inside a pixel keep their order.
      for (int y = 0; y < H; ++y) std::reverse(bitmap.Row<P>(y), bitmap.Row<P>(y) + W);
    });
  }
  // The alpha channel is flipped the same way so it stays aligned with the pixels.
  if (TIEBitmap* alpha = bitmap.AlphaChannelIfAny()) FlipBitmap(*alpha, direction);
}

bool CropCopy(const TIEBitmap& bitmap, const TIERect& rect, TIEBitmap& out) {
  out.FreeStorage();
  out.SetLocation(bitmap.Location());
  const TIERect r = rect.ClippedTo(bitmap);
  if (r.IsEmpty()) return false;
  const int x1 = r.x1, y1 = r.y1, w = static_cast<int>(r.Width()), h = static_cast<int>(r.Height());
  if (!out.Allocate(w, h, bitmap.PixelFormat())) return false;
  if (bitmap.PixelFormat() == ie8p) std::copy_n(bitmap.PaletteData(), 256, out.PaletteData());
  bitmap.CopyArea(out, x1, y1, 0, 0, w, h);
  if (const TIEBitmap* alpha = bitmap.AlphaChannelIfAny()) {
    TIEBitmap* a = out.AlphaBitmap();
    // A source alpha that cannot be had in the copy fails the whole crop rather than returning a
    // copy without it.
    if (!a || a->IsEmpty()) {
      out.FreeStorage();
      return false;
    }
    alpha->CopyArea(*a, x1, y1, 0, 0, w, h);
    a->SetFull(alpha->Full());
  }
  return true;
}

bool FindContentRect(const TIEBitmap& bitmap, int tolerance, TColorBGR bg, TIERect& rect) {
  const int W = bitmap.Width(), H = bitmap.Height();
  // Full size is written first, so a false return still leaves the whole picture in rect.
  rect = TIERect::Sized(W, H);
  if (bitmap.IsEmpty()) return false;
  // Rows are read as colour triples by the engine's one row reader, one row at a time.
  std::vector<TColorBGR> row(static_cast<std::size_t>(W));
  int rowRead = -1;
  // Caches one row, so a scan reads each row once rather than once per pixel.
  auto differs = [&](int x, int y) {
    if (y != rowRead) {
      ReadRowBGR(bitmap, y, row.data());
      rowRead = y;
    }
    const TColorBGR c = row[static_cast<std::size_t>(x)];
    return std::abs(c.r - bg.r) > tolerance || std::abs(c.g - bg.g) > tolerance || std::abs(c.b - bg.b) > tolerance;
  };
  // Top, and the first Left with it.
  int top = -1, left = 0;
  for (int y = 0; y < H && top < 0; ++y)
    for (int x = 0; x < W; ++x)
      if (differs(x, y)) {
        top = y;
        left = x;
        break;
      }
  if (top < 0) return false;
  // Left: the smallest first hit of every row from Top down; only columns left of the best
  // so far can lower it.
  for (int y = top + 1; y < H; ++y)
    for (int x = 0; x < left; ++x)
      if (differs(x, y)) {
        left = x;
        break;
      }
  // Only columns right of the best so far are tried: a row whose last differing pixel is at 40
  // lifts right to 40, and later rows scan only 41 and beyond.
  int right = left;
  for (int y = top; y < H; ++y)
    for (int x = W - 1; x > right; --x)
      if (differs(x, y)) {
        right = x;
        break;
      }
  int bottom = H - 1;
  // Scans upward and always stops at top or below, since top holds a differing pixel.
  for (int y = H - 1; y >= 0; --y) {
    bool hit = false;
    for (int x = 0; x < W && !hit; ++x) hit = differs(x, y);
    if (hit) {
      bottom = y;
      break;
    }
  }
  rect = TIERect::FromInclusive(left, top, right, bottom);
  return true;
}

bool MakeMaskBoxBlock(const TIEBitmap& bitmap, const TIEMask& mask, TColor colour, TIEBitmap& block) {
  block.FreeStorage();
  block.SetLocation(ieInMemory);
  if (mask.IsEmpty() || bitmap.IsEmpty()) return false;
  // The block covers the mask's inclusive bounds: X1 2 and X2 5 give width 4.
  if (!block.Allocate(mask.X2() - mask.X1() + 1, mask.Y2() - mask.Y1() + 1, bitmap.PixelFormat())) return false;
  if (bitmap.PixelFormat() == ie8p) std::copy_n(bitmap.PaletteData(), 256, block.PaletteData());
  block.FillAll(colour);
  return true;
}

bool ClearThroughMask(TIEBitmap& bitmap, const TIEMask& mask, TColor colour) {
  // Nothing to clear counts as success; false only when the block cannot be made.
  if (mask.IsEmpty() || bitmap.IsEmpty()) return true;
  TIEBitmap block;
  if (!MakeMaskBoxBlock(bitmap, mask, colour, block)) return false;
  mask.CopyThroughMask(bitmap, block, false, true, false);
  return true;
}
