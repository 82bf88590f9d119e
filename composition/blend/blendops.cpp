/*
 * Combines a source pixel into a destination pixel in one of 44 ways, picked once per row. A
 * compile-time array holds one Row<Op> instance per operation, and each calls Pixel<Op>, whose
 * constexpr branches leave a single path per operation. Soft light reads a 256 × 256 table of
 * exact results, and the cosine mix reads a 256-entry table; each is built on its first use. The
 * YCbCr pair uses integer coefficients with truncation, clamped to 0..255, and luma blending goes
 * through it.
 */
#include "blend/blendops.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "adjust/hslhsv.h"
#include "core/exactmath.h"

namespace {

using pictavo::RoundDivEven;

// den is always positive here. For num at or above 0, truncating equals flooring. Example: white
// gives Y = (299 + 587 + 114) × 255 / 1000 = 255.
constexpr std::uint8_t ClampFloorDiv(std::int64_t num, std::int64_t den) {
  if (num < 0) return 0;  // the truncated value of anything below 0 clamps to 0
  const std::int64_t q = num / den;
  return q > 255 ? 255 : static_cast<std::uint8_t>(q);
}

// Soft light is a square root away from the integers; its exact truncation for every pair is
// worked out once in integers, so no precision can land it a step low.
struct SoftLightTable {
  // Indexed by source value first, then destination value.
  std::uint8_t v[256][256];  // [s][d]
  SoftLightTable() {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        std::int64_t n;
        // Dividing by 65025 = 255² cancels both scalings, and integer division truncates. Example:
        // s = 0, d = 128 gives 128 × 128 × 255 / 65025 = 64.25, so 64.
        if (s <= 127) {
          // 255 (2 b a + b^2 (1 - 2 a)) with a = s/255, b = d/255
          n = (2LL * d * s * 255 + std::int64_t(d) * d * (255 - 2 * s)) / 65025;
        } else {
          // floor((P + Q sqrt(M)) / 255)
          const std::int64_t P = 2LL * d * (255 - s), Q = 2 * s - 255, M = 255LL * d;
          // The double root may be one off near a perfect square. The two loops settle on the
          // exact floor, which M ≤ 65025 keeps cheap.
          std::int64_t root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(M)));
          while (root * root > M) --root;
          while ((root + 1) * (root + 1) <= M) ++root;
          // Using the floored root, this start is never above the true floor, so the loop that
          // follows only needs to count upward.
          n = (P + Q * root) / 255;
          // Tests whether 255k ≤ P + Q√M by squaring 255k − P, which is only valid once that
          // difference is positive. Q ≥ 1 because s ≥ 128. Example: s = d = 255 gives n = 255, and
          // fits(256) fails because 65280² exceeds 65025².
          auto fits = [&](std::int64_t k) {
            const std::int64_t t = 255 * k - P;
            return t <= 0 || t * t <= Q * Q * M;
          };
          while (fits(n + 1)) ++n;
        }
        v[s][d] = static_cast<std::uint8_t>(n);
      }
    }
  }
};
// The function-local static is built on the first soft light call and shared by every caller after
// that.
const SoftLightTable& SoftLight() {
  static const SoftLightTable table;
  return table;
}

struct CosineHolder {
  int v[256];
  CosineHolder() { BuildCosineTable(v); }
};

// One channel of the operations that treat red, green and blue alike.
template <int Op>
inline int Channel(int s, int d) {
  // s and d are 0..255. Divide uses 1 in place of a zero source, so s = 0 cannot divide by zero.
  if constexpr (Op == pboAdd) return d + s > 255 ? 255 : d + s;
  else if constexpr (Op == pboDifference) return d > s ? d - s : s - d;
  else if constexpr (Op == pboDivide) return d / (s > 1 ? s : 1);
  else if constexpr (Op == pboMultiply) return (d * s) >> 8;
  else if constexpr (Op == pboOr) return d | s;
  else if constexpr (Op == pboAnd) return d & s;
  else if constexpr (Op == pboXor) return d ^ s;
  else if constexpr (Op == pboLighten) return d > s ? d : s;
  else if constexpr (Op == pboDarken) return d < s ? d : s;
  else if constexpr (Op == pboAverage) return (d + s) >> 1;
  // 255 - p/255 truncated is 255 minus the ceiling of p/255.
  else if constexpr (Op == pboScreen) return 255 - ((255 - d) * (255 - s) + 254) / 255;
  else if constexpr (Op == pboNegation) return 255 - std::abs(255 - s - d);
  else if constexpr (Op == pboExclusion) return s + d - ((s * d) >> 7);
  else if constexpr (Op == pboOverlay) return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
  else if constexpr (Op == pboHardLight) return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
  else if constexpr (Op == pboSoftLightAlt) {
    // Mixes the multiply result m and the screen result c, weighted by the destination value.
    const int m = (d * s) >> 8;
    const int c = 255 - (((255 - d) * (255 - s)) >> 8);
    return m + (((c - m) * d) >> 8);
  } else if constexpr (Op == pboColorDodge) {
    // This early return keeps 255 − s from being zero. Example: d = 100, s = 128 gives 25600 / 127
    // = 201.
    if (s == 255) return 255;
    const int v = (d * 256) / (255 - s);
    return v > 255 ? 255 : v;
  } else if constexpr (Op == pboColorBurn) {
    if (s == 0) return 0;
    const int v = 255 - ((255 - d) * 256) / s;
    return v < 0 ? 0 : v;
  } else if constexpr (Op == pboReverseDodge) {
    if (d == 255) return 255;
    const int v = (s * 256) / (255 - d);
    return v > 255 ? 255 : v;
  } else if constexpr (Op == pboReverseBurn) {
    if (d == 0) return 0;
    const int v = 255 - ((255 - s) * 256) / d;
    return v < 0 ? 0 : v;
  } else if constexpr (Op == pboSoftDodge) {
    // When s + d ≥ 256, both values are at least 1, so the divisor d in this branch is never zero.
    // The other branch excludes s = 255 before dividing.
    if (s + d >= 256) {
      const int v = 255 - ((255 - s) * 128) / d;
      return v < 0 ? 0 : v;
    }
    if (s == 255) return 255;
    const int v = (d * 128) / (255 - s);
    return v > 255 ? 255 : v;
  } else if constexpr (Op == pboSoftBurn) {
    // Mirrors soft dodge with the roles swapped: s + d ≥ 256 guarantees s ≥ 1.
    if (s + d >= 256) {
      const int v = 255 - ((255 - d) * 128) / s;
      return v < 0 ? 0 : v;
    }
    if (d == 255) return 255;
    const int v = (s * 128) / (255 - d);
    return v > 255 ? 255 : v;
  } else if constexpr (Op == pboReflect) {
    // Reflect, glow, freeze and heat each return the limit when their divisor would be zero.
    if (s == 255) return 255;
    const int v = (d * d) / (255 - s);
    return v > 255 ? 255 : v;
  } else if constexpr (Op == pboGlow) {
    if (d == 255) return 255;
    const int v = (s * s) / (255 - d);
    return v > 255 ? 255 : v;
  } else if constexpr (Op == pboFreeze) {
    if (s == 0) return 0;
    const int v = 255 - ((255 - d) * (255 - d)) / s;
    return v < 0 ? 0 : v;
  } else if constexpr (Op == pboHeat) {
    if (d == 0) return 0;
    const int v = 255 - ((255 - s) * (255 - s)) / d;
    return v < 0 ? 0 : v;
  } else if constexpr (Op == pboSumMinus256) return d + s > 256 ? d + s - 256 : 0;
  else if constexpr (Op == pboStamp) return ClampByte(d + 2 * s - 256);
  else static_assert(Op < 0, "not a per-channel operation");
}

// Soft light and cosine mix sit inside the numeric range but need their tables, so Pixel handles
// them separately.
template <int Op>
constexpr bool kPerChannel = (Op >= pboAdd && Op <= pboStamp && Op != pboSoftLight && Op != pboCosineMix);

template <int Op>
inline void Pixel(const TColorBGR& src, TColorBGR& dst, int row) {
  // The copies are taken before any field is written, so blending a row onto itself reads the
  // original values.
  const TColorBGR s = src, d = dst;  // source and destination may be one pixel
  if constexpr (kPerChannel<Op>) {
    dst.b = static_cast<std::uint8_t>(Channel<Op>(s.b, d.b));
    dst.g = static_cast<std::uint8_t>(Channel<Op>(s.g, d.g));
    dst.r = static_cast<std::uint8_t>(Channel<Op>(s.r, d.r));
  } else if constexpr (Op == pboNormal) {
    dst = s;
  } else if constexpr (Op == pboSoftLight) {
    const SoftLightTable& t = SoftLight();
    dst = TColorBGR{t.v[s.b][d.b], t.v[s.g][d.g], t.v[s.r][d.r]};
  } else if constexpr (Op == pboCosineMix) {
    // The entries run from 0 to 128, so a sum can reach 256, which is clamped to 255.
    const int(&c)[256] = CosineTable();
    auto mix = [&](int a, int b) { return static_cast<std::uint8_t>(c[a] + c[b] > 255 ? 255 : c[a] + c[b]); };
    dst = TColorBGR{mix(s.b, d.b), mix(s.g, d.g), mix(s.r, d.r)};
  } else if constexpr (Op == pboRedOnly) {
    dst.r = s.r;
  } else if constexpr (Op == pboGreenOnly) {
    dst.g = s.g;
  } else if constexpr (Op == pboBlueOnly) {
    dst.b = s.b;
  } else if constexpr (Op >= pboHue && Op <= pboLuminosity) {
    double hs, ss, ls, hd, sd, ld;
    RGBToHSL(s, hs, ss, ls);
    RGBToHSL(d, hd, sd, ld);
    if constexpr (Op == pboHue) dst = HSLToRGB(hs, sd, ld);
    else if constexpr (Op == pboSaturation) dst = HSLToRGB(hd, ss, ld);
    else if constexpr (Op == pboColor) dst = HSLToRGB(hs, ss, ld);
    else dst = HSLToRGB(hd, sd, ls);
  } else if constexpr (Op == pboGrayAnaglyph) {
    // The weights come from the settings; a set that sums above 100 must not wrap.
    const std::uint8_t gd = ClampByte(GrayValue(d)), gs = ClampByte(GrayValue(s));
    dst = TColorBGR{gs, gs, gd};
  } else if constexpr (Op == pboColorAnaglyph) {
    dst.g = s.g;
    dst.b = s.b;
  } else if constexpr (Op == pboDuboisAnaglyph) {
    // The coefficients scaled by 10^8 are integers, so the sums are exact.
    static constexpr std::int64_t k[3][6] = {
        {45610000, 50048400, 17638100, -4347060, -8793880, -155529},
        {-4008220, -3782460, -1575890, 37847600, 73364000, -1845030},
        {-1521610, -2059710, -546856, -7215270, -11296100, 122640000},
    };
    // The destination comes first and then the source, matching the six columns of each
    // coefficient row.
    const int in[6] = {d.r, d.g, d.b, s.r, s.g, s.b};
    std::uint8_t out[3];
    for (int o = 0; o < 3; ++o) {
      std::int64_t sum = 0;
      for (int i = 0; i < 6; ++i) sum += k[o][i] * in[i];
      const std::int64_t v = RoundDivEven(sum, 100000000);
      out[o] = v < 0 ? 0 : (v > 255 ? 255 : static_cast<std::uint8_t>(v));
    }
    dst = TColorBGR{out[2], out[1], out[0]};
  } else if constexpr (Op == pboEvenRows) {
    // Only the lowest bit of row is read, so negative rows follow the same parity.
    if ((row & 1) == 0) dst = s;
  } else if constexpr (Op == pboOddRows) {
    if ((row & 1) != 0) dst = s;
  } else if constexpr (Op == pboLuma) {
    // The output keeps the source's luma and takes the destination's chroma.
    int ys, cbs, crs, yd, cbd, crd;
    RGBToYCbCr(ys, cbs, crs, BGRToUInt(s));
    RGBToYCbCr(yd, cbd, crd, BGRToUInt(d));
    YCbCrToRGB(dst, ys, cbd, crd);
  }
}

template <int Op>
void Row(const TColorBGR* source, TColorBGR* dest, int count, int row) {
  for (int i = 0; i < count; ++i) Pixel<Op>(source[i], dest[i], row);
}

// Stands in for every value outside the table.
void KeepRow(const TColorBGR*, TColorBGR*, int, int) {}

template <std::size_t... I>
constexpr auto MakeRowTable(std::index_sequence<I...>) {
  return std::array<TBlendRowFunc, sizeof...(I)>{&Row<static_cast<int>(I)>...};
}

constexpr auto kRows = MakeRowTable(std::make_index_sequence<kPixelBlendOpCount>{});
}

// op is unsigned, so values 44..255 are the only ones out of range, and each gets the no-op.
TBlendRowFunc BlendRowFunction(TPixelBlendOp op) {
  return op < kPixelBlendOpCount ? kRows[op] : &KeepRow;
}

void BlendPixel(const TColorBGR* source, TColorBGR* dest, TPixelBlendOp op, int row) {
  BlendRowFunction(op)(source, dest, 1, row);
}

// The +12800000 adds 128 × 100000 to centre the chroma. Example: pure red gives Cr = 25550000 /
// 100000 = 255 and Cb = 8497130 / 100000 = 84.
void RGBToYCbCr(int& Y, int& Cb, int& Cr, std::uint32_t colour) {
  const std::int64_t R = (colour >> 16) & 0xFF, G = (colour >> 8) & 0xFF, B = colour & 0xFF;
  Y = ClampFloorDiv(299 * R + 587 * G + 114 * B, 1000);
  Cb = ClampFloorDiv(-16874 * R - 33126 * G + 50000 * B + 12800000, 100000);
  Cr = ClampFloorDiv(50000 * R - 41869 * G - 8131 * B + 12800000, 100000);
}

// Chroma is taken back to a signed value around 128 before mixing. Example: Y = Cb = Cr = 128
// gives 128 in all three channels.
void YCbCrToRGB(TColorBGR& pixel, int Y, int Cb, int Cr) {
  const std::int64_t y = Y, cb = std::int64_t(Cb) - 128, cr = std::int64_t(Cr) - 128;
  pixel.r = ClampFloorDiv(1000 * y + 1402 * cr, 1000);
  pixel.g = ClampFloorDiv(100000 * y - 34414 * cb - 71414 * cr, 100000);
  pixel.b = ClampFloorDiv(1000 * y + 1772 * cb, 1000);
}

// The end entries are exact: cos 0 = 1 gives entry 0 = 0, and cos π = −1 gives entry 255 = 128.
void BuildCosineTable(int (&table)[256]) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int i = 0; i < 256; ++i) table[i] = RoundToInt(64.0L - 64.0L * std::cos(i * pi / 255.0L));
}

// The holder is a function-local static, built on the first call and shared from then on.
const int (&CosineTable())[256] {
  static const CosineHolder holder;
  return holder.v;
}
