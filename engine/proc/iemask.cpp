/*
 * Keeps a selection as packed rows of bits or bytes plus an inclusive bounding box that every
 * write widens. SetValue only grows the box; RecomputeBox is the one call that shrinks it after
 * values were cleared. CopyThroughMask and CopyAlphaThroughMask merge a source into a destination
 * at selected pixels, inside the box as ClipBox limits it. An offset flag means that bitmap is
 * box-sized, with its origin at the box's top-left corner.
 */
#include "iemask.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <cstring>

#include "core/bits.h"
#include "core/iebitmap.h"
#include "core/ierect.h"
#include "core/pixelkinds.h"
#include "core/pixelstorage.h"

bool TIEMask::Allocate(int width, int height, int bitsPerPixel) {
  bits_.clear();
  width_ = height_ = rowLength_ = 0;
  // Any depth other than 8 becomes a bit mask.
  bpp_ = bitsPerPixel == 8 ? 8 : 1;
  x1_ = y1_ = 0;
  x2_ = y2_ = -1;
  if (width < 1 || height < 1) return false;
  // The row length is worked out in 64 bits and refused, not wrapped, past the int range.
  const std::int64_t rl = TIEBitmap::RowLengthFor(width, bpp_ == 8 ? ie8g : ie1g);
  // Like a picture's pixels, a mask beyond a terabyte is refused outright.
  constexpr std::int64_t kMaxMaskBytes = std::int64_t(1) << 40;
  // Dividing the limit by height keeps rl × height from overflowing before it is compared.
  if (rl > INT_MAX || rl > kMaxMaskBytes / height || MemoryRequestRefused()) return false;
  try {
    // Zero-filled, so a fresh mask selects nothing, matching the empty box set above.
    bits_.assign(static_cast<std::size_t>(rl * height), 0);
  } catch (const std::bad_alloc&) {
    bits_.clear();
    return false;
  } catch (const std::length_error&) {
    bits_.clear();
    return false;
  }
  // The size is stored only after the storage exists, so every failure leaves a 0 × 0 mask.
  width_ = width;
  height_ = height;
  rowLength_ = static_cast<int>(rl);
  return true;
}

void TIEMask::Clear() {
  std::fill(bits_.begin(), bits_.end(), 0);
  x1_ = y1_ = 0;
  x2_ = y2_ = -1;
}

int TIEMask::Value(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::uint8_t* row = bits_.data() + static_cast<std::size_t>(y) * rowLength_;
  return bpp_ == 8 ? row[x] : (RowBitIsSet(row, x) ? 1 : 0);
}

void TIEMask::SetValue(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* row = bits_.data() + static_cast<std::size_t>(y) * rowLength_;
  // A byte mask clamps, so 300 stores 255 and -5 stores 0; a bit mask sets the bit for any nonzero
  // value.
  if (bpp_ == 8) row[x] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  else SetRowBit(row, x, value != 0);
  // Writing zero leaves the box as it was, so it may still cover pixels that are no longer
  // selected.
  if (value != 0) {
    if (IsEmpty()) {
      x1_ = x2_ = x;
      y1_ = y2_ = y;
    } else {
      if (x < x1_) x1_ = x;
      if (x > x2_) x2_ = x;
      if (y < y1_) y1_ = y;
      if (y > y2_) y2_ = y;
    }
  }
}

void TIEMask::SelectRect(int x1, int y1, int x2, int y2, int value) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The loops start at column and row 0 and stop at the mask's edge, so a rectangle reaching
  // outside is clipped rather than refused.
  for (int y = y1 < 0 ? 0 : y1; y <= y2 && y < height_; ++y)
    for (int x = x1 < 0 ? 0 : x1; x <= x2 && x < width_; ++x) SetValue(x, y, value);
}

void TIEMask::SelectEllipse(int x1, int y1, int x2, int y2, int value) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
  // The radii span whole pixels: for x1 = 0 and x2 = 3, cx is 1.5 and rx is 2, so column 0 gives
  // dx = -0.75 and is inside.
  const double rx = (x2 - x1 + 1) / 2.0, ry = (y2 - y1 + 1) / 2.0;
  for (int y = y1 < 0 ? 0 : y1; y <= y2 && y < height_; ++y)
    for (int x = x1 < 0 ? 0 : x1; x <= x2 && x < width_; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) SetValue(x, y, value);
    }
}

// A full scan of every pixel, costing width × height calls to Value.
void TIEMask::RecomputeBox() {
  x1_ = y1_ = 0;
  x2_ = y2_ = -1;
  bool any = false;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (Value(x, y) != 0) {
        if (!any) {
          x1_ = x2_ = x;
          y1_ = y2_ = y;
          any = true;
        } else {
          if (x < x1_) x1_ = x;
          if (x > x2_) x2_ = x;
          if (y < y1_) y1_ = y;
          if (y > y2_) y2_ = y;
        }
      }
}

// The box is limited so that every read and write stays inside both bitmaps: the mask can
// lag the picture after a change of size.
bool TIEMask::ClipBox(const TIEBitmap& dest, const TIEBitmap& source, bool destOffset, bool sourceOffset,
                      TIERect& box) const {
  if (IsEmpty() || dest.IsEmpty() || source.IsEmpty()) return false;
  // The box becomes half-open here, and the copy loops use x2 and y2 as exclusive bounds.
  box = TIERect::FromInclusive(x1_, y1_, x2_, y2_).ClippedTo(width_, height_);
  auto limit = [&](bool offset, const TIEBitmap& b) {
    // With an offset, b starts at x1_ in mask coordinates: for x1_ = 10 and a width of 5, columns
    // from 15 on are cut off.
    box = box.Intersected(offset ? TIERect{box.x1, box.y1, x1_ + b.Width(), y1_ + b.Height()}
                                 : TIERect{box.x1, box.y1, b.Width(), b.Height()});
  };
  limit(sourceOffset, source);
  limit(destOffset, dest);
  return !box.IsEmpty();
}

namespace {

// d + floor((s - d) × m / 256) in integers with the sign kept: m = 0 leaves d, m = 255 moves
// it to within one level of s.
template <class C>
inline C MoveToward(C d, C s, int m) {
  // The shift floors negative products too: d = 255, s = 0, m = 128 gives -32640 >> 8 = -128, so
  // 127.
  return static_cast<C>(d + (((int(s) - int(d)) * m) >> 8));
}

// The soft merge of one pixel of kind K, channel by channel.
template <TIEPixelKind K, class P>
inline P Blend(P d, const P& s, int m) {
  using T = TIEKindTraits<K>;
  if constexpr (T::kFloat) {
    // A float also divides by 256, so m = 255 stops just short of s.
    return static_cast<float>(d + (static_cast<double>(s) - d) * m / 256.0);
  } else if constexpr (K == ieCIELab) {
    return TCIELab{MoveToward(d.l, s.l, m), MoveToward(d.a, s.a, m), MoveToward(d.b, s.b, m)};
  } else {
    using C = typename T::Channel;
    C dc[T::kChannels], sc[T::kChannels];
    // The channel array must fill the pixel exactly, with no padding, for the memcpy round trip to
    // hold.
    static_assert(sizeof(dc) == sizeof(P));
    std::memcpy(dc, &d, sizeof(P));
    std::memcpy(sc, &s, sizeof(P));
    for (int c = 0; c < T::kChannels; ++c) dc[c] = MoveToward(dc[c], sc[c], m);
    std::memcpy(&d, dc, sizeof(P));
    return d;
  }
}

}  // namespace

// Every kind merges: the hard mask copies pixels, the soft one moves each channel toward
// the source. Writes that leave a value below the kind's maximum clear the destination's
// Full mark, as the pixel writers do.
void TIEMask::CopyThroughMask(TIEBitmap& D, TIEBitmap& S, bool dO, bool sO, bool withAlpha) const {
  TIERect box;
  // When the kinds differ no pixel is copied, but alpha can still be merged below.
  if (ClipBox(D, S, dO, sO, box) && D.PixelFormat() == S.PixelFormat()) {
    // An offset bitmap is read at x - x1_, so mask column x1_ maps to its column 0.
    const int sdx = sO ? x1_ : 0, sdy = sO ? y1_ : 0;
    const int ddx = dO ? x1_ : 0, ddy = dO ? y1_ : 0;
    bool allMax = true;
    DispatchKind(D.PixelFormat(), [&]<TIEPixelKind K>(KindTag<K>) {
      using T = TIEKindTraits<K>;
      for (int y = box.y1; y < box.y2; ++y) {
        const std::uint8_t* mrow = bits_.data() + static_cast<std::size_t>(y) * rowLength_;
        const std::uint8_t* srow = S.RowAddress(y - sdy);
        std::uint8_t* drow = D.RowAddress(y - ddy);
        for (int x = box.x1; x < box.x2; ++x) {
          const bool take = bpp_ == 1 ? RowBitIsSet(mrow, x) : mrow[x] != 0;
          if (!take) continue;
          const int sx = x - sdx, dx = x - ddx;
          if constexpr (T::kPacked) {
            // A one-bit pixel has no level between: any mask value copies the bit.
            const bool v = RowBitIsSet(srow, sx);
            SetRowBit(drow, dx, v);
            allMax = allMax && v;
          } else {
            auto& d = KindRow<K>(drow)[dx];
            const auto& s = KindRow<K>(srow)[sx];
            // Even a byte value of 255 blends rather than copies, landing within one level of the
            // source.
            d = bpp_ == 1 ? s : Blend<K>(d, s, mrow[x]);
            allMax = allMax && T::IsMax(d);
          }
        }
      }
    });
    // Full is only ever cleared here, never set.
    if (!allMax) D.SetFull(false);
  }
  if (withAlpha && (D.HasAlpha() || S.HasAlpha())) CopyAlphaThroughMask(D, S, dO, sO);
}

void TIEMask::CopyAlphaThroughMask(TIEBitmap& D, TIEBitmap& S, bool dO, bool sO) const {
  TIERect box;
  if (!ClipBox(D, S, dO, sO, box)) return;
  TIEBitmap* da = D.AlphaBitmap();
  // Nothing is written when the destination has no usable alpha channel.
  if (!da || da->IsEmpty()) return;
  const TIEBitmap* sa = S.AlphaChannelIfAny();
  const int sdx = sO ? x1_ : 0, sdy = sO ? y1_ : 0;
  const int ddx = dO ? x1_ : 0, ddy = dO ? y1_ : 0;
  for (int y = box.y1; y < box.y2; ++y) {
    const std::uint8_t* mrow = bits_.data() + static_cast<std::size_t>(y) * rowLength_;
    std::uint8_t* drow = da->RowAddress(y - ddy);
    const std::uint8_t* srow = sa ? sa->RowAddress(y - sdy) : nullptr;
    for (int x = box.x1; x < box.x2; ++x) {
      // A source without alpha counts as opaque.
      const int sv = srow ? srow[x - sdx] : 255;
      // Unselected pixels inside the box get alpha 0, not their old value.
      if (bpp_ == 1) drow[x - ddx] = RowBitIsSet(mrow, x) ? static_cast<std::uint8_t>(sv) : 0;
      else {
        const int m = mrow[x];
        // The result is the smaller of source alpha and mask value: sv = 200, m = 120 gives 120.
        drow[x - ddx] = m != 0 ? static_cast<std::uint8_t>(sv < m ? sv : m) : 0;
      }
    }
  }
  da->SetFull(false);
}
