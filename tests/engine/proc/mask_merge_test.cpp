// The merge through the selection mask for every pixel kind the frame lets through, driven
// through real operations (Negative and Fill accept any kind).
#include <gtest/gtest.h>

#include "../fakeview.h"
#include "proc/imageproc.h"

namespace {

constexpr TIEPixelKind kMergedKinds[] = {ie1g,  ie8g,   ieGray16, ie24RGB, ie32f,
                                         ieCMYK, ieRGB48, ieCIELab, ieRGB32};

// The value of a whole fill that makes every pixel of the kind white.
double WhiteFill(TIEPixelKind k) {
  switch (k) {
    case ie1g: return 1;
    case ie8g: return 255;
    case ieGray16: return 65535;
    case ie32f: return 1.0;
    default: return clWhite;
  }
}

struct TPicture {
  TFakeView view;
  TImageProc proc;
  TPicture(TIEPixelKind k, double fill) {
    view.picture.Allocate(8, 6, k);
    view.picture.FillAll(fill);
    proc.SetAttachedImageView(&view);
  }
  TIEBitmap& pic() { return view.picture; }
  // A one-bit ring: the box (1, 1)..(6, 4) without its middle (3, 2)..(4, 3).
  void SelectRing() {
    view.SelectRect(1, 1, 6, 4);
    for (int y = 2; y <= 3; ++y)
      for (int x = 3; x <= 4; ++x) view.mask.SetValue(x, y, 0);
  }
};

bool InRing(int x, int y) { return x >= 1 && x <= 6 && y >= 1 && y <= 4 && !(x >= 3 && x <= 4 && y >= 2 && y <= 3); }

}  // namespace

TEST(MaskMerge, HardMaskWithAHoleChangesOnlyTheRingOfEveryKind) {
  for (TIEPixelKind k : kMergedKinds) {
    TPicture p(k, 0);
    p.SelectRing();
    p.proc.Negative();
    ASSERT_EQ(p.pic().PixelFormat(), k);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const TColorBGR c = p.pic().PixelColor(x, y);
        if (InRing(x, y)) {
          // White, read back through the kind (CIELab white may come back a level low).
          ASSERT_GE(c.r, 254) << PixelKindName(k) << " " << x << "," << y;
          ASSERT_TRUE(c.r == c.g && c.g == c.b) << PixelKindName(k);
        } else {
          ASSERT_EQ(c, (TColorBGR{0, 0, 0})) << PixelKindName(k) << " " << x << "," << y;
        }
      }
  }
}

TEST(MaskMerge, SoftMaskMovesEveryKindTowardTheResult) {
  // Black toward white by 128 / 256: 127 in every 8-bit reading of the kinds (the 16-bit and
  // float kinds land on 32767 and 0.498…, which read as 127 too); a one-bit pixel copies.
  for (TIEPixelKind k : kMergedKinds) {
    TPicture p(k, 0);
    p.view.SelectRect(2, 1, 5, 3, 255, 8);
    p.view.mask.SetValue(3, 2, 128);
    p.view.mask.SetValue(4, 2, 0);
    p.proc.Negative();
    const TColorBGR half = p.pic().PixelColor(3, 2);
    if (k == ie1g) EXPECT_EQ(half.r, 255);
    else if (k == ieCIELab) EXPECT_TRUE(half.r > 90 && half.r < 160) << int(half.r);  // L 127 of 255
    else EXPECT_EQ(half, (TColorBGR{127, 127, 127})) << PixelKindName(k);
    EXPECT_EQ(p.pic().PixelColor(4, 2), (TColorBGR{0, 0, 0})) << PixelKindName(k);  // m = 0
    EXPECT_GE(p.pic().PixelColor(2, 1).r, k == ieCIELab ? 250 : 254) << PixelKindName(k);  // m = 255
    EXPECT_EQ(p.pic().PixelColor(1, 1), (TColorBGR{0, 0, 0})) << PixelKindName(k);  // outside
  }
}

TEST(MaskMerge, SoftMaskKeepsTheSignOnEveryKind) {
  // White toward black by 64 / 256: 255 − ceil(255 / 4) = 191 for the 8-bit readings.
  for (TIEPixelKind k : {ie8g, ieGray16, ie24RGB, ie32f, ieCMYK, ieRGB48, ieRGB32}) {
    TPicture p(k, WhiteFill(k));
    p.view.SelectRect(0, 0, 7, 5, 64, 8);
    p.proc.Negative();
    EXPECT_EQ(p.pic().PixelColor(5, 5), (TColorBGR{191, 191, 191})) << PixelKindName(k);
  }
}

TEST(MaskMerge, DestinationFullMarkFollowsWhatIsWritten) {
  for (TIEPixelKind k : kMergedKinds) {
    {
      // Black merged into a white picture: the mark cannot stay.
      TPicture p(k, WhiteFill(k));
      ASSERT_TRUE(p.pic().Full()) << PixelKindName(k);
      p.SelectRing();
      p.proc.Fill(TColorBGR{0, 0, 0});
      EXPECT_FALSE(p.pic().Full()) << PixelKindName(k);
      EXPECT_EQ(p.pic().PixelColor(1, 1), (TColorBGR{0, 0, 0})) << PixelKindName(k);
      EXPECT_GE(p.pic().PixelColor(3, 2).r, 254) << PixelKindName(k);
    }
    if (k == ieCIELab) continue;  // its white is not the kind's largest value
    // White merged into white: every value is still at the maximum.
    TPicture p(k, WhiteFill(k));
    p.SelectRing();
    p.proc.Fill(TColorBGR{255, 255, 255});
    EXPECT_TRUE(p.pic().Full()) << PixelKindName(k);
  }
}
