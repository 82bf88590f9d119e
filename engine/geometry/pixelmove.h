// Byte movers shared by the flips, crops, exact turns and nearest rotations: they copy whole
// pixels as bytes without looking at them (a float is moved bit for bit), so one routine per
// pixel size serves every kind but the one-bit one, which has its own bit paths.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/bandpool.h"
#include "core/iebitmap.h"
#include "core/pixelkinds.h"

namespace ie_detail {

// Rows per band below which a picture is not worth splitting.
inline constexpr int kMinBandRows = 32;

// Runs rowFn(y) for rows 0 .. h - 1 in bands on the engine's pool; after row y, when given,
// done(y) runs on the calling thread, in row order.
template <class RowFn, class DoneFn>
void BandedRows(int h, int minRows, RowFn&& rowFn, DoneFn&& done, bool reportRows) {
  ParallelRows(
      h, minRows,
      [&](int first, int end, TIEBandRows& rows) {
        for (int y = first; y < end; ++y) {
          rowFn(y);
          rows.Done();
        }
      },
      reportRows ? TIERowsDoneFn([&](long long rowsDone) { done(static_cast<int>(rowsDone - 1)); }) : TIERowsDoneFn{});
}
template <class RowFn>
void BandedRows(int h, RowFn&& rowFn) {
  BandedRows(h, kMinBandRows, rowFn, [](int) {}, false);
}
// The same with progress: done(y) after row y, on the calling thread, when progress is on.
template <class RowFn, class DoneFn>
void BandedRows(int h, RowFn&& rowFn, DoneFn&& done, bool reportRows) {
  BandedRows(h, kMinBandRows, rowFn, done, reportRows);
}

// A pixel of N bytes, moved as one value.
template <int N>
struct TPixelBytes {
  std::uint8_t v[N];
};
static_assert(sizeof(TPixelBytes<3>) == 3 && sizeof(TPixelBytes<6>) == 6);

// Calls fn(std::integral_constant<int, N>) with the byte size N of kind's pixels, through
// the engine's kind dispatcher; false for ie1g and ieNoFormat, which have no whole-byte pixel.
template <class Fn>
bool WithPixelBytes(TIEPixelKind kind, Fn&& fn) {
  bool moved = false;
  DispatchKind(kind, [&](auto tag) {
    using T = typename decltype(tag)::Traits;
    if constexpr (!T::kPacked) {
      fn(std::integral_constant<int, static_cast<int>(sizeof(typename T::Pixel))>{});
      moved = true;
    }
  });
  return moved;
}

// Writes the width pixels of a one-bit row in reverse order into dest (both at least
// (width + 7) / 8 bytes, distinct): pixel x of dest is pixel width - 1 - x of src. The bits
// after the last pixel of dest's last byte are cleared.
void MirrorBitsRow(std::uint8_t* dest, const std::uint8_t* src, int width);

// Exact turns of any pixel kind: quarter (counter-clockwise when turns is 1, clockwise when
// 3) and half (2) turns, copying pixels. dest is allocated at the turned size in source's kind,
// with its palette; false when it cannot be had (dest is then empty).
bool TurnExact(const TIEBitmap& source, TIEBitmap& dest, int turns);

// A count of counter-clockwise quarter turns as 0..3.
inline int NormaliseTurns(long long quarterTurns) { return static_cast<int>(((quarterTurns % 4) + 4) % 4); }

}  // namespace ie_detail
