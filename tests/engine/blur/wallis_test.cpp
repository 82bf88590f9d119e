// The Wallis filter against a plain walk of its grid: every grid row in order, every grid
// pixel written through the edge clamp into a separate result, the column sums moved down
// after each row. The routine itself takes none of those roads (it works in place, computes
// each picture pixel once and moves the sums in chunks across threads), so any slip in its
// bookkeeping shows as a byte that differs here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "../filter/filter_fixtures.h"
#include "adjust/hslhsv.h"
#include "blur/blur.h"
#include "core/bandpool.h"
#include "noise.h"

using namespace filter_test;

namespace {

struct TWallisParams {
  const char* name;
  int windowWidth, windowHeight, mean, deviation, gain, meanWeight, deviationLimit;
  bool binarize;
};

// The pixels' bytes, without the rows' padding.
std::vector<std::uint8_t> Pixels(const TIEBitmap& b) {
  std::vector<std::uint8_t> bytes;
  const std::size_t row = static_cast<std::size_t>(b.Width()) * 3;
  for (int y = 0; y < b.Height(); ++y) bytes.insert(bytes.end(), b.RowAddress(y), b.RowAddress(y) + row);
  return bytes;
}

std::vector<std::uint8_t> PlainWallis(const TIEBitmap& src, const TWallisParams& p) {
  const int W = src.Width(), H = src.Height();
  const int lastX = W + 29, lastY = H + 29;
  const std::int64_t base = std::min(lastX, lastY);
  const int wx = static_cast<int>(std::clamp<std::int64_t>(p.windowWidth * base / 100, 21, 1 << 30));
  const int wy = static_cast<int>(std::clamp<std::int64_t>(p.windowHeight * base / 100, 21, 1 << 30));
  const int hx = (wx + 1) / 2, hy = (wy + 1) / 2;
  const long double md = p.mean / 100.0L, sd = 3.0L * p.deviation / 100, A = p.gain, r = p.meanWeight / 100.0L;
  const long double smax = 6.0L * p.deviationLimit / 100, area = static_cast<long double>(wx) * wy;
  const TColorBGR white{255, 255, 255}, black{0, 0, 0};
  auto px = [&](int gx) { return std::clamp(gx - 15, 0, W - 1); };
  auto py = [&](int gy) { return std::clamp(gy - 15, 0, H - 1); };
  auto L = [&](int gx, int gy) {
    double h, s, l;
    RGBToHSL(src.RGBPixel(px(gx), py(gy)), h, s, l);
    return l;
  };
  TIEBitmap out(src);
  // What no processed grid row reaches keeps the picture's pixels, or is white.
  if (p.binarize)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) out.Row<TColorBGR>(y)[x] = white;
  std::vector<long double> cSum(lastX), cSq(lastX);
  for (int x = 0; x < lastX; ++x)
    for (int y = 0; y < wy; ++y) {
      const long double v = L(x, y);
      cSum[x] += v;
      cSq[x] += v * v;
    }
  for (int y = hy; y <= lastY - hy; ++y) {
    TColorBGR* o = out.Row<TColorBGR>(py(y));
    for (int x = 0; x <= lastX; ++x) o[px(x)] = p.binarize ? white : src.RGBPixel(px(x), py(y));
    long double sum = 0, sq = 0;
    for (int x = 0; x < wx && x < lastX; ++x) {
      sum += cSum[x];
      sq += cSq[x];
    }
    for (int x = hx; x <= lastX - hx; ++x) {
      double hue, sat, lum0;
      RGBToHSL(src.RGBPixel(px(x), py(y)), hue, sat, lum0);
      const long double m = sum / area;
      long double s = std::sqrt(sq / area - m * m + 1.0L);
      if (s > smax) s = smax;
      const long double g = A * sd / (A * s + sd + 0.00001L);
      const long double l = std::clamp((lum0 - m) * g + (1 - r) * m + r * md, 0.0L, 1.0L);
      o[px(x)] = p.binarize ? (l > 0.5L ? white : black) : HSLToRGB(hue, sat, static_cast<double>(l));
      if (x == lastX - hx) break;
      sum += cSum[x - hx + wx];
      sum -= cSum[x - hx];
      sq += cSq[x - hx + wx];
      sq -= cSq[x - hx];
    }
    // The grid's columns after the processed ones are written last, with the read pixel.
    for (int x = lastX - hx + 1; x <= lastX; ++x) o[px(x)] = p.binarize ? white : src.RGBPixel(px(x), py(y));
    for (int x = 0; x < lastX; ++x) {
      const long double leave = L(x, y - hy), enter = L(x, y - hy + wy);
      cSum[x] -= leave;
      cSum[x] += enter;
      cSq[x] -= leave * leave;
      cSq[x] += enter * enter;
    }
  }
  return Pixels(out);
}

const TWallisParams kParams[] = {
    {"menu", 2, 2, 50, 50, 50, 10, 50, false},
    {"menu binarized", 2, 2, 50, 50, 50, 10, 50, true},
    {"tall window", 7, 20, 40, 60, 8, 30, 70, false},
    {"wide window", 100, 2, 30, 80, 4, 40, 50, false},
    {"window past the picture", 150, 120, 30, 80, 4, 40, 50, true},
    {"window nearly the grid", 90, 97, 50, 50, 50, 10, 50, false},
    {"steep gain", 3, 1, 70, 100, 200, 90, 100, false},
    {"steep gain binarized", 1, 4, 20, 100, 200, 60, 100, true},
    {"no weights", 0, 0, 0, 0, 0, 0, 0, false},
};

class WallisBands : public ::testing::Test {
 protected:
  void TearDown() override { SetForcedBandCount(0); }
};

// Pictures smaller than the grid's border, one pixel wide or high, odd sizes, and one tall
// enough for several chunks of rows; noise, so that every hue sector and both halves of the
// luminance meet the conversions.
TEST_F(WallisBands, EveryPictureAndParameterSetMatchesThePlainWalkInAnyBandCount) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {1, 40}, {40, 1}, {14, 9}, {37, 29}, {61, 140}};
  for (auto [w, h] : sizes) {
    const auto src = Noise24(w, h, static_cast<unsigned>(w * 1000 + h));
    for (const TWallisParams& p : kParams) {
      const std::vector<std::uint8_t> expected = PlainWallis(*src, p);
      for (int bands : {1, 3, 8}) {
        SetForcedBandCount(bands);
        TIEBitmap b(*src);
        WallisFilterBitmap(b, p.windowWidth, p.windowHeight, p.mean, p.deviation, p.gain, p.meanWeight,
                           p.deviationLimit, p.binarize, {});
        ASSERT_EQ(Pixels(b), expected) << p.name << ", " << w << " x " << h << ", " << bands << " bands";
      }
    }
  }
}

// The program's own results, pinned: a change that moved the routine and the plain walk above
// alike would still be caught here. FNV-1a of the pixel bytes, as the program gave them before
// the routine worked in place.
TEST(Wallis, MenuResultsArePinned) {
  auto hash = [](const std::vector<std::uint8_t>& bytes) {
    std::uint64_t v = 1469598103934665603ull;
    for (std::uint8_t c : bytes) v = (v ^ c) * 1099511628211ull;
    return v;
  };
  const auto src = Noise24(157, 131, 12);
  const struct {
    bool binarize;
    std::uint64_t hash;
  } cases[] = {{false, 15351528455766144771ull}, {true, 4272351672923412827ull}};
  for (const auto& c : cases) {
    TIEBitmap b(*src);
    b.SetFull(true);
    WallisFilterBitmap(b, 2, 2, 50, 50, 50, 10, 50, c.binarize, {});
    EXPECT_EQ(hash(Pixels(b)), c.hash) << c.binarize;
    EXPECT_FALSE(b.Full()) << "rewritten pixels are no longer known to be full";
  }
}

// The HSL conversions that Wallis runs on every pixel, as they were written before they were
// made inline, with a division per channel and the library's rounding.
void OriginalRGBToHSL(TColorBGR colour, double& hue, double& saturation, double& luminosity) {
  const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
  const double mx = DoubleMax(r, DoubleMax(g, b)), mn = DoubleMin(r, DoubleMin(g, b));
  luminosity = (mx + mn) / 2;
  if (mx == mn) {
    hue = saturation = 0;
    return;
  }
  const double d = mx - mn;
  saturation = luminosity < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  if (r == mx) hue = (g - b) / d;
  else if (g == mx) hue = 2 + (b - r) / d;
  else hue = 4 + (r - g) / d;
  hue = hue / 6;
  if (hue < 0) hue += 1;
}

double OriginalHueToChannel(double p, double q, double hue) {
  if (hue < 0) hue += 1;
  else if (hue > 1) hue -= 1;
  if (6 * hue < 1) return p + (q - p) * 6 * hue;
  if (2 * hue < 1) return q;
  if (3 * hue < 2) return p + (q - p) * (2.0 / 3.0 - hue) * 6;
  return p;
}

TColorBGR OriginalHSLToRGB(double hue, double saturation, double luminosity) {
  if (hue < 0) hue += 1;
  else if (hue > 1) hue -= 1;
  const double s = saturation < 0 ? 0 : (saturation > 1 ? 1 : saturation);
  const double l = luminosity < 0 ? 0 : (luminosity > 1 ? 1 : luminosity);
  double r = l, g = l, b = l;
  if (s != 0) {
    const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = OriginalHueToChannel(p, q, hue + 1.0 / 3.0);
    g = OriginalHueToChannel(p, q, hue);
    b = OriginalHueToChannel(p, q, hue - 1.0 / 3.0);
  }
  return MakeRGB(ClampByte(RoundToInt(r * 255)), ClampByte(RoundToInt(g * 255)), ClampByte(RoundToInt(b * 255)));
}

// Every colour there is, bit for bit (the inline form reads c / 255 from a table).
TEST(WallisHSL, RGBToHSLGivesTheSameBitsForEveryColour) {
  for (int c = 0; c < 1 << 24; ++c) {
    const TColorBGR colour{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16)};
    double h1, s1, l1, h2, s2, l2;
    RGBToHSL(colour, h1, s1, l1);
    OriginalRGBToHSL(colour, h2, s2, l2);
    ASSERT_TRUE(std::memcmp(&h1, &h2, sizeof h1) == 0 && std::memcmp(&s1, &s2, sizeof s1) == 0 &&
                std::memcmp(&l1, &l2, sizeof l1) == 0)
        << c;
  }
}

// Hues, saturations and luminosities on a fine grid, past both ends and at the sector and
// rounding edges, and the values colours of bytes convert to.
TEST(WallisHSL, HSLToRGBGivesTheSameBytesAcrossTheRanges) {
  std::vector<double> values = {-1.5, -0.25, -1e-17, -0.0, 0.0, 1e-17, 1.0 / 6, 1.0 / 3, 0.5, 2.0 / 3, 5.0 / 6,
                                1 - 1e-16, 1.0, 1 + 1e-16, 1.25, 2.5, std::numeric_limits<double>::quiet_NaN()};
  for (int i = 0; i <= 600; ++i) values.push_back(i / 600.0);
  for (int i = 0; i < 256; ++i) values.push_back((i + 0.5) / 255.0);
  for (double h : values)
    for (double s : values)
      for (double l : {0.0, 0.1, 0.25, 0.4999999999, 0.5, 0.5000000001, 0.7, 127.5 / 255, 1.0, 1.2})
        ASSERT_EQ(HSLToRGB(h, s, l), OriginalHSLToRGB(h, s, l)) << h << " " << s << " " << l;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> any(-0.2, 1.2);
  for (int i = 0; i < 200000; ++i) {
    const double h = any(rng), s = any(rng), l = any(rng);
    ASSERT_EQ(HSLToRGB(h, s, l), OriginalHSLToRGB(h, s, l)) << h << " " << s << " " << l;
  }
}

// RoundToByte (the channels of HSLToRGB among its callers) rounds by the processor's
// conversion; it must give what the guarded rounding of the rest of the program gives for
// every value, halves to even included.
TEST(Wallis, ByteRoundingRoundsAsTheProgramRounds) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (double x : {nan, -inf, -1e12, -1.0, -0.5, -0.0, 0.0, 0.4, 0.5, 0.5000000001, 1.5, 2.5, 127.5, 128.5, 253.5, 254.5,
                   254.50000001, 254.9, 255.0, 255.5, 1e12, inf})
    EXPECT_EQ(RoundToByte(x), ClampByte(RoundToInt(x))) << x;
}

}  // namespace
