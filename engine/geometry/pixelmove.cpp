#include "geometry/pixelmove.h"

#include <algorithm>
#include <cstring>

#include "core/bits.h"

namespace ie_detail {

namespace {

struct TBitReverse {
  std::uint8_t table[256];
  constexpr TBitReverse() : table() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      table[i] = static_cast<std::uint8_t>(r);
    }
  }
};
constexpr TBitReverse kBitReverse;

// Tiles small enough that a tile of source and destination stays in the first-level cache.
constexpr int kTile = 64;

// Quarter turns of N-byte pixels into destination rows [r0, r1), tile by tile.
template <int N>
void QuarterTurnRows(const TIEBitmap& s, TIEBitmap& d, bool ccw, int r0, int r1) {
  using P = TPixelBytes<N>;
  const int W = s.Width(), H = s.Height();
  for (int cb = 0; cb < H; cb += kTile) {
    const int ce = std::min(cb + kTile, H);
    for (int r = r0; r < r1; ++r) {
      P* out = d.Row<P>(r);
      // Destination row r is source column W - 1 - r (counter-clockwise) or r (clockwise).
      const int sx = ccw ? W - 1 - r : r;
      for (int c = cb; c < ce; ++c) out[c] = s.Row<P>(ccw ? c : H - 1 - c)[sx];
    }
  }
}

void QuarterTurnBitRows(const TIEBitmap& s, TIEBitmap& d, bool ccw, int r0, int r1) {
  const int W = s.Width(), H = s.Height();
  const int bytes = (H + 7) / 8;
  for (int r = r0; r < r1; ++r) {
    std::uint8_t* out = d.RowAddress(r);
    const int sx = ccw ? W - 1 - r : r;
    const int sbyte = sx >> 3;
    const int sbit = 7 - (sx & 7);
    for (int i = 0; i < bytes; ++i) {
      int v = 0;
      const int c0 = i * 8;
      const int n = std::min(8, H - c0);
      for (int k = 0; k < n; ++k) {
        const int c = c0 + k;
        const std::uint8_t* srow = s.RowAddress(ccw ? c : H - 1 - c);
        v |= ((srow[sbyte] >> sbit) & 1) << (7 - k);
      }
      out[i] = static_cast<std::uint8_t>(v);
    }
    std::memset(out + bytes, 0, static_cast<std::size_t>(d.RowLength() - bytes));
  }
}

}  // namespace

void MirrorBitsRow(std::uint8_t* dest, const std::uint8_t* src, int width) {
  if (width < 1) return;
  const int bytes = (width + 7) / 8;
  const int pad = (8 - width % 8) % 8;
  // Byte i of the reversed row is source byte (bytes - 1 - i) with its bits reversed; the row
  // then starts with pad bits that hold no pixel, so it is moved toward the start by pad.
  if (pad == 0) {
    for (int i = 0; i < bytes; ++i) dest[i] = kBitReverse.table[src[bytes - 1 - i]];
    return;
  }
  for (int i = 0; i < bytes; ++i) {
    const int hi = kBitReverse.table[src[bytes - 1 - i]];
    const int lo = i + 1 < bytes ? kBitReverse.table[src[bytes - 2 - i]] : 0;
    dest[i] = static_cast<std::uint8_t>((hi << pad) | (lo >> (8 - pad)));
  }
  dest[bytes - 1] = static_cast<std::uint8_t>(dest[bytes - 1] & (0xFF << pad));
}

bool TurnExact(const TIEBitmap& s, TIEBitmap& d, int turns) {
  turns = NormaliseTurns(turns);
  const int W = s.Width(), H = s.Height();
  const TIEPixelKind kind = s.PixelFormat();
  const bool quarter = turns == 1 || turns == 3;
  if (s.IsEmpty() || !d.Allocate(quarter ? H : W, quarter ? W : H, kind)) {
    d.FreeStorage();
    return false;
  }
  if (kind == ie8p) std::copy_n(s.PaletteData(), 256, d.PaletteData());
  const int rows = d.Height();
  // Quarter turns go in blocks of kTile destination rows, so that a band reads whole tiles.
  const int blocks = (rows + kTile - 1) / kTile;
  auto blockRows = [&](auto&& turnRows) {
    BandedRows(blocks, 1, [&](int b) { turnRows(b * kTile, std::min(rows, (b + 1) * kTile)); }, [](int) {}, false);
  };
  if (turns == 0) {
    BandedRows(rows, [&](int y) {
      std::memcpy(d.RowAddress(y), s.RowAddress(y), static_cast<std::size_t>(d.RowLength()));
    });
  } else if (kind == ie1g) {
    if (quarter) {
      blockRows([&](int r0, int r1) { QuarterTurnBitRows(s, d, turns == 1, r0, r1); });
    } else {
      BandedRows(rows, [&](int y) {
        std::uint8_t* out = d.RowAddress(y);
        const int bytes = (W + 7) / 8;
        MirrorBitsRow(out, s.RowAddress(H - 1 - y), W);
        std::memset(out + bytes, 0, static_cast<std::size_t>(d.RowLength() - bytes));
      });
    }
  } else {
    WithPixelBytes(kind, [&](auto n) {
      constexpr int N = decltype(n)::value;
      using P = TPixelBytes<N>;
      if (quarter) {
        blockRows([&](int r0, int r1) { QuarterTurnRows<N>(s, d, turns == 1, r0, r1); });
      } else {
        BandedRows(rows, [&](int y) { std::reverse_copy(s.Row<P>(H - 1 - y), s.Row<P>(H - 1 - y) + W, d.Row<P>(y)); });
      }
    });
  }
  d.SetFull(s.Full());
  return true;
}

}  // namespace ie_detail
