// Resampling as the processing component runs it, and the dispatcher's kinds and alpha.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "core/pixelstorage.h"
#include "proc/imageproc.h"
#include "resample/resample.h"
#include "resample_fixtures.h"

namespace {

// Each test starts from the same 400 × 300 picture of seed-11 noise held by a fake view.
// OnFinishWork counts every finish event, so tests can tell how many resamples actually ran.
class ResampleOp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pic = Noise(400, 300, ie24RGB, 11);
    pic->MoveTo(view.picture);
    proc.SetAttachedImageView(&view);
    proc.OnFinishWork = [this](TImageProc*) { ++finished; };
  }
  TFakeView view;
  TImageProc proc;  // AutoUndo on
  int finished = 0;
};

// The -1 height keeps the ratio: 300 × 200 / 400 = 150. The undo caption records the request as
// given, -1 included. The single undo entry still holds the 400-wide picture from before the
// change.
TEST_F(ResampleOp, KeepsTheAspectRatioAndCaptionsTheRequest) {
  EXPECT_TRUE(proc.Resample(200, -1, rfLanczos3));
  EXPECT_EQ(view.picture.Width(), 200);
  EXPECT_EQ(view.picture.Height(), 150);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "Resample 200, -1");
  EXPECT_EQ(proc.UndoEntryAt(0)->image->Width(), 400);
  EXPECT_EQ(view.refreshes, 1);
  EXPECT_EQ(finished, 2);  // once for the resample into the copy, once for the picture
}

// Asking for the picture's own size returns false and leaves no trace: no undo entry, no refresh
// and no finish event.
TEST_F(ResampleOp, TheCurrentSizeChangesNothing) {
  EXPECT_FALSE(proc.Resample(400, 300, rfLanczos3));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(view.refreshes, 0);
  EXPECT_EQ(finished, 0);
}

// A zero width keeps 400 as it is and does not scale it to the new height. The second call starts
// from 400 × 100, and its -7 paired with a positive 5 is taken as a width of 7.
TEST_F(ResampleOp, ZeroKeepsASideAndNegativeSidesCountAsTheirSize) {
  proc.Resample(0, 100, rfFastLinear);
  EXPECT_EQ(view.picture.Width(), 400);
  EXPECT_EQ(view.picture.Height(), 100);
  proc.Resample(-7, 5, rfNone);
  EXPECT_EQ(view.picture.Width(), 7);
  EXPECT_EQ(view.picture.Height(), 5);
}

// When both sides are negative, neither one is read as a size, so -20, -30 does not become 20 ×
// 30.
TEST_F(ResampleOp, BothSidesNegativeIsNoChange) {
  EXPECT_FALSE(proc.Resample(-1, -1, rfTriangle));
  EXPECT_FALSE(proc.Resample(-20, -30, rfTriangle));
  EXPECT_EQ(view.picture.Width(), 400);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(finished, 0);
}

// Negative() first puts one entry in the history, so the test can show that a refused resample
// neither adds an entry nor drops one. The counters are reset afterwards so that only the two
// resample calls are measured.
TEST_F(ResampleOp, ASizeThatCannotBeHadKeepsThePictureAndItsHistory) {
  proc.Negative();
  ASSERT_EQ(proc.UndoCount(), 1);
  TIEBitmap before(view.picture);
  finished = 0;
  view.refreshes = 0;
  EXPECT_FALSE(proc.Resample(INT_MAX, INT_MAX, rfLanczos3));
  // The request is refused even with -1, where the height would be derived from the impossible
  // width.
  EXPECT_FALSE(proc.Resample(INT_MAX, -1, rfBilinear));
  EXPECT_TRUE(SamePixels(view.picture, before));
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptionAt(0), "Negative");
  EXPECT_EQ(view.refreshes, 0);
  EXPECT_EQ(finished, 0);
}

// Memory that runs out at any step (the undo copy, the result, its alpha channel, the colour
// copy of a palette picture) refuses the whole operation: the picture and the history stay.
TEST(ResampleRefusal, StorageRunningOutAtAnyStepKeepsThePictureAndItsHistory) {
  // The storage hook lets a given number of requests succeed and fails the next. Raising that
  // number walks the failure through every allocation step until the first run that completes,
  // which sets done and ends the loop. The 4096 bound only stops a runaway loop.
  int refused = 0, done = 0;
  // Every count of requests that succeed, up to the first that lets the operation finish.
  for (int successes = 0; done == 0 && successes < 4096; ++successes) {
    TFakeView view;
    // A palette picture carrying an alpha channel makes both the colour copy and the alpha result
    // take part in the steps that can fail.
    auto pic = Noise(30, 20, ie8p, 21);
    pic->AlphaBitmap()->SetAlphaAt(3, 3, 7);
    pic->MoveTo(view.picture);
    TImageProc proc;
    proc.SetAttachedImageView(&view);
    proc.Negative();
    TIEBitmap before(view.picture);
    bool ok;
    // The hook is switched off straight after the call, so the copies and checks below cannot
    // fail.
    SetPixelStorageFailureForTests(successes);
    ok = proc.Resample(12, -1, rfLanczos3);
    SetPixelStorageFailureForTests(-1);
    // The history holds one entry in both outcomes. On success its caption is the resample's, and
    // on refusal it is still Negative.
    ASSERT_EQ(proc.UndoCount(), 1);
    if (ok) {
      EXPECT_EQ(view.picture.Width(), 12) << successes;
      // The height follows the ratio: 20 × 12 / 30 = 8. The palette picture comes out as ie24RGB.
      EXPECT_EQ(view.picture.Height(), 8);
      EXPECT_EQ(view.picture.PixelFormat(), ie24RGB);
      EXPECT_EQ(proc.UndoCaptionAt(0), "Resample 12, -1");
    } else {
      EXPECT_TRUE(SamePixels(view.picture, before)) << successes;
      ASSERT_TRUE(view.picture.HasAlpha());
      EXPECT_TRUE(SamePixels(*view.picture.AlphaChannelIfAny(), *before.AlphaChannelIfAny()));
      EXPECT_EQ(proc.UndoCaptionAt(0), "Negative") << successes;
    }
    ++(ok ? done : refused);
  }
  // More than two refusals show that failure was met at several distinct steps before the first
  // success.
  EXPECT_GT(refused, 2);
  EXPECT_GT(done, 0);
}

// ResampleIntoBitmap writes only the target. The view's picture and the history are left
// unchanged.
TEST_F(ResampleOp, IntoABitmapLeavesThePictureAlone) {
  TIEBitmap before(view.picture), target;
  EXPECT_TRUE(proc.ResampleIntoBitmap(target, 1, -1, rfBicubic));
  EXPECT_EQ(target.Width(), 1);
  EXPECT_EQ(target.Height(), 1);  // 1 x 300 / 400 = 0, raised to 1
  EXPECT_TRUE(SamePixels(view.picture, before));
  EXPECT_EQ(proc.UndoCount(), 0);
}

// The fixture's picture has no alpha of its own. AlphaBitmap() gives it a channel that reports
// Full, and the resampled channel must keep both the new size and the Full flag.
TEST_F(ResampleOp, PicturesWithAlphaKeepAnAlphaChannelOfTheNewSize) {
  TIEBitmap* a = view.picture.AlphaBitmap();
  ASSERT_TRUE(a->Full());
  proc.Resample(100, 75, rfMitchell);
  ASSERT_TRUE(view.picture.HasAlpha());
  EXPECT_EQ(view.picture.AlphaChannelIfAny()->Width(), 100);
  EXPECT_TRUE(view.picture.AlphaChannelIfAny()->Full());
}

// ---- the dispatcher ----

TEST(ResampleDispatch, AlphaIsResampledWithTheSameFilter) {
  // The alpha comes from separate noise and is marked not full, so it has to be resampled instead
  // of being recreated as opaque.
  auto src = Noise(9, 7, ie24RGB, 1);
  auto alpha = Noise(9, 7, ie8g, 2);
  // A copy is adopted so that `alpha` stays available as the input for the expected result.
  src->AdoptAlphaBitmap(std::make_unique<TIEBitmap>(*alpha));
  src->AlphaChannelIfAny()->SetFull(false);
  // With rfNone the alpha must equal a plain stretch. With every other filter, including fast
  // linear, bilinear and projection, it must equal ResampleGray8 with that same filter.
  for (TResampleFilter f : {rfNone, rfLanczos3, rfFastLinear, rfBilinear, rfProjectBW}) {
    TIEBitmap d(5, 11, ie24RGB);
    ResampleBitmap(*src, d, f);
    ASSERT_TRUE(d.HasAlpha()) << int(f);
    TIEBitmap want(5, 11, ie8g);
    if (f == rfNone) IEBmpStretchEx(*alpha, want);
    else ResampleGray8(*alpha, want, f);
    EXPECT_TRUE(SamePixels(*d.AlphaChannelIfAny(), want)) << int(f);
    EXPECT_FALSE(d.AlphaChannelIfAny()->Full());
  }
}

// The destination is declared ie24RGB, but SamePixels also compares kinds, so at equal size the
// destination must take the source's ieRGB48 kind and bytes unchanged.
TEST(ResampleDispatch, TheSameSizeCopiesPixelsAndAlpha) {
  auto src = Noise(4, 3, ieRGB48, 3);
  src->AlphaBitmap()->SetAlphaAt(1, 1, 9);
  TIEBitmap d(4, 3, ie24RGB);
  ResampleBitmap(*src, d, rfLanczos3);
  EXPECT_TRUE(SamePixels(*src, d));
  ASSERT_TRUE(d.HasAlpha());
  EXPECT_EQ(d.AlphaChannelIfAny()->BytePixel(1, 1), 9);
}

// One row of the table: the source kind, the filter, and the kind the destination must end up
// with.
struct KindCase {
  TIEPixelKind in;
  TResampleFilter filter;
  TIEPixelKind out;
};

// gtest calls PrintTo to show a parameter in failure messages.
void PrintTo(const KindCase& c, std::ostream* os) { *os << PixelKindName(c.in) << " filter " << int(c.filter); }

class ResampleKinds : public ::testing::TestWithParam<KindCase> {};

// The destination is created in the source's kind at 4 × 9. Resampling must keep that size but may
// change the kind to the one its path produces.
TEST_P(ResampleKinds, DestinationTakesTheKindOfItsPath) {
  const KindCase& c = GetParam();
  auto src = Noise(6, 5, c.in, 4);
  TIEBitmap d(4, 9, c.in);
  ResampleBitmap(*src, d, c.filter);
  EXPECT_EQ(d.PixelFormat(), c.out);
  EXPECT_EQ(d.Width(), 4);
  EXPECT_EQ(d.Height(), 9);
}

// The table shows the rules case by case. Projection filters give ie1g for colour sources but keep
// ie8g grey. ieRGB48 stays 48-bit only under bilinear. A palette source keeps ie8p only under
// rfNone. A one-bit source stays ie1g only under projection or rfNone; otherwise it becomes
// ie24RGB.
INSTANTIATE_TEST_SUITE_P(
    Table, ResampleKinds,
    ::testing::Values(KindCase{ie24RGB, rfLanczos3, ie24RGB}, KindCase{ie24RGB, rfProjectWB, ie1g},
                      KindCase{ie8g, rfLanczos3, ie8g}, KindCase{ie8g, rfProjectBW, ie8g}, KindCase{ie8g, rfBicubic, ie8g},
                      KindCase{ieGray16, rfHermite, ieGray16}, KindCase{ieGray16, rfBilinear, ieGray16},
                      KindCase{ieRGB48, rfLanczos3, ie24RGB}, KindCase{ieRGB48, rfBilinear, ieRGB48},
                      KindCase{ieRGB48, rfFastLinear, ie24RGB}, KindCase{ie8p, rfBilinear, ie24RGB},
                      KindCase{ie8p, rfNone, ie8p}, KindCase{ieCMYK, rfTriangle, ie24RGB}, KindCase{ie32f, rfMitchell, ie24RGB},
                      KindCase{ieCIELab, rfFastLinear, ie24RGB}, KindCase{ieRGB32, rfProjectBW, ie1g},
                      KindCase{ie1g, rfLanczos3, ie24RGB}, KindCase{ie1g, rfBilinear, ie24RGB},
                      KindCase{ie1g, rfProjectBW, ie1g}, KindCase{ie1g, rfNone, ie1g}));

// Black-wins projection of a grey picture must give exactly the bytes of the fast linear grey
// resample.
TEST(ResampleDispatch, GreyProjectionIsTheFastLinearMethod) {
  auto src = Noise(8, 8, ie8g, 7);
  TIEBitmap viaProject(3, 5, ie8g), fast(3, 5, ie8g);
  ResampleBitmap(*src, viaProject, rfProjectBW);
  FastLinearResampleGray8(*src, fast);
  EXPECT_TRUE(SamePixels(viaProject, fast));
}

// Each of the 256 palette indices gets its own colour, so any mix-up of indices would change the
// result. The destination declared ie8p must come out ie24RGB, because SamePixels compares kinds.
TEST(ResampleDispatch, BilinearOnAPalettePictureIsFastLinearOnAColourCopy) {
  auto src = Noise(8, 6, ie8p, 5);
  for (int i = 0; i < 256; ++i) src->SetPaletteEntry(i, MakeRGB(std::uint8_t(i), std::uint8_t(i / 2), 3));
  TIEBitmap d(5, 4, ie8p);
  ResampleBitmap(*src, d, rfBilinear);
  TIEBitmap colour(*src);
  colour.SetPixelFormat(ie24RGB);
  TIEBitmap want(5, 4, ie24RGB);
  FastLinearResample24(colour, want);
  EXPECT_TRUE(SamePixels(d, want));
}

// A one-pixel palette source enlarged with Lanczos fills all six pixels with the entry's colour in
// ie24RGB. Under rfNone it stays ie8p, and the pixel's index still looks up the same colour.
TEST(ResampleDispatch, ASinglePalettePixelFillsWithItsColour) {
  auto src = std::make_unique<TIEBitmap>(1, 1, ie8p);
  src->SetPaletteEntry(3, RGB(10, 20, 30));
  src->SetBytePixel(0, 0, 3);
  TIEBitmap d(3, 2, ie8p);
  ResampleBitmap(*src, d, rfLanczos3);
  EXPECT_EQ(d.PixelFormat(), ie24RGB);
  EXPECT_EQ(Pixels24(d), std::vector<TColorBGR>(6, RGB(10, 20, 30)));
  TIEBitmap same(2, 2, ie8p);
  ResampleBitmap(*src, same, rfNone);
  EXPECT_EQ(same.PaletteEntry(same.BytePixel(1, 1)), RGB(10, 20, 30));
}

// Resampling in place must give the same bytes as resampling into a separate 4 × 6 bitmap.
TEST(ResampleDispatch, InPlaceResizesThroughACopy) {
  auto bmp = Noise(10, 10, ie8g, 9);
  TIEBitmap want(4, 6, ie8g);
  ResampleBitmap(*bmp, want, rfLanczos3);
  ResampleInPlace(*bmp, rfLanczos3, 4, 6);
  EXPECT_TRUE(SamePixels(*bmp, want));
}

// A single pixel of a kind that projects into one bit takes the projection's rule: dark
// (every channel below 128) is black under black wins, light (every channel above 128) is
// white under white wins, and 128 counts as neither.
TEST(ResampleDispatch, ASinglePixelProjectsByTheProjectionRule) {
  // 128 is neither dark nor light. It is therefore white when black wins, because it is not dark,
  // and black when white wins, because it is not light.
  struct Case {
    TIEPixelKind kind;
    TColorBGR colour;
    TResampleFilter filter;
    bool white;
  } cases[] = {
      {ie8p, TColorBGR{20, 30, 10}, rfProjectBW, false}, {ie8p, TColorBGR{20, 30, 10}, rfProjectWB, false},
      {ie8p, TColorBGR{200, 130, 250}, rfProjectWB, true}, {ie8p, TColorBGR{200, 130, 250}, rfProjectBW, true},
      {ie8p, TColorBGR{128, 128, 128}, rfProjectBW, true}, {ie8p, TColorBGR{128, 128, 128}, rfProjectWB, false},
      {ieCMYK, TColorBGR{5, 5, 5}, rfProjectBW, false},    {ieRGB48, TColorBGR{40, 0, 90}, rfProjectBW, false},
      {ieCIELab, TColorBGR{0, 0, 0}, rfProjectBW, false},  {ie32f, TColorBGR{60, 60, 60}, rfProjectBW, false},
      {ieCMYK, TColorBGR{250, 250, 250}, rfProjectWB, true},
  };
  for (const Case& c : cases) {
    TIEBitmap colour(1, 1, ie24RGB);
    colour.SetRGBPixel(0, 0, c.colour);
    // The one-pixel colour is converted to the case's kind. For ie8p the pixel is rebuilt as index
    // 7 of a palette holding the colour.
    TIEBitmap src(colour);
    if (c.kind == ie8p) {
      src.Allocate(1, 1, ie8p);
      src.SetPaletteEntry(7, c.colour);
      src.SetBytePixel(0, 0, 7);
    } else {
      ASSERT_TRUE(src.SetPixelFormat(c.kind));
    }
    // Converting to kinds such as CMYK or CIELab may alter the colour, so the value actually held
    // is printed with any failure.
    const TColorBGR seen = src.PixelColor(0, 0);  // what the kind holds of the colour
    // The destination is declared in the source's kind and must come out one-bit.
    TIEBitmap d(3, 2, c.kind);
    ResampleBitmap(src, d, c.filter);
    ASSERT_EQ(d.PixelFormat(), ie1g) << int(c.kind);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(d.BitPixel(x, y), c.white) << int(c.kind) << " " << int(seen.r) << "," << int(seen.g) << "," << int(seen.b)
                                             << " filter " << int(c.filter);
  }
}

// Into an area: the bytes of a bitmap of the area's size, every pixel around the area kept;
// every case the kernel road does not cover is refused with nothing written.
TEST(ResampleDispatch, IntoAnAreaGivesTheBytesOfABitmapOfItsSize) {
  // Each area's expected bytes come from resampling into a standalone bitmap of the area's size.
  // The cases include an area larger than the source, one of the source's own width, and a single
  // pixel.
  auto src = Noise(57, 43, ie24RGB, 21);
  struct Area {
    int x, y, w, h;
    TResampleFilter filter;
  };
  for (const Area& a : {Area{3, 5, 40, 30, rfLanczos3}, Area{0, 0, 70, 61, rfBell}, Area{9, 1, 57, 12, rfMitchell},
                        Area{2, 2, 1, 1, rfTriangle}}) {
    TIEBitmap alone(a.w, a.h, ie24RGB);
    ResampleBitmap(*src, alone, a.filter);
    // Two noise pictures of the same seed are identical, so `around` shows what every pixel
    // outside the area must still hold.
    auto dest = Noise(80, 70, ie24RGB, 22);
    auto around = Noise(80, 70, ie24RGB, 22);
    ASSERT_TRUE(ResampleIntoArea(*src, *dest, a.x, a.y, a.w, a.h, a.filter));
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 80; ++x) {
        const bool inside = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
        ASSERT_EQ(dest->RGBPixel(x, y), inside ? alone.RGBPixel(x - a.x, y - a.y) : around->RGBPixel(x, y))
            << x << "," << y << " of " << a.w << "x" << a.h;
      }
  }
  // Calling AlphaBitmap() is enough to give this source an alpha channel, and that alone makes the
  // call refused.
  auto withAlpha = Noise(20, 20, ie24RGB, 23);
  withAlpha->AlphaBitmap();
  auto grey = Noise(20, 20, ie8g, 24);
  auto one = Noise(1, 1, ie24RGB, 25);
  struct Refused {
    const TIEBitmap* source;
    int x, y, w, h;
    TResampleFilter filter;
  };
  // In order, these are refused: bilinear, fast linear and nearest filters; an area the size of
  // the source; an area running past the right edge (60 + 30 > 80); a negative x; a source with
  // alpha; a grey source; and a one-pixel source.
  for (const Refused& r : {Refused{src.get(), 0, 0, 30, 30, rfBilinear}, Refused{src.get(), 0, 0, 30, 30, rfFastLinear},
                           Refused{src.get(), 0, 0, 30, 30, rfNone}, Refused{src.get(), 0, 0, 57, 43, rfLanczos3},
                           Refused{src.get(), 60, 0, 30, 30, rfLanczos3}, Refused{src.get(), -1, 0, 30, 30, rfLanczos3},
                           Refused{withAlpha.get(), 0, 0, 30, 30, rfLanczos3}, Refused{grey.get(), 0, 0, 30, 30, rfLanczos3},
                           Refused{one.get(), 0, 0, 30, 30, rfLanczos3}}) {
    auto dest = Noise(80, 70, ie24RGB, 26);
    EXPECT_FALSE(ResampleIntoArea(*r.source, *dest, r.x, r.y, r.w, r.h, r.filter)) << r.x << " " << int(r.filter);
    // Fresh noise of seed 26 rebuilds the untouched destination, so any write at all would show.
    EXPECT_TRUE(SamePixels(*dest, *Noise(80, 70, ie24RGB, 26)));
  }
}

// Resampling replaces the bitmap but keeps the picture's settings: a grey picture of 150 with
// the grey window 100 .. 200 still shows as 127 afterwards, and the one-bit mode stays.
TEST(ResampleSettings, TheGreyWindowAndTheOneBitModeStay) {
  // The picture is filled with a single value of 150, so every filter keeps 150 everywhere. This
  // lets one corner pixel check the grey window after conversion.
  for (TResampleFilter filter : {rfNone, rfLanczos3, rfFastLinear, rfBilinear, rfProjectBW}) {
    TIEBitmap pic(4, 3, ie8g);
    pic.FillAll(150);
    pic.SetGreyRange(100, 200);
    pic.SetBWConversionMode(0);
    TImageProc proc;
    proc.AttachBitmap(&pic);
    ASSERT_TRUE(proc.Resample(8, 6, filter)) << int(filter);
    EXPECT_EQ(pic.GreyRangeLow(), 100) << int(filter);
    EXPECT_EQ(pic.GreyRangeHigh(), 200) << int(filter);
    EXPECT_EQ(pic.BWConversionMode(), 0) << int(filter);
    ASSERT_TRUE(pic.SetPixelFormat(ie24RGB));
    // (7, 5) is the last pixel of the new 8 × 6 picture.
    EXPECT_EQ(pic.RGBPixel(7, 5), (TColorBGR{127, 127, 127})) << int(filter);
  }
}

}  // namespace
