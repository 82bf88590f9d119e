// Rotation by three shears (horizontal, vertical, horizontal) after whole quarter turns.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/rowprogress.h"
#include "geometry/pixelmove.h"
#include "rotate/rotate.h"
#include "detail/rotatemath.h"

using ie_detail::TPixelBytes;
using ie_detail::Mix;

namespace {

// The angle with three decimals, in thousandths of a degree, split into whole
// counter-clockwise quarter turns and a rest within ±45 degrees.
struct TShearPlan {
  int turns = 0;             // 0..3
  long long milli = 0;       // rest, −45000..45000
  int W = 0, H = 0;          // size after the quarter turns
  long double t = 0, s = 0;  // |tan(θ/2)|, |sin θ|
  bool positive = false;     // θ > 0
  int W1 = 0, dy = 0, H2 = 0, dx = 0, H3 = 0, W3 = 0;
};

bool PlanShear(int width, int height, double angle, TShearPlan& p) {
  if (!std::isfinite(angle) || width < 1 || height < 1) return false;
  long double a = angle;
  // Beyond this the thousandths no longer fit; the full turns carry no information there.
  if (std::fabs(a) > 1e15L) a = std::fmod(a, 360.0L);
  long long m = TruncToInt64(a * 1000) % 360000;
  long long k = 0;
  while (m > 45000) { m -= 90000; ++k; }
  while (m < -45000) { m += 90000; --k; }
  p.turns = ie_detail::NormaliseTurns(k);
  p.milli = m;
  p.W = (p.turns & 1) ? height : width;
  p.H = (p.turns & 1) ? width : height;
  if (m == 0) {
    p.W3 = p.W;
    p.H3 = p.H;
    return true;
  }
  const long double deg = static_cast<long double>(m) / 1000;
  long double sh, ch, s, c;
  ie_detail::SinCosDegrees(deg / 2, sh, ch);
  ie_detail::SinCosDegrees(deg, s, c);
  p.t = std::fabs(sh / ch);
  p.s = std::fabs(s);
  p.positive = m > 0;
  const long double W = p.W, H = p.H;
  p.W1 = RoundToInt(H * p.t + W + 1);
  p.dy = RoundToInt((p.W1 - W) * p.s);
  p.H2 = RoundToInt(p.W1 * p.s + H + 1);
  p.dx = RoundToInt((p.H2 - H - p.dy) * p.t);
  p.H3 = p.H2 - 2 * p.dy;
  p.W3 = RoundToInt(p.H3 * p.t + p.W1 + 1 - 2 * p.dx);
  return p.W3 >= 1 && p.H3 >= 1;
}

template <int N>
TPixelBytes<N> Background(const std::uint8_t* bg) {
  TPixelBytes<N> v;
  std::memcpy(v.v, bg, N);
  return v;
}

template <int N>
inline TPixelBytes<N> MixPixel(const TPixelBytes<N>& a, const TPixelBytes<N>& b, int w) {
  TPixelBytes<N> out;
  for (int k = 0; k < N; ++k) out.v[k] = Mix(a.v[k], b.v[k], w);
  return out;
}

// One horizontal shear of row src (n pixels) into row out (m pixels, already background):
// pixel x goes to column off + x, mixed with its left neighbour; the pixel after the last
// one is mixed with the background when w > 0. Columns outside the row are skipped, and the
// left neighbour of the first column inside is the background.
template <int N>
void ShearRow(const TPixelBytes<N>* src, int n, TPixelBytes<N>* out, int m, int off, int w, bool antialias,
              const TPixelBytes<N>& bg) {
  if (!antialias) {
    for (int x = 0; x < n; ++x) {
      const int c = off + x;
      if (c >= 0 && c < m) out[c] = src[x];
    }
    return;
  }
  TPixelBytes<N> prev = bg;
  const int x0 = off < 0 ? -off : 0;
  const int x1 = m - off < n ? m - off : n;
  for (int x = x0; x < x1; ++x) {
    out[off + x] = MixPixel<N>(prev, src[x], w);
    prev = src[x];
  }
  if (w > 0 && off + n < m && off + n >= 0) out[off + n] = MixPixel<N>(x1 > x0 ? src[x1 - 1] : bg, bg, w);
}

template <int N>
bool ShearRotate(TIEBitmap& bitmap, bool antialias, double angle, const std::uint8_t* bgBytes,
                 const TIEProgressRec& progress, bool onlyChanges) {
  using P = TPixelBytes<N>;
  const TIEPixelKind workKind = N == 3 ? ie24RGB : ie8g;
  TShearPlan plan;
  if (angle == 0) return true;
  if (!PlanShear(bitmap.Width(), bitmap.Height(), angle, plan)) return false;
  const P bg = Background<N>(bgBytes);

  // The quarter turns first; a picture that needs none is read where it is.
  TIEBitmap turned;
  turned.SetLocation(ieInMemory);
  if (plan.turns != 0 && !ie_detail::TurnExact(bitmap, turned, plan.turns)) return false;
  const TIEBitmap& T = plan.turns != 0 ? turned : bitmap;
  if (plan.milli == 0) {
    if (plan.turns != 0) bitmap.TakePixelsFrom(turned);
    return true;
  }
  const int W = plan.W, H = plan.H, W1 = plan.W1, H3 = plan.H3, W3 = plan.W3;
  TIEBitmap b1, b2, out;
  for (TIEBitmap* b : {&b1, &b2}) b->SetLocation(ieInMemory);
  out.SetLocation(bitmap.Location());
  if (!b1.Allocate(W1, H, workKind) || !b2.Allocate(W1, H3, workKind) ||
      !out.Allocate(W3, H3, bitmap.PixelFormat()))
    return false;
  if (bitmap.PixelFormat() == ie8p) std::copy_n(bitmap.PaletteData(), 256, out.PaletteData());

  // Trunc(count × 100 / (H + W1 + H3)), the count running on through the three passes.
  TIERowProgress report(progress, TIEProgressScale{100, static_cast<std::int64_t>(H) + W1 + H3, 0}, onlyChanges);
  const long double t = plan.t, s = plan.s;

  const bool reporting = report.Active();
  using ie_detail::BandedRows;

  // First shear, horizontal: its weight is truncated.
  BandedRows(
      H,
      [&](int y) {
        const long double shift = plan.positive ? y * t : (H - y) * t;
        const int off = RoundToInt(shift);
        const int w = TruncToInt((shift - off) * 4096);
        P* row = b1.Row<P>(y);
        std::fill(row, row + W1, bg);
        ShearRow<N>(T.Row<P>(y), W, row, W1, off, w, antialias, bg);
      },
      [&](int y) { report.RowsDone(y); }, reporting);

  // Second shear, vertical, written row by row: column x of the source moves down by off[x].
  std::vector<int> offs(static_cast<std::size_t>(W1)), weights(static_cast<std::size_t>(W1));
  for (int x = 0; x < W1; ++x) {
    const long double shift = plan.positive ? (W1 - x) * s : x * s;
    const int off0 = RoundToInt(shift);
    weights[static_cast<std::size_t>(x)] = RoundToInt((shift - off0) * 4096);
    offs[static_cast<std::size_t>(x)] = off0 - plan.dy;
  }
  auto verticalRow = [&](int r) {
    P* row = b2.Row<P>(r);
    for (int x = 0; x < W1; ++x) {
      const int i = r - offs[static_cast<std::size_t>(x)];
      const int w = weights[static_cast<std::size_t>(x)];
      if (i >= 0 && i < H) {
        const P& cur = b1.Row<P>(i)[x];
        if (!antialias) {
          row[x] = cur;
        } else {
          // The previous pixel of the column is the background above the first row inside.
          const P& prev = (i > 0 && r > 0) ? b1.Row<P>(i - 1)[x] : bg;
          row[x] = MixPixel<N>(prev, cur, w);
        }
      } else if (antialias && i == H && w > 0) {
        row[x] = MixPixel<N>(r > 0 ? b1.Row<P>(H - 1)[x] : bg, bg, w);
      } else {
        row[x] = bg;
      }
    }
  };
  // The passes' count goes by columns here; rows are turned into the columns they stand for.
  BandedRows(H3, verticalRow, [&](int r) { report.RowsDone(H + static_cast<std::int64_t>(r) * W1 / H3); }, reporting);
  b1.FreeStorage();

  // Third shear, horizontal, into the picture's new rows.
  BandedRows(
      H3,
      [&](int y) {
        const long double shift = plan.positive ? y * t : (H3 - y) * t;
        const int off0 = RoundToInt(shift);
        const int w = RoundToInt((shift - off0) * 4096);
        P* row = out.Row<P>(y);
        std::fill(row, row + W3, bg);
        ShearRow<N>(b2.Row<P>(y), W1, row, W3, off0 - plan.dx, w, antialias, bg);
      },
      [&](int y) { report.RowsDone(static_cast<std::int64_t>(H) + W1 + y); }, reporting);
  bitmap.TakePixelsFrom(out);
  return true;
}

}  // namespace

bool ShearRotate24(TIEBitmap& bitmap, bool antialias, double angle, TColorBGR background,
                   const TIEProgressRec& progress) {
  if (angle == 0) return true;
  if (bitmap.PixelFormat() != ie24RGB) {
    const bool bit = background.r != 0 && background.g != 0 && background.b != 0;
    return RotateNearest1(bitmap, bit, angle, progress);
  }
  const std::uint8_t bg[3] = {background.b, background.g, background.r};
  return ShearRotate<3>(bitmap, antialias, angle, bg, progress, true);
}

bool ShearRotate8(TIEBitmap& bitmap, bool antialias, std::uint8_t background, double angle,
                  const TIEProgressRec& progress) {
  if (bitmap.PixelFormat() != ie8g && bitmap.PixelFormat() != ie8p) return false;
  const std::uint8_t bg[1] = {background};
  return ShearRotate<1>(bitmap, antialias, angle, bg, progress, false);
}

TRotatedSize ShearRotatedSize(int width, int height, double angle) {
  TShearPlan p;
  if (angle == 0) return {width, height};
  if (!PlanShear(width, height, angle, p)) return {};
  return {p.W3, p.H3};
}

bool QuarterTurnCW24(const TIEBitmap& source, TIEBitmap& dest) { return ie_detail::TurnExact(source, dest, 3); }
bool QuarterTurnCCW24(const TIEBitmap& source, TIEBitmap& dest) { return ie_detail::TurnExact(source, dest, 1); }
bool QuarterTurnCW8(const TIEBitmap& source, TIEBitmap& dest) { return ie_detail::TurnExact(source, dest, 3); }
bool QuarterTurnCCW8(const TIEBitmap& source, TIEBitmap& dest) { return ie_detail::TurnExact(source, dest, 1); }
