// Table-driven forms of the CMYK and CIELab formulas for whole rows. Every table entry is
// computed by the one-pixel formula's own steps, so the results are the same bits.
#pragma once

#include <cstdint>

#include "core/colorspace.h"
#include "core/ietypes.h"

namespace ie_detail {

struct TCMYKTables {
  std::uint8_t toInk[256][256];    // [k][v] = v * 255 div k, for v <= k
  std::uint8_t fromInk[256][256];  // [k][c] = k * c div 255
};
const TCMYKTables& CMYKTables();

inline TCMYK RGBToCMYKFast(const TCMYKTables& t, TColorBGR c) {
  const int k = IntMax(c.r, IntMax(c.g, c.b));
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{t.toInk[k][c.r], t.toInk[k][c.g], t.toInk[k][c.b], std::uint8_t(k)};
}
inline TColorBGR CMYKToRGBFast(const TCMYKTables& t, TCMYK c) {
  return MakeRGB(t.fromInk[c.k][c.c], t.fromInk[c.k][c.m], t.fromInk[c.k][c.y]);
}

struct TLabTables {
  double linear[256];          // sRGB byte to linear light
  double y[256];               // [L]
  double x[256][256];          // [L][a + 128]
  double z[256][256];          // [L][b + 128]
  // Linear light in [i / 65536, (i + 1) / 65536) gives this byte everywhere, or kMixed
  // where a rounding edge (or the switch of the companding curve) lies inside.
  std::uint16_t compand[65536];
  static constexpr std::uint16_t kMixed = 0xFFFF;
  // Cube roots on [2^-7, 2), which holds every X, Y and Z above the switch of the Lab curve:
  // segment i covers the doubles whose exponent and top kRootBits mantissa bits are those
  // of 2^-7 plus i, and keeps the cube root and the reciprocal of its first value.
  static constexpr int kRootBits = 7;
  static constexpr int kRootSegments = 8 << kRootBits;
  struct TRootSegment {
    double root, inverse;
  };
  TRootSegment roots[kRootSegments];
};
const TLabTables& LabTables();

inline std::uint8_t CompandFast(const TLabTables& t, double c) {
  if (c >= 0.0 && c < 1.0) {
    const std::uint16_t e = t.compand[static_cast<int>(c * 65536.0)];
    if (e != TLabTables::kMixed) return static_cast<std::uint8_t>(e);
  } else if (c < 0.0) {
    return 0;
  } else if (c >= 1.0) {
    return 255;
  }
  return cielab::Compand(c);
}

inline TColorBGR CIELabToRGBFast(const TLabTables& t, TCIELab lab) {
  double R, G, B;
  cielab::ToLinearRGB(t.x[lab.l][lab.a + 128], t.y[lab.l], t.z[lab.l][lab.b + 128], R, G, B);
  return MakeRGB(CompandFast(t, R), CompandFast(t, G), CompandFast(t, B));
}

inline TCIELab RGBToCIELabFast(const TLabTables& t, TColorBGR c) {
  return cielab::FromLinear(t.linear[c.r], t.linear[c.g], t.linear[c.b]);
}

// RGBToCIELabFast over a row, with cube roots from the table: the same bytes, faster.
void RGBRowToCIELab(const TLabTables& t, const TColorBGR* src, TCIELab* dst, int w);

}  // namespace ie_detail
