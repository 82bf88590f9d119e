// Rotation: sizes of every route, exact turns of every kind, corners, alpha channels, the
// quarter-turn cases of the nearest rotations, and band counts that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "../fakeview.h"
#include "../geometry/geomfixtures.h"
#include "proc/imageproc.h"
#include "rotate/rotate.h"

using namespace geomtest;

namespace {

// Where source pixel (x, y) of a W × H picture lands after `turns` counter-clockwise
// quarter turns.
void Turned(int W, int H, int turns, int x, int y, int& nx, int& ny) {
  // Normalising turns into 0..3 maps negative counts too; for example, -1 becomes 3. One
  // counter-clockwise turn of a 13 × 5 picture sends (0, 0) to (0, 12), the bottom-left of the 5 ×
  // 13 result.
  switch (((turns % 4) + 4) % 4) {
    case 0: nx = x; ny = y; break;
    case 1: nx = y; ny = W - 1 - x; break;
    case 2: nx = W - 1 - x; ny = H - 1 - y; break;
    default: nx = H - 1 - y; ny = x; break;
  }
}

::testing::AssertionResult IsTurnOf(const TIEBitmap& got, const TIEBitmap& src, int turns) {
  // An odd number of turns swaps the sides. The kind must also match, and every source pixel must
  // equal the raw pixel where it lands.
  const int W = src.Width(), H = src.Height();
  const bool swap = turns % 2 != 0;
  if (got.Width() != (swap ? H : W) || got.Height() != (swap ? W : H) || got.PixelFormat() != src.PixelFormat())
    return ::testing::AssertionFailure() << "size " << got.Width() << "x" << got.Height();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int nx, ny;
      Turned(W, H, turns, x, y, nx, ny);
      if (RawPixel(got, nx, ny) != RawPixel(src, x, y))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " of " << PixelKindName(src.PixelFormat());
    }
  // The palette, if any, must survive the turn entry for entry.
  for (int i = 0; i < src.PaletteLength(); ++i)
    if (!(got.PaletteEntry(i) == src.PaletteEntry(i))) return ::testing::AssertionFailure() << "palette " << i;
  return ::testing::AssertionSuccess();
}

struct TurnCase {
  double angle;
  int turns;
};
// Every angle here is an exact multiple of 90 degrees. Angles outside one turn wrap around, so 450
// is 1 turn, -270 is 1, and -630 is also 1.
const TurnCase kTurns[] = {{90, 1}, {-270, 1}, {450, 1}, {270, 3}, {-90, 3}, {180, 2}, {-180, 2},
                           {0, 0},  {360, 0},  {-360, 0}, {720, 0}, {-630, 1}};

}  // namespace

// An exact turn leaves no uncovered corners, so the red background never appears and every kind
// must match pixel for pixel.
TEST(ExactTurns, NoAntialiasTurnsEveryKindPixelForPixel) {
  for (TIEPixelKind kind : AllKinds())
    for (auto [w, h] : {std::pair{13, 5}, std::pair{8, 9}, std::pair{70, 67}, std::pair{1, 3}}) {
      auto src = MakePicture(kind, w, h);
      for (TurnCase t : kTurns) {
        TIEBitmap out;
        ASSERT_TRUE(RotateNoAntialias(*src, out, clRed, t.angle, {}));
        EXPECT_TRUE(IsTurnOf(out, *src, t.turns)) << PixelKindName(kind) << " " << w << "x" << h << " by " << t.angle;
      }
    }
}

TEST(ExactTurns, NearestOneAndEightBitTurnEveryMultipleOf90Exactly) {
  for (TIEPixelKind kind : {ie1g, ie8g, ie8p})
    for (auto [w, h] : {std::pair{13, 6}, std::pair{16, 3}, std::pair{9, 9}}) {
      auto src = MakePicture(kind, w, h);
      for (TurnCase t : kTurns) {
        TIEBitmap pic(*src);
        // Both nearest routines rotate the picture in place.
        ASSERT_TRUE(kind == ie1g ? RotateNearest1(pic, true, t.angle, {}) : RotateNearest8(pic, 7, t.angle));
        EXPECT_TRUE(IsTurnOf(pic, *src, t.turns)) << PixelKindName(kind) << " " << w << "x" << h << " by " << t.angle;
      }
    }
}

TEST(ExactTurns, EveryQualityTurnsAPictureAndItsAlphaExactly) {
  for (TIEPixelKind kind : {ie24RGB, ie1g, ie8g, ieRGB48})
    for (int quality = 0; quality <= 3; ++quality)
      for (TurnCase t : kTurns) {
        // A zero angle is skipped because proc.Rotate returns false for it, as tested below.
        if (t.angle == 0) continue;
        auto src = MakePicture(kind, 11, 7);
        AddAlpha(*src);
        TIEBitmap pic(*src);
        TIEBitmap alphaBefore(*src->AlphaBitmap());
        TImageProc proc;
        proc.AttachBitmap(&pic);
        ASSERT_TRUE(proc.Rotate(std::uint8_t(quality), clRed, t.angle));
        EXPECT_TRUE(IsTurnOf(pic, *src, t.turns)) << PixelKindName(kind) << " q" << quality << " by " << t.angle;
        ASSERT_TRUE(pic.HasAlpha());
        EXPECT_TRUE(IsTurnOf(*pic.AlphaBitmap(), alphaBefore, t.turns)) << "alpha q" << quality << " by " << t.angle;
      }
}

// The bounding box of a 100 × 50 rectangle at 30 degrees is about 111.6 × 93.3. The expected
// values put the shear route above it at 112 × 94 and the nearest route below it at 111 × 93.
TEST(Sizes, EveryRouteMeasuresAsItShould) {
  struct Case {
    TRotatedSize (*route)(int, int, double);
    int w, h;
    double angle;
    int wantW, wantH;
  };
  const Case cases[] = {
      {ShearRotatedSize, 100, 50, 30, 112, 94},
      {ShearRotatedSize, 100, 50, 390, 112, 94},
      {ShearRotatedSize, 50, 100, -60, 112, 94},  // a clockwise quarter turn, then 30
      {AntialiasRotatedSize, 101, 51, 90, 50, 100},
      {AntialiasRotatedSize, 100, 100, 45, 140, 140},
      {AntialiasRotatedSize, 1, 1, 30, 1, 1},  // never nothing
      {NoAntialiasRotatedSize, 100, 100, 45, 141, 141},
      {NoAntialiasRotatedSize, 100, 50, -270, 50, 100},
      {NearestRotatedSize, 8, 8, 1, 8, 8},
      {NearestRotatedSize, 100, 50, 30, 111, 93},
  };
  for (const Case& c : cases) {
    const TRotatedSize s = c.route(c.w, c.h, c.angle);
    EXPECT_EQ(s.width, c.wantW) << c.w << "x" << c.h << " by " << c.angle;
    EXPECT_EQ(s.height, c.wantH) << c.w << "x" << c.h << " by " << c.angle;
  }
  // The routines make what the sizes say.
  auto pic = MakePicture(ie24RGB, 100, 50);
  // ShearRotate24 rotates `a` in place, while RotateAntialias24 writes into `b`.
  TIEBitmap a(*pic), b, c;
  ASSERT_TRUE(ShearRotate24(a, true, 30, TColorBGR{0, 0, 0}, {}));
  EXPECT_EQ(a.Width(), 112);
  EXPECT_EQ(a.Height(), 94);
  ASSERT_TRUE(RotateAntialias24(*pic, b, clBlack, 30, rqBicubic, {}));
  EXPECT_EQ(b.Width(), AntialiasRotatedSize(100, 50, 30).width);
  TIEBitmap one(*MakePicture(ie1g, 8, 8));
  // A 1-degree nearest turn of an 8 × 8 picture keeps it 8 × 8, just as NearestRotatedSize says.
  ASSERT_TRUE(RotateNearest1(one, false, 1, {}));
  EXPECT_EQ(one.Width(), 8);
  EXPECT_EQ(one.Height(), 8);
}

// A zero angle returns false and leaves no undo entry and no refresh. A full turn still returns
// true and adds a step whose caption shows the angle with two decimals, while the pixels stay as
// they were.
TEST(Rotate, ZeroDoesNothingAndAFullTurnStillTakesAStep) {
  TFakeView view(MakePicture(ie24RGB, 9, 6));
  TImageProc proc;
  proc.SetAttachedImageView(&view);
  TIEBitmap orig(view.picture);
  EXPECT_FALSE(proc.Rotate(3, TImageProc::kUseBackground, 0));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(view.refreshes, 0);
  EXPECT_TRUE(proc.Rotate(3, TImageProc::kUseBackground, -360));
  EXPECT_EQ(proc.UndoCaptionAt(0), "Rotate -360.00");
  EXPECT_TRUE(SamePixels(view.picture, orig));
  EXPECT_TRUE(proc.RotateAntialias(true, 1, 12.5, clWhite));
  EXPECT_EQ(proc.UndoCaptionAt(0), "Rotate 12.50");
  EXPECT_FALSE(proc.Rotate(9, clWhite, 30));  // no such quality
}

namespace {
// A picture filled with one colour, rotated by 30 degrees: the corners show what the
// routine fills with.
std::unique_ptr<TIEBitmap> CornerOf(TIEPixelKind kind, int quality, TColor background) {
  // A flat 0x808080 picture is converted to the wanted kind. Its pixel (0, 0) falls outside the
  // content rotated by 30 degrees, so it holds only the fill.
  TIEBitmap pic(40, 30, ie24RGB);
  pic.FillAll(0x808080);
  if (kind != ie24RGB) pic.SetPixelFormat(kind);
  RotateBitmap(pic, std::uint8_t(quality), background, 30, {});
  auto corner = std::make_unique<TIEBitmap>(1, 1, pic.PixelFormat());
  // The palette is copied so that the one-pixel corner resolves its index to the same colour.
  if (pic.PixelFormat() == ie8p) std::copy_n(pic.PaletteData(), 256, corner->PaletteData());
  pic.CopyArea(*corner, 0, 0, 0, 0, 1, 1);
  return corner;
}
}  // namespace

TEST(Corners, BackgroundIsWrittenInThePicturesKind) {
  const TColor red = 0x0000FF;  // platform colour: red in the low byte
  const TColorBGR redTriple{0, 0, 255};
  for (int quality : {0, 1, 2, 3}) EXPECT_EQ(CornerOf(ie24RGB, quality, red)->RGBPixel(0, 0), redTriple) << quality;
  // Grey kinds take the grey of the colour, not its low byte (255).
  EXPECT_EQ(CornerOf(ie8g, 0, red)->BytePixel(0, 0), 53);
  // Multiplying by 257 widens 8 bits to 16, turning 255 into 65535.
  EXPECT_EQ(CornerOf(ieGray16, 0, red)->WordPixel(0, 0), 53 * 257);
  EXPECT_FLOAT_EQ(CornerOf(ie32f, 0, red)->FloatPixel(0, 0), 53 / 255.0f);
  EXPECT_EQ(CornerOf(ieRGB48, 0, red)->RGB48Pixel(0, 0), (TRGB48{65535, 0, 0}));
  // Palette pictures take the nearest entry.
  // The conversion to ie8p makes a palette of the picture's grey and the nearest entry to
  // red is then that grey, or red itself if the palette has it; never an arbitrary index.
  auto p8 = CornerOf(ie8p, 0, red);
  // The squared distance of every palette entry to pure red gives the best reachable distance. The
  // corner's colour must reach that distance, so any entry tied for nearest passes.
  const TColorBGR got = p8->PixelColor(0, 0);
  int bestDist = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const TColorBGR e = p8->PaletteEntry(i);
    bestDist = std::min(bestDist, (e.r - 255) * (e.r - 255) + e.g * e.g + e.b * e.b);
  }
  EXPECT_EQ((got.r - 255) * (got.r - 255) + got.g * got.g + got.b * got.b, bestDist);
  // One-bit pictures: black without antialias; with it, a bit set only when every channel is.
  EXPECT_FALSE(CornerOf(ie1g, 0, clWhite)->BitPixel(0, 0));
  EXPECT_TRUE(CornerOf(ie1g, 1, clWhite)->BitPixel(0, 0));
  // 0x010101 has every channel at 1, so its bit is set. Red has two channels at zero, so its bit
  // stays clear.
  EXPECT_TRUE(CornerOf(ie1g, 3, 0x010101)->BitPixel(0, 0));
  EXPECT_FALSE(CornerOf(ie1g, 1, clBlack)->BitPixel(0, 0));
  EXPECT_FALSE(CornerOf(ie1g, 1, red)->BitPixel(0, 0));
}

// On every route, the alpha channel is rotated along with the picture. The uncovered corners must
// be fully transparent, the centre stays opaque, and the channel is no longer marked full.
TEST(Alpha, RotatedAlongsideWithTransparentCorners) {
  for (int quality : {0, 1, 2, 3}) {
    TIEBitmap pic(100, 50, ie24RGB);
    pic.FillAll(clWhite);
    pic.AlphaBitmap();  // fully opaque
    ASSERT_TRUE(RotateBitmap(pic, std::uint8_t(quality), clBlack, 30, {}));
    ASSERT_TRUE(pic.HasAlpha());
    const TIEBitmap& a = *pic.AlphaChannelIfAny();
    EXPECT_EQ(a.Width(), pic.Width());
    EXPECT_EQ(a.Height(), pic.Height());
    EXPECT_EQ(a.BytePixel(0, 0), 0) << quality;
    EXPECT_EQ(a.BytePixel(pic.Width() - 1, pic.Height() - 1), 0) << quality;
    EXPECT_EQ(a.BytePixel(pic.Width() / 2, pic.Height() / 2), 255) << quality;
    EXPECT_FALSE(a.Full());
  }
}

// Levels step by 3 from 0 to 255, so both odd and even levels are covered. The centre pixel lies
// far from the edges, where it mixes only with its own colour.
TEST(Shear, FlatColoursStayFlatInside) {
  // Every level, odd ones included, survives the three mixes where a pixel meets its own
  // colour.
  for (int level = 0; level < 256; level += 3) {
    TIEBitmap pic(30, 20, ie24RGB);
    pic.FillAll(level * 0x010101);
    ASSERT_TRUE(ShearRotate24(pic, true, 10, TColorBGR{0, 0, 0}, {}));
    const TColorBGR c = pic.RGBPixel(pic.Width() / 2, pic.Height() / 2);
    EXPECT_EQ(c, (TColorBGR{std::uint8_t(level), std::uint8_t(level), std::uint8_t(level)})) << level;
  }
}

// The 3 × 3 white dot is centred at (50, 30), 20 pixels right of the centre (30, 30). Image rows
// grow downward, so "up" means a smaller mean row among the bright pixels of the right half. The
// margin of 5 rows is less than the expected shift of about 7 rows.
TEST(Direction, PositiveAnglesTurnCounterClockwiseOnEveryRoute) {
  // A bright dot right of the centre moves up for a positive angle.
  for (int quality : {0, 1, 2, 3})
    for (double angle : {20.0, -20.0}) {
      TIEBitmap pic(61, 61, ie24RGB);
      pic.FillAll(clBlack);
      for (int y = 29; y <= 31; ++y)
        for (int x = 49; x <= 51; ++x) pic.SetRGBPixel(x, y, TColorBGR{255, 255, 255});
      ASSERT_TRUE(RotateBitmap(pic, std::uint8_t(quality), clBlack, angle, {}));
      long sumY = 0, n = 0;
      for (int y = 0; y < pic.Height(); ++y)
        for (int x = pic.Width() / 2; x < pic.Width(); ++x)
          if (pic.RGBPixel(x, y).g > 128) {
            sumY += y;
            ++n;
          }
      ASSERT_GT(n, 0) << quality;
      const double cy = double(sumY) / n, mid = (pic.Height() - 1) / 2.0;
      // sin 20° × 20 pixels ≈ 7 rows.
      if (angle > 0) { EXPECT_LT(cy, mid - 5) << quality; }
      else EXPECT_GT(cy, mid + 5) << quality;
    }
}

// Both pictures hold the same flat level of 200 and are rotated by the same quality.
TEST(Samplers, EdgeBandRepeatsIn24BitButFadesIn8Bit) {
  TIEBitmap pic(20, 20, ie24RGB);
  pic.FillAll(0xC8C8C8);
  TIEBitmap grey(20, 20, ie8g);
  grey.FillAll(200);
  for (TRotateQuality q : {rqBilinear, rqBicubic}) {
    TIEBitmap out24, out8;
    ASSERT_TRUE(RotateAntialias24(pic, out24, clBlack, 30, q, {}));
    ASSERT_TRUE(RotateAntialias8(grey, out8, 0, 30, q));
    ASSERT_EQ(out24.Width(), out8.Width());
    // Samples within a pixel outside the picture read its edge in 24 bits, so more of the
    // 24-bit result keeps the flat level; wherever the 8-bit result keeps it, so does the
    // 24-bit one.
    int flat24 = 0, flat8 = 0;
    for (int y = 0; y < out24.Height(); ++y)
      for (int x = 0; x < out24.Width(); ++x) {
        const bool f24 = out24.RGBPixel(x, y) == TColorBGR{200, 200, 200}, f8 = out8.BytePixel(x, y) == 200;
        flat24 += f24;
        flat8 += f8;
        if (f8) { EXPECT_TRUE(f24) << x << "," << y; }
      }
    // The 24-bit result must keep the flat level at more pixels than the 8-bit one, by more than a
    // whole row's width.
    EXPECT_GT(flat24, flat8 + out24.Width()) << int(q);
    EXPECT_EQ(out8.BytePixel(0, 0), 0);
  }
  TIEBitmap none;
  // Quality 5 is not a known quality, so the call returns false and leaves the output empty.
  EXPECT_FALSE(RotateAntialias24(pic, none, clBlack, 45, 5, {}));  // unknown quality: nothing
  EXPECT_TRUE(none.IsEmpty());
}

TEST(Samplers, BicubicFollowsARampWithoutShiftingIt) {
  // A ramp of 5 levels a column: the sample at a source position must be close to 5 × x
  // there, whichever side of the nearest column the position falls on.
  TIEBitmap ramp(60, 60, ie24RGB);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ramp.SetRGBPixel(x, y, TColorBGR{std::uint8_t(4 * x), std::uint8_t(4 * x), std::uint8_t(4 * x)});
  for (double angle : {3.0, 30.0, -41.0}) {
    TIEBitmap out;
    ASSERT_TRUE(RotateAntialias24(ramp, out, clBlack, angle, rqBicubic, {}));
    const long double rad = angle * 3.14159265358979323846L / 180;
    const long double c = std::cos(rad), s = std::sin(rad);
    const long double cxD = (out.Width() - 1) / 2.0L, cyD = (out.Height() - 1) / 2.0L;
    int checked = 0;
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) {
        // Each output pixel is mapped back by the inverse rotation about the two centres; 29.5 is
        // the source centre (60 − 1) / 2. Positions within 3 pixels of an edge are skipped, so the
        // bicubic samples all stay inside the ramp.
        const long double sx = (x - cxD) * c - (y - cyD) * s + 29.5L, sy = (x - cxD) * s + (y - cyD) * c + 29.5L;
        if (sx < 3 || sx > 56 || sy < 3 || sy > 56) continue;
        ++checked;
        ASSERT_NEAR(out.RGBPixel(x, y).g, 4 * sx, 1.0) << angle << " at " << x << "," << y << " from " << double(sx);
      }
    EXPECT_GT(checked, 1000);
  }
}

// Each route runs through RotateBitmap, with qualities 3 down to 0 plus an exact quarter turn and
// a one-bit picture. The first band count, 1, is the reference, and both the pixels and the alpha
// must match it.
TEST(Bands, AnyBandCountGivesTheSameBytes) {
  struct Route {
    const char* name;
    std::function<void(TIEBitmap&)> run;
  };
  const Route routes[] = {
      {"bicubic", [](TIEBitmap& b) { RotateBitmap(b, 3, clRed, 33.3, {}); }},
      {"bilinear", [](TIEBitmap& b) { RotateBitmap(b, 2, clRed, -17, {}); }},
      {"shear", [](TIEBitmap& b) { RotateBitmap(b, 1, clRed, 123.4, {}); }},
      {"nearest", [](TIEBitmap& b) { RotateBitmap(b, 0, clRed, 61, {}); }},
      {"quarter", [](TIEBitmap& b) { RotateBitmap(b, 0, clRed, 90, {}); }},
      {"one-bit", [](TIEBitmap& b) { b.SetPixelFormat(ie1g); RotateBitmap(b, 1, clWhite, 7, {}); }},
  };
  for (const Route& r : routes) {
    std::unique_ptr<TIEBitmap> first;
    for (int bands : {1, 2, 3, 8}) {
      ForcedBands forced(bands);
      // Rotation works in place, so every band count starts from a fresh picture with fresh alpha.
      auto pic = MakePicture(ie24RGB, 150, 97);
      AddAlpha(*pic);
      r.run(*pic);
      if (!first) {
        first = std::make_unique<TIEBitmap>(*pic);
        continue;
      }
      EXPECT_TRUE(SamePixels(*pic, *first)) << r.name << " with " << bands << " bands";
      EXPECT_TRUE(SamePixels(*pic->AlphaBitmap(), *first->AlphaBitmap())) << r.name << " alpha, " << bands;
    }
  }
}

// Progress is reported with four bands forced. Every report must arrive on the calling thread with
// the processor as sender. The values must not decrease up to the second-to-last report, and the
// last must be 100.
TEST(Progress, ReportedOnTheCallingThreadInOrder) {
  ForcedBands forced(4);
  TIEBitmap pic(*MakePicture(ie24RGB, 120, 90));
  TImageProc proc;
  proc.AttachBitmap(&pic);
  const auto self = std::this_thread::get_id();
  std::vector<int> seen;
  bool otherThread = false;
  proc.OnProgress = [&](void* sender, int per) {
    otherThread |= std::this_thread::get_id() != self || sender != &proc;
    seen.push_back(per);
  };
  ASSERT_TRUE(proc.Rotate(3, clBlack, 25));
  EXPECT_FALSE(otherThread);
  ASSERT_GE(seen.size(), 10u);
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), 100);
}
