#include "colortables.h"

#include <memory>

namespace convert_detail {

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
}  // namespace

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
    return t;
  }();
  return *tables;
}

}  // namespace convert_detail
