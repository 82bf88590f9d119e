// Area-weighted bilinear and bicubic resampling: each destination pixel is the area-weighted
// mean of interpolated values over the pieces of source pixels that it covers. Along a side
// that grows a piece's value is interpolated at the position of its right (lower) end inside
// its source pixel; along a side that shrinks it is the source value, a pure box average.
//
// Piece boundaries are kept as whole numbers: across, in units of 1 / dstW source pixels
// (destination boundaries at multiples of srcW, source boundaries at multiples of dstW), and
// down in units of 1 / dstH. So piece lengths, interpolation positions and the final
// division by the destination pixel's area keep halves and whole numbers exact.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "detail/contributors.h"

namespace {

using namespace ie_detail;

// A destination boundary less than 0.0001 source pixels beyond a source boundary counts as
// the one that comes first: with both in units of 1 / unit pixels, sourceEnd + 0.0001 >= destEnd.
inline bool DestFirst(std::int64_t sourceEnd, std::int64_t destEnd, std::int64_t unit) {
  return 10000 * (sourceEnd - destEnd) + unit >= 0;
}

struct Piece {
  int c;          // source column
  double f;       // position of the piece's right end inside column c
  double g;       // 1 - f
  double length;  // in units of 1 / dstW
  bool ends;      // the destination column is complete after this piece
  double cubic[4];
};

void CubicWeights(double t, double w[4]) {
  auto inner = [](double x) {
    const double a = std::fabs(x);
    return a * a * a - 2 * a * a + 1;
  };
  auto outer = [](double x) {
    const double a = std::fabs(x);
    return 5 * a * a - a * a * a - 8 * a + 4;
  };
  w[0] = outer(t + 1);
  w[1] = inner(t);
  w[2] = inner(t - 1);
  w[3] = outer(t - 2);
}

inline double CubicSum(double p0, double p1, double p2, double p3, const double w[4], double low, double high) {
  const double s = p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3];
  return s < low ? low : (s > high ? high : s);
}

// The pieces of one axis: n source pixels, m destination pixels.
std::vector<Piece> Pieces(int n, int m) {
  std::vector<Piece> out;
  out.reserve(static_cast<std::size_t>(n) + m);
  std::int64_t h = 0, q = 0;  // last destination boundary, last boundary of either kind
  int c = 0, x = 0;
  while (x < m) {
    const std::int64_t destEnd = h + n, sourceEnd = std::int64_t(c + 1) * m;
    Piece p{};
    p.c = c;
    std::int64_t fu;
    if (DestFirst(sourceEnd, destEnd, m)) {
      h = destEnd;
      fu = h - std::int64_t(c) * m;
      p.length = static_cast<double>(h - q);
      q = h;
      p.ends = true;
    } else {
      fu = m;
      p.length = static_cast<double>(sourceEnd - q);
      q = sourceEnd;
      p.ends = false;
    }
    p.f = static_cast<double>(fu) / m;
    p.g = static_cast<double>(m - fu) / m;
    CubicWeights(p.f, p.cubic);
    out.push_back(p);
    if (p.ends) ++x;
    else ++c;
  }
  return out;
}

template <class T, int C>
void Interpolated(const TIEBitmap& source, TIEBitmap& dest, const TIEBitmap* sourceAlpha, bool bicubic,
                  const TIEProgressRec& progress) {
  const int srcW = source.Width(), srcH = source.Height();
  const int dstW = dest.Width(), dstH = dest.Height();
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  const double maxV = sizeof(T) == 1 ? 255.0 : 65535.0;
  const bool growX = srcW < dstW, growY = srcH < dstH;
  const int mode = growX ? (growY ? 0 : 1) : (growY ? 2 : 3);
  // The alpha rule applies to colour pictures only, and only where alpha values can differ.
  const bool alphaRule = C == 3 && !bicubic && mode == 0 && sourceAlpha && sourceAlpha->Width() >= srcW &&
                         sourceAlpha->Height() >= srcH && sourceAlpha->PixelFormat() == ie8g;
  const std::vector<Piece> across = Pieces(srcW, dstW);
  const double area = static_cast<double>(srcW) * static_cast<double>(srcH);
  TIERowProgress progressRows(progress, TIEProgressScale{100, dstH, 0});  // Trunc(rows written x 100 / dstH)
  std::vector<double> acc(static_cast<std::size_t>(dstW) * C, 0.0);
  std::int64_t v = 0, w = 0;
  int r = 0, written = 0;
  while (written < dstH) {
    const std::int64_t destEnd = v + srcH, sourceEnd = std::int64_t(r + 1) * dstH;
    std::int64_t height, fu;
    bool complete;
    if (DestFirst(sourceEnd, destEnd, dstH)) {
      v = destEnd;
      fu = v - std::int64_t(r) * dstH;
      height = v - w;
      complete = true;
    } else {
      height = sourceEnd - w;
      fu = dstH;
      complete = false;
    }
    w += height;
    const double fy = static_cast<double>(fu) / dstH, gy = static_cast<double>(dstH - fu) / dstH;
    double cy[4];
    CubicWeights(fy, cy);
    const double hgt = static_cast<double>(height);
    // The row window: r - 1, r + 1 and r + 2 fall back at the edges.
    const int rows[4] = {r > 0 ? r - 1 : r, r, r + 1 < srcH ? r + 1 : r, r + 2 < srcH ? r + 2 : (r + 1 < srcH ? r + 1 : r)};
    const T* rowP[4] = {source.Row<T>(rows[0]), source.Row<T>(rows[1]), source.Row<T>(rows[2]), source.Row<T>(rows[3])};
    const std::uint8_t* aRow1 = alphaRule ? sourceAlpha->RowAddress(rows[1]) : nullptr;
    const std::uint8_t* aRow2 = alphaRule ? sourceAlpha->RowAddress(rows[2]) : nullptr;
    int x = 0;
    for (const Piece& p : across) {
      const int c = p.c;
      const int cols[4] = {c > 0 ? c - 1 : c, c, c + 1 < srcW ? c + 1 : c,
                           c + 2 < srcW ? c + 2 : (c + 1 < srcW ? c + 1 : c)};
      const double weight = p.length * hgt;
      double* a = acc.data() + std::ptrdiff_t(x) * C;
      if (bicubic) {
        for (int ch = 0; ch < C; ++ch) {
          double val;
          switch (mode) {
            case 0: {
              double hv[4];
              for (int k = 0; k < 4; ++k) {
                const T* rp = rowP[k];
                hv[k] = RoundToInt(CubicSum(rp[cols[0] * C + ch], rp[cols[1] * C + ch], rp[cols[2] * C + ch],
                                            rp[cols[3] * C + ch], p.cubic, 0, maxV));
              }
              val = CubicSum(hv[0], hv[1], hv[2], hv[3], cy, 0, maxV);
              break;
            }
            case 1: {
              const T* rp = rowP[1];
              val = CubicSum(rp[cols[0] * C + ch], rp[cols[1] * C + ch], rp[cols[2] * C + ch], rp[cols[3] * C + ch],
                             p.cubic, 0, maxV);
              break;
            }
            case 2:
              val = CubicSum(rowP[0][c * C + ch], rowP[1][c * C + ch], rowP[2][c * C + ch], rowP[3][c * C + ch], cy, 0,
                             maxV);
              break;
            default: val = rowP[1][c * C + ch]; break;
          }
          a[ch] += val * weight;
        }
      } else {
        const int c1 = cols[2];
        // The samples (r, c), (r, c + 1), (r + 1, c), (r + 1, c + 1); where their alpha
        // values differ, the last one whose alpha exceeds another's stands for all four.
        int only = -1;
        if (alphaRule) {
          const int al[4] = {aRow1[c], aRow1[c1], aRow2[c], aRow2[c1]};
          if (!(al[0] == al[1] && al[1] == al[2] && al[2] == al[3])) {
            int lo = al[0];
            for (int k = 1; k < 4; ++k) lo = al[k] < lo ? al[k] : lo;
            for (int k = 0; k < 4; ++k)
              if (al[k] > lo) only = k;
          }
        }
        for (int ch = 0; ch < C; ++ch) {
          double val;
          const double p00 = rowP[1][c * C + ch];
          switch (mode) {
            case 0: {
              const double p01 = rowP[1][c1 * C + ch], p10 = rowP[2][c * C + ch], p11 = rowP[2][c1 * C + ch];
              if (only >= 0) {
                const double s[4] = {p00, p01, p10, p11};
                val = s[only];
              } else {
                val = gy * (p.g * p00 + p.f * p01) + fy * (p.g * p10 + p.f * p11);
              }
              break;
            }
            case 1: val = p.g * p00 + p.f * rowP[1][c1 * C + ch]; break;
            case 2: val = gy * p00 + fy * rowP[2][c * C + ch]; break;
            default: val = p00; break;
          }
          a[ch] += val * weight;
        }
      }
      if (p.ends) ++x;
    }
    if (complete) {
      T* out = dest.Row<T>(written);
      const int n = dstW * C;
      for (int i = 0; i < n; ++i) {
        const int q = RoundToInt(acc[i] / area);
        out[i] = static_cast<T>(q < 0 ? 0 : (q > maxV ? static_cast<int>(maxV) : q));
        acc[i] = 0;
      }
      ++written;
      progressRows.RowsDone(written);
    } else {
      ++r;
    }
  }
}

}  // namespace

double CubicInterpolate(int p0, int p1, int p2, double t, int p3, double low, double high) {
  double w[4];
  CubicWeights(t, w);
  return CubicSum(p0, p1, p2, p3, w, low, high);
}

void InterpolatedResample(const TIEBitmap& source, TIEBitmap& dest, const TIEBitmap* sourceAlpha, bool bicubic,
                          const TIEProgressRec& progress) {
  if (source.PixelFormat() != dest.PixelFormat()) return;
  if (source.PixelFormat() == ie24RGB) Interpolated<std::uint8_t, 3>(source, dest, sourceAlpha, bicubic, progress);
  else if (source.PixelFormat() == ie8g) Interpolated<std::uint8_t, 1>(source, dest, sourceAlpha, bicubic, progress);
}

void InterpolatedResample16(const TIEBitmap& source, TIEBitmap& dest, bool bicubic, const TIEProgressRec& progress) {
  if (source.PixelFormat() != dest.PixelFormat()) return;
  if (source.PixelFormat() == ieRGB48) Interpolated<std::uint16_t, 3>(source, dest, nullptr, bicubic, progress);
  else if (source.PixelFormat() == ieGray16) Interpolated<std::uint16_t, 1>(source, dest, nullptr, bicubic, progress);
}
