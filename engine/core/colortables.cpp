#include "detail/colortables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ie_detail {

const TCMYKTables& CMYKTables() {
  static const std::unique_ptr<TCMYKTables> tables = [] {
    auto t = std::make_unique<TCMYKTables>();
    for (int k = 0; k < 256; ++k)
      for (int v = 0; v < 256; ++v) {
        t->toInk[k][v] = k == 0 ? 255 : static_cast<std::uint8_t>(IntMin(v, k) * 255 / k);
        t->fromInk[k][v] = static_cast<std::uint8_t>(k * v / 255);
      }
    return t;
  }();
  return *tables;
}

namespace {
// The companding curve is monotone on each side of its switch; a segment gets a single byte
// only when both ends round to it with a margin far above the formula's rounding error.
std::uint16_t CompandSegment(int i) {
  constexpr double kSwitch = 0.0031308, kMargin = 1e-6;
  const double lo = i / 65536.0, hi = (i + 1) / 65536.0;
  if (lo <= kSwitch && kSwitch < hi) return TLabTables::kMixed;
  const double vlo = cielab::CompandCurve(lo) * 255.0, vhi = cielab::CompandCurve(hi) * 255.0;
  const int k = RoundToInt(vlo);
  if (RoundToInt(vhi) != k || vlo - (k - 0.5) <= kMargin || (k + 0.5) - vhi <= kMargin) return TLabTables::kMixed;
  return ClampByte(k);
}

constexpr int kRootShift = 52 - TLabTables::kRootBits;
constexpr std::uint64_t kFirstRootSegment = 0x3F80000000000000ull >> kRootShift;  // 2^-7

double SegmentStart(std::uint64_t segment) {
  const std::uint64_t bits = segment << kRootShift;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Pixels converted together: each step runs over the whole block in a loop of fixed length,
// which the compiler turns into vector code.
constexpr int kBlock = 64;

// v held to lo..hi by value (std::min and std::max pick a reference, which keeps the
// compiler from vectorising).
inline double Held(double v, double lo, double hi) {
  const double up = v < lo ? lo : v;
  return up > hi ? hi : up;
}
// Truncation held to lo..hi, for finite values.
inline int TruncHeld(double v, double lo, double hi) { return static_cast<int>(Held(v, lo, hi)); }

// f(v) of the Lab curve for kBlock values, the cube roots to within 1e-12 of themselves:
// the segment's root times (1 + u)^(1/3), u = v / start - 1 < 2^-7, by its series to u^4
// (the next term is below 0.031 u^5 < 1e-12).
void LabCurveBlock(const TLabTables& t, const double* v, double* f) {
  std::uint64_t segment[kBlock];
  for (int k = 0; k < kBlock; ++k) {
    // Values on the straight line are held inside the table's reach; their root is unused.
    const double held = Held(v[k], 0.0078125, 1.9990234375);
    std::uint64_t bits;
    std::memcpy(&bits, &held, sizeof bits);
    segment[k] = bits >> kRootShift;
  }
  double root[kBlock], inverse[kBlock];
  for (int k = 0; k < kBlock; ++k) {
    const TLabTables::TRootSegment& s = t.roots[segment[k] - kFirstRootSegment];
    root[k] = s.root;
    inverse[k] = s.inverse;
  }
  for (int k = 0; k < kBlock; ++k) {
    const double held = Held(v[k], 0.0078125, 1.9990234375);
    const std::uint64_t startBits = segment[k] << kRootShift;
    double start;
    std::memcpy(&start, &startBits, sizeof start);
    const double u = (held - start) * inverse[k];
    const double p = 1.0 + u * (1.0 / 3 + u * (-1.0 / 9 + u * (5.0 / 81 + u * (-10.0 / 243))));
    // Both sides computed, one kept: a plain choice of values the compiler can vectorise.
    const double curve = root[k] * p, line = cielab::LabLine(v[k]);
    f[k] = v[k] > cielab::kLabSwitch ? curve : line;
  }
}


}  // namespace

// The approximate roots move a stored value by far less than 1e-8 (500 times the two roots'
// error at most); a value that lies within kMargin of a truncation edge is settled by the
// plain formula, every other one truncates as the plain formula's would.
void RGBRowToCIELab(const TLabTables& t, const TColorBGR* src, TCIELab* dst, int w) {
  constexpr double kMargin = 1e-7;
  alignas(64) double R[kBlock], G[kBlock], B[kBlock], xyz[3 * kBlock], f[3 * kBlock];
  alignas(64) int l[kBlock], a[kBlock], b[kBlock], sure[kBlock];
  for (int x0 = 0; x0 < w; x0 += kBlock) {
    const int n = IntMin(kBlock, w - x0);
    // A short last block repeats its last pixel, so every loop keeps its fixed length.
    for (int k = 0; k < kBlock; ++k) {
      const TColorBGR c = src[x0 + IntMin(k, n - 1)];
      R[k] = t.linear[c.r];
      G[k] = t.linear[c.g];
      B[k] = t.linear[c.b];
    }
    for (int k = 0; k < kBlock; ++k) cielab::ToXYZ(R[k], G[k], B[k], xyz[k], xyz[kBlock + k], xyz[2 * kBlock + k]);
    for (int c = 0; c < 3; ++c) LabCurveBlock(t, xyz + c * kBlock, f + c * kBlock);
    for (int k = 0; k < kBlock; ++k) {
      const double Y = xyz[kBlock + k], fx = f[k], fy = f[kBlock + k], fz = f[2 * kBlock + k];
      const double curve = cielab::CurveLightness(fy), line = cielab::LineLightness(Y);
      const double vl = cielab::LByteValue(Y > cielab::kLabSwitch ? curve : line), va = cielab::AByteValue(fx, fy), vb = cielab::BByteValue(fy, fz);
      l[k] = TruncHeld(vl - kMargin, 0, 255);
      a[k] = TruncHeld(va - kMargin, -128, 127);
      b[k] = TruncHeld(vb - kMargin, -128, 127);
      // All three tests, no short cut: a branch-free body keeps the loop vectorised.
      sure[k] = int(l[k] == TruncHeld(vl + kMargin, 0, 255)) & int(a[k] == TruncHeld(va + kMargin, -128, 127)) &
                int(b[k] == TruncHeld(vb + kMargin, -128, 127));
    }
    TCIELab* d = dst + x0;
    for (int k = 0; k < n; ++k)
      d[k] = sure[k] ? TCIELab{std::uint8_t(l[k]), std::int8_t(a[k]), std::int8_t(b[k])}
                     : cielab::FromLinear(R[k], G[k], B[k]);
  }
}

const TLabTables& LabTables() {
  static const std::unique_ptr<TLabTables> tables = [] {
    auto t = std::make_unique<TLabTables>();
    for (int v = 0; v < 256; ++v) {
      t->linear[v] = cielab::Linearise(static_cast<std::uint8_t>(v));
      const double fy = cielab::Fy(static_cast<std::uint8_t>(v));
      t->y[v] = cielab::FInverse(fy);
      for (int ab = -128; ab < 128; ++ab) {
        t->x[v][ab + 128] = cielab::XFromFx(ab / 500.0 + fy);
        t->z[v][ab + 128] = cielab::ZFromFz(fy - ab / 200.0);
      }
    }
    for (int i = 0; i < 65536; ++i) t->compand[i] = CompandSegment(i);
    for (int i = 0; i < TLabTables::kRootSegments; ++i) {
      const double start = SegmentStart(kFirstRootSegment + std::uint64_t(i));
      t->roots[i] = {std::cbrt(start), 1.0 / start};
    }
    return t;
  }();
  return *tables;
}

}  // namespace ie_detail
