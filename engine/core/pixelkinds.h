// What every pixel kind is, in one place: its pixel and channel types, channel count, bits,
// maximum, how a colour triple becomes a pixel and how a pixel reads back as a triple; and
// one dispatcher from a kind known only at run time to code written for one kind.
//
// A routine for several kinds is written once as a template over KindTag<K> and handed to
// DispatchKind; `if constexpr` on the traits picks the few branches that differ (the packed
// one-bit rows, the palette, the float range).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "colorspace.h"
#include "ietypes.h"

class TIEBitmap;

// The pixel value of a one-bit kind: it has no addressable type of its own.
struct TIEBitPixel {
  bool set;
  constexpr bool operator==(const TIEBitPixel&) const = default;
};

template <TIEPixelKind K>
struct TIEKindTraits;

// Shared by the kinds whose pixels are whole bytes or more.
template <TIEPixelKind K, class P, class C, int Channels, int Bits>
struct TIEKindTraitsBase {
  using Pixel = P;
  using Channel = C;
  static constexpr TIEPixelKind kKind = K;
  static constexpr int kChannels = Channels;
  static constexpr int kBits = Bits;
  static constexpr bool kPacked = false;   // one-bit rows
  static constexpr bool kPaletted = false;  // pixels are palette indices
  static constexpr bool kFloat = false;
  static_assert(sizeof(P) * 8 == Bits);
};

template <>
struct TIEKindTraits<ie1g> {
  using Pixel = TIEBitPixel;
  using Channel = bool;
  static constexpr TIEPixelKind kKind = ie1g;
  static constexpr int kChannels = 1, kBits = 1;
  static constexpr bool kPacked = true, kPaletted = false, kFloat = false;
  static constexpr Channel kMax = true;
  // Fills take the colour's value itself: any value but zero is white.
  static constexpr Pixel FromValue(std::int64_t v) { return {v != 0}; }
  static constexpr Pixel Encode(TColorBGR c) { return {c.r != 0}; }
  static constexpr TColorBGR Read(Pixel p) { return p.set ? TColorBGR{255, 255, 255} : TColorBGR{0, 0, 0}; }
  static constexpr bool IsMax(Pixel p) { return p.set; }
};

template <>
struct TIEKindTraits<ie8p> : TIEKindTraitsBase<ie8p, std::uint8_t, std::uint8_t, 1, 8> {
  static constexpr bool kPaletted = true;
  static constexpr Channel kMax = 255;
  static constexpr Pixel FromValue(std::int64_t v) { return static_cast<Pixel>(v & 0xFF); }
  // An index is read through the bitmap's palette (ReadPaletted).
  static TColorBGR ReadPaletted(Pixel p, const TColorBGR* palette) {
    return palette ? palette[p] : TColorBGR{0, 0, 0};
  }
  static constexpr bool IsMax(Pixel p) { return p == kMax; }
};

template <>
struct TIEKindTraits<ie8g> : TIEKindTraitsBase<ie8g, std::uint8_t, std::uint8_t, 1, 8> {
  static constexpr Channel kMax = 255;
  static constexpr Pixel FromValue(std::int64_t v) { return static_cast<Pixel>(v & 0xFF); }
  static constexpr TColorBGR Read(Pixel p) { return {p, p, p}; }
  static constexpr bool IsMax(Pixel p) { return p == kMax; }
};

template <>
struct TIEKindTraits<ieGray16> : TIEKindTraitsBase<ieGray16, std::uint16_t, std::uint16_t, 1, 16> {
  static constexpr Channel kMax = 65535;
  static constexpr Pixel FromValue(std::int64_t v) { return static_cast<Pixel>(v & 0xFFFF); }
  static constexpr TColorBGR Read(Pixel p) {
    const auto v = static_cast<std::uint8_t>(p >> 8);
    return {v, v, v};
  }
  static constexpr bool IsMax(Pixel p) { return p == kMax; }
};

template <>
struct TIEKindTraits<ie24RGB> : TIEKindTraitsBase<ie24RGB, TColorBGR, std::uint8_t, 3, 24> {
  static constexpr Channel kMax = 255;
  static constexpr Pixel Encode(TColorBGR c) { return c; }
  static constexpr TColorBGR Read(Pixel p) { return p; }
  static constexpr bool IsMax(Pixel p) { return p.r == 255 && p.g == 255 && p.b == 255; }
};

template <>
struct TIEKindTraits<ie32f> : TIEKindTraitsBase<ie32f, float, float, 1, 32> {
  static constexpr bool kFloat = true;
  static constexpr Channel kMax = 1.0f;
  // Values beyond black or white are held there rather than wrapped; NaN reads black. The
  // product is exact in double (24 + 8 bits), so the truncation is that of the exact value.
  static constexpr std::uint8_t ToByte(float s) {
    const double v = static_cast<double>(s) * 255.0;
    return v > 0.0 ? (v < 255.0 ? static_cast<std::uint8_t>(static_cast<int>(v)) : std::uint8_t(255)) : std::uint8_t(0);
  }
  static constexpr TColorBGR Read(Pixel p) {
    const std::uint8_t v = ToByte(p);
    return {v, v, v};
  }
  static constexpr bool IsMax(Pixel p) { return p >= 1.0f; }
};

template <>
struct TIEKindTraits<ieCMYK> : TIEKindTraitsBase<ieCMYK, TCMYK, std::uint8_t, 4, 32> {
  static constexpr Channel kMax = 255;
  static TCMYK Encode(TColorBGR c) { return RGBToCMYKValue(c); }
  static TColorBGR Read(Pixel p) { return CMYKToRGBPixel(p); }
  static constexpr bool IsMax(Pixel p) { return p.c == 255 && p.m == 255 && p.y == 255 && p.k == 255; }
};

template <>
struct TIEKindTraits<ieRGB48> : TIEKindTraitsBase<ieRGB48, TRGB48, std::uint16_t, 3, 48> {
  static constexpr Channel kMax = 65535;
  static constexpr Pixel Encode(TColorBGR c) {
    return {static_cast<std::uint16_t>(c.r * 257), static_cast<std::uint16_t>(c.g * 257),
            static_cast<std::uint16_t>(c.b * 257)};
  }
  static constexpr TColorBGR Read(Pixel p) {
    return MakeRGB(static_cast<std::uint8_t>(p.r >> 8), static_cast<std::uint8_t>(p.g >> 8),
                   static_cast<std::uint8_t>(p.b >> 8));
  }
  static constexpr bool IsMax(Pixel p) { return p.r == 65535 && p.g == 65535 && p.b == 65535; }
};

template <>
struct TIEKindTraits<ieCIELab> : TIEKindTraitsBase<ieCIELab, TCIELab, std::uint8_t, 3, 24> {
  static constexpr Channel kMax = 255;  // L; a and b reach 127
  static TCIELab Encode(TColorBGR c) { return RGBToCIELab(c); }
  static TColorBGR Read(Pixel p) { return CIELabToRGB(p); }
  static constexpr bool IsMax(Pixel p) { return p.l == 255 && p.a == 127 && p.b == 127; }
};

template <>
struct TIEKindTraits<ieRGB32> : TIEKindTraitsBase<ieRGB32, TColorBGRA, std::uint8_t, 4, 32> {
  static constexpr Channel kMax = 255;
  // Colour writes give the fourth byte no meaning: EncodeInto keeps it.
  static constexpr void EncodeInto(TColorBGR c, Pixel& p) {
    p.b = c.b;
    p.g = c.g;
    p.r = c.r;
  }
  static constexpr TColorBGR Read(Pixel p) { return {p.b, p.g, p.r}; }
  static constexpr bool IsMax(Pixel p) { return p.r == 255 && p.g == 255 && p.b == 255; }
};

template <TIEPixelKind K>
struct KindTag {
  static constexpr TIEPixelKind kind = K;
  using Traits = TIEKindTraits<K>;
};

// Calls fn(KindTag<K>{}) for the kind k; false (fn not called) for ieNoFormat and values
// outside the kinds. fn is instantiated for every kind, so per-kind differences go in
// `if constexpr` branches. Results come back through what fn captures.
template <class Fn>
bool DispatchKind(TIEPixelKind k, Fn&& fn) {
  switch (k) {
    case ie1g: fn(KindTag<ie1g>{}); return true;
    case ie8p: fn(KindTag<ie8p>{}); return true;
    case ie8g: fn(KindTag<ie8g>{}); return true;
    case ieGray16: fn(KindTag<ieGray16>{}); return true;
    case ie24RGB: fn(KindTag<ie24RGB>{}); return true;
    case ie32f: fn(KindTag<ie32f>{}); return true;
    case ieCMYK: fn(KindTag<ieCMYK>{}); return true;
    case ieRGB48: fn(KindTag<ieRGB48>{}); return true;
    case ieCIELab: fn(KindTag<ieCIELab>{}); return true;
    case ieRGB32: fn(KindTag<ieRGB32>{}); return true;
    default: return false;
  }
}

// The pixels of a row of kind K, for the kinds with whole-byte pixels.
template <TIEPixelKind K>
inline typename TIEKindTraits<K>::Pixel* KindRow(std::uint8_t* row) {
  static_assert(!TIEKindTraits<K>::kPacked);
  return reinterpret_cast<typename TIEKindTraits<K>::Pixel*>(row);
}
template <TIEPixelKind K>
inline const typename TIEKindTraits<K>::Pixel* KindRow(const std::uint8_t* row) {
  static_assert(!TIEKindTraits<K>::kPacked);
  return reinterpret_cast<const typename TIEKindTraits<K>::Pixel*>(row);
}

// The one reader of any kind as colour triples: columns x1 .. xEnd - 1 of row y into out
// (xEnd - x1 entries), the way PixelColor reads one pixel. A kind without pixels reads black.
void ReadRowBGR(const TIEBitmap& bitmap, int y, int x1, int xEnd, TColorBGR* out);
// The same for a row of the given kind held anywhere (palette: the bitmap's, for ie8p).
void ReadRowBGR(TIEPixelKind kind, const std::uint8_t* row, const TColorBGR* palette, int x1, int xEnd,
                TColorBGR* out);
// The whole row (Width entries).
void ReadRowBGR(const TIEBitmap& bitmap, int y, TColorBGR* out);
