/*
 * Tests TIELayer and TIELayerView: a layer's defaults and rotation, adding and selecting layers,
 * merging into a fresh picture or over the picture's own pixels, drawing layers with masks,
 * outside modes, filters, rotation and zoom lenses, and undo records that restore layers by
 * identifier. Each test builds a small view with SetPicture or ReplacePicture, adds layers with
 * AddLayer and sets their fields. It then checks chosen pixels, whose values are worked out from
 * offsets and alpha. In these tests, after AddLayer, PictureBitmap returns the newly added current
 * layer's bitmap.
 */
#include "layers/layerview.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "composition/fixtures.h"
#include "composition/layers/layerhost.h"
#include "proc/imageproc.h"

namespace {

// A view holding a picture of w x h in one colour.
void SetPicture(TIELayerView& v, int w, int h, TColorBGR c) { v.ReplacePicture(Solid24(w, h, c)); }

// Only whole turns reduce to 0. Any other angle is kept as given: 400 stays 400 rather than 40,
// and 360.5 and -30 are unchanged.
TEST(Layer, RotationIsStoredAsGivenExceptWholeTurns) {
  TIELayer l(nullptr, nullptr, false);
  const std::pair<double, double> cases[] = {{720, 0}, {360, 0}, {-720, 0}, {400, 400}, {360.5, 360.5}, {-30, -30}};
  for (auto [in, out] : cases) {
    l.SetRotation(in);
    EXPECT_EQ(l.Angle(), out) << in;
  }
}

// A layer built from a template bitmap gets a new bitmap of the same size and kind, and every
// layer gets its own LayerId. ResetDefaults restores the size, offset, alpha, lock and angle, but
// keeps the filter choice and the identifier.
TEST(Layer, CreateAndReset) {
  auto b = Solid24(30, 20, RGB(1, 2, 3));
  TIELayer blank(nullptr, b.get(), false);  // same size and kind, not the pixels
  EXPECT_NE(blank.Bitmap(), b.get());
  EXPECT_EQ(blank.Bitmap()->Width(), 30);
  EXPECT_EQ(blank.Bitmap()->PixelFormat(), ie24RGB);
  TIELayer a(nullptr, nullptr, false), c(nullptr, nullptr, false);
  EXPECT_NE(a.LayerId, c.LayerId);
  EXPECT_TRUE(a.Bitmap()->IsEmpty());
  a.DisplayWidth = 7;
  a.OffsetX = -3;
  a.AlphaLevel = 9;
  a.Locked = true;
  a.UseOwnFilter = true;
  a.OwnFilter = rfLanczos3;
  a.SetRotation(12);
  const TIELayerId id = a.LayerId;
  a.ResetDefaults();
  EXPECT_EQ(a.DisplayWidth, 0);
  EXPECT_EQ(a.OffsetX, 0);
  EXPECT_EQ(a.AlphaLevel, 255);
  EXPECT_FALSE(a.Locked);
  EXPECT_EQ(a.Angle(), 0);
  EXPECT_TRUE(a.UseOwnFilter);  // kept
  EXPECT_EQ(a.OwnFilter, rfLanczos3);
  EXPECT_EQ(a.LayerId, id);
  // With no display size set, the effective width is the bitmap's width of 40; DisplayHeight 5
  // overrides the bitmap's height.
  TIELayer sized(nullptr, Solid24(40, 10, RGB(0, 0, 0)));
  EXPECT_EQ(sized.EffectiveWidth(), 40);
  sized.DisplayHeight = 5;
  EXPECT_EQ(sized.EffectiveHeight(), 5);
}

TEST(LayerView, AddLayerMakesTheNewLayerCurrent) {
  TIELayerView v;
  SetPicture(v, 4, 3, RGB(0, 0, 0));
  TIEBitmap* picture = v.PictureBitmap();
  // AddLayer returns the new layer's index, 1 here, just above the picture.
  const int index = v.AddLayer(*Solid24(4, 3, RGB(9, 9, 9)));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(v.CurrentLayer(), 1);
  EXPECT_EQ(v.PictureBitmap(), v.Layer(1).Bitmap());
  EXPECT_EQ(v.LayerBitmap(0), picture);
  // An unselectable layer hands the current place down.
  v.AddLayer(Solid24(2, 2, RGB(0, 0, 0)));
  // Layer 2 cannot be selected, so asking for it lands on layer 1, the nearest layer below. An
  // index of 7, beyond the layer count, leaves the current layer as it was.
  v.Layer(2).Selectable = false;
  v.SetCurrentLayer(0);
  v.SetCurrentLayer(2);
  EXPECT_EQ(v.CurrentLayer(), 1);
  v.SetCurrentLayer(7);  // outside: nothing
  EXPECT_EQ(v.CurrentLayer(), 1);
}

struct MergeCase {
  const char* name;
  int alpha;  // -1 no alpha; 256 all 255 with the Full mark
  // The colour expected both at the centre and at the bottom-left corner of the merged picture.
  TColorBGR expected;
};

// White decoration over a black picture. Alpha 0 leaves black. Alpha 255 without the Full mark
// comes out one step short, at 254. The marked or alpha-less decoration comes out at exactly 255.
// The blue background never shows, because the picture covers the whole merge area.
TEST(LayerView, MergeWithADecorationLayer) {
  const MergeCase cases[] = {
      {"transparent decoration", 0, RGB(0, 0, 0)},
      {"opaque alpha, mark clear", 255, RGB(254, 254, 254)},
      {"opaque alpha, mark set", 256, RGB(255, 255, 255)},
      {"no alpha", -1, RGB(255, 255, 255)},
  };
  for (const MergeCase& c : cases) {
    TIELayerView v;
    v.Background = clBlue;
    SetPicture(v, 400, 300, RGB(0, 0, 0));
    auto deco = Solid24(400, 300, RGB(255, 255, 255));
    // Calling AlphaBitmap alone gives the decoration an alpha channel with the Full mark set;
    // PaintAlpha clears that mark.
    if (c.alpha == 256) deco->AlphaBitmap();
    else if (c.alpha >= 0) PaintAlpha(*deco, [&](int, int) { return c.alpha; });
    v.AddLayer(*deco);
    v.MergeAllLayers();
    ASSERT_EQ(v.LayerCount(), 1) << c.name;
    const TIEBitmap* p = v.PictureBitmap();
    ASSERT_EQ(p->Width(), 400);
    ASSERT_EQ(p->Height(), 300);
    EXPECT_EQ(p->PixelFormat(), ie24RGB);
    EXPECT_EQ(p->RGBPixel(200, 150), c.expected) << c.name;
    EXPECT_EQ(p->RGBPixel(0, 299), c.expected) << c.name;
    // The state after a merge: layer 0 alone and current, no frame, locked.
    EXPECT_EQ(v.CurrentLayer(), 0);
    EXPECT_FALSE(v.Layer(0).ShowFrame);
    EXPECT_TRUE(v.Layer(0).Locked);
  }
}

// Merging over the picture's own pixels gives what the merge into a fresh picture gives, and
// takes that road only where the picture would be drawn as it is; elsewhere it merges as
// MergeAllLayers does.
TEST(LayerView, MergingOverThePictureGivesTheBytesOfTheMerge) {
  // build sets up both views identically. overPicture says whether the in-place merge should keep
  // the picture's own pixel buffer.
  struct Case {
    const char* name;
    std::function<void(TIELayerView&)> build;
    bool overPicture;
  };
  // Colour and alpha vary with x and y, so any difference between the two merge roads changes some
  // byte.
  auto decoration = [](TIELayerView& v, int w, int h) {
    auto d = Painted24(w, h, [](int x, int y) { return RGB((x * 3) & 255, (y * 5) & 255, 90); });
    PaintAlpha(*d, [](int x, int y) { return (x * 11 + y * 7) & 255; });
    v.AddLayer(*d);
  };
  const Case cases[] = {
      {"a decoration of the picture's size",
       [&](TIELayerView& v) { decoration(v, 60, 40); }, true},
      {"two layers, the upper one smaller and inside",
       [&](TIELayerView& v) {
         decoration(v, 60, 40);
         v.AddLayer(*Solid24(10, 8, RGB(1, 2, 3)));
         // The upper layer covers columns 5..14 and rows 30..37, all inside the 60 x 40 picture.
         // Current is set back to 1, so the current layer keeps the picture's size.
         v.Layer(2).OffsetX = 5, v.Layer(2).OffsetY = 30;
         v.SetCurrentLayer(1);
       },
       true},
      {"a picture whose alpha is marked opaque",
       [&](TIELayerView& v) {
         v.PictureBitmap()->AlphaBitmap();
         decoration(v, 60, 40);
       },
       true},
      {"a picture with alpha", 
       [&](TIELayerView& v) {
         // Alpha x * 4 rises to 236 at the right edge, so the picture itself is translucent and
         // cannot be drawn as it is.
         PaintAlpha(*v.PictureBitmap(), [](int x, int) { return x * 4; });
         decoration(v, 60, 40);
       },
       false},
      {"a translucent picture",
       [&](TIELayerView& v) {
         // Layer 0 at AlphaLevel 100 would be blended with the background, so its pixels cannot
         // serve as the merge's base.
         v.Layer(0).AlphaLevel = 100;
         decoration(v, 60, 40);
       },
       false},
      {"a layer beyond the picture",
       [&](TIELayerView& v) {
         decoration(v, 60, 40);
         // Offset -3 makes the merge 63 columns wide, larger than the picture.
         v.Layer(1).OffsetX = -3;
       },
       false},
      {"a smaller current layer", [&](TIELayerView& v) { decoration(v, 30, 40); }, false},
      {"a grey window on the picture",
       [&](TIELayerView& v) {
         // A grey window on the picture; the test requires the merged picture's GreyRangeLow to
         // match the fresh merge's.
         v.PictureBitmap()->SetGreyRange(10, 200);
         decoration(v, 60, 40);
       },
       false},
  };
  for (const Case& c : cases) {
    TIELayerView fresh, over;
    // The same background, picture and layers for both views, so the results must be identical
    // byte for byte.
    for (TIELayerView* v : {&fresh, &over}) {
      v->Background = 0x00336699;
      v->ReplacePicture(Painted24(60, 40, Coord));
      c.build(*v);
    }
    // The address is taken before merging. Equality afterwards shows that the merge wrote into the
    // picture's own buffer.
    const std::uint8_t* pixels = over.Layer(0).Bitmap()->RowAddress(0);
    ASSERT_TRUE(fresh.MergeAllLayers()) << c.name;
    ASSERT_TRUE(over.MergeAllLayersOverPicture()) << c.name;
    const TIEBitmap& a = *fresh.PictureBitmap();
    const TIEBitmap& b = *over.PictureBitmap();
    EXPECT_EQ(b.RowAddress(0) == pixels, c.overPicture) << c.name;
    ASSERT_EQ(a.Width(), b.Width()) << c.name;
    ASSERT_EQ(a.Height(), b.Height()) << c.name;
    EXPECT_EQ(a.PixelFormat(), b.PixelFormat()) << c.name;
    EXPECT_EQ(a.HasAlpha(), b.HasAlpha()) << c.name;
    EXPECT_EQ(a.Full(), b.Full()) << c.name;
    EXPECT_EQ(a.GreyRangeLow(), b.GreyRangeLow()) << c.name;
    EXPECT_EQ(Pixels24(a), Pixels24(b)) << c.name;
    EXPECT_EQ(over.LayerCount(), 1) << c.name;
    EXPECT_EQ(over.CurrentLayer(), 0) << c.name;
  }
}

// Layer 1 at x -50 widens the merge to 150 columns; its rows 5..14 lie inside the picture's 60.
// Layer 2 is clipped to layer 0, so its 500 x 500 does not widen the merge. After the shift by 50,
// layer 2 covers columns 140..149 and rows 55..59.
TEST(LayerView, OffsetsWidenTheMergeAndClippedLayersDoNot) {
  TIELayerView v;
  v.Background = 0x00102030;  // red 0x30, green 0x20, blue 0x10
  SetPicture(v, 100, 60, RGB(200, 0, 0));
  v.AddLayer(*Solid24(20, 10, RGB(0, 200, 0)));
  v.Layer(1).OffsetX = -50;
  v.Layer(1).OffsetY = 5;
  v.AddLayer(*Solid24(500, 500, RGB(0, 0, 200)));
  v.Layer(2).OffsetX = 90;
  v.Layer(2).OffsetY = 55;
  v.Layer(2).ClipToBackground = true;
  v.MergeAllLayers();
  const TIEBitmap* p = v.PictureBitmap();
  ASSERT_EQ(p->Width(), 150);
  ASSERT_EQ(p->Height(), 60);
  EXPECT_EQ(p->RGBPixel(50, 0), RGB(200, 0, 0));     // the old picture moved 50 columns right
  EXPECT_EQ(p->RGBPixel(10, 0), RGB(0x30, 0x20, 0x10));  // no layer covers it: the background
  EXPECT_EQ(p->RGBPixel(10, 7), RGB(0, 200, 0));
  EXPECT_EQ(p->RGBPixel(149, 59), RGB(0, 0, 200));   // the clipped layer, inside layer 0 only
  // Picture pixel (89, 54) lies just left of the clipped layer's first column (140 after the
  // shift), so it stays red.
  EXPECT_EQ(p->RGBPixel(139, 54), RGB(200, 0, 0));
}

// Layer 1 spans x 9..14 at its display width of 6 and y -3..0. The output therefore reaches x 15
// and starts 3 rows up, so the picture is drawn 3 rows lower, at (0, 3).
TEST(LayerView, DrawLayersToSizesTheDestination) {
  TIELayerView v;
  SetPicture(v, 10, 8, RGB(1, 1, 1));
  v.AddLayer(*Solid24(4, 4, RGB(2, 2, 2)));
  v.Layer(1).OffsetX = 9;
  v.Layer(1).OffsetY = -3;
  v.Layer(1).DisplayWidth = 6;
  v.SetCurrentLayer(0);
  TIEBitmap out;
  v.DrawLayersTo(out);
  EXPECT_EQ(out.Width(), 15);   // 9 + 6
  EXPECT_EQ(out.Height(), 11);  // 8 + 3
  EXPECT_EQ(out.RGBPixel(0, 3), RGB(1, 1, 1));
  EXPECT_EQ(out.RGBPixel(14, 0), RGB(2, 2, 2));  // drawn at its display width
  // The view's mapping is as it was.
  EXPECT_EQ(v.Mapping.originX, 0);
  // DrawLayersTo only draws: the layers stay separate.
  EXPECT_EQ(v.LayerCount(), 2);
}

// TLayerHost forwards the view's notifications to the attached TImageProc. AutoUndo is off, so
// Negative saves no undo. After ClearLayers, the component's image must be layer 0's bitmap, not
// the freed upper layer.
TEST(LayerView, ClearingLayersTellsTheComponentBeforeFreeingItsBitmap) {
  TLayerHost host;
  SetPicture(host.layers, 8, 8, RGB(10, 20, 30));
  TImageProc proc;
  proc.SetAttachedImageView(&host);
  proc.AutoUndo = false;
  host.layers.AddLayer(*Solid24(8, 8, RGB(1, 1, 1)));
  EXPECT_EQ(proc.Image(), host.layers.PictureBitmap());
  host.layers.ClearLayers();
  // The component works on layer 0 now; under the sanitizer a freed bitmap would be caught.
  EXPECT_EQ(proc.Image(), host.layers.LayerBitmap(0));
  proc.Negative();
  EXPECT_EQ(host.layers.PictureBitmap()->RGBPixel(0, 0), RGB(255, 255, 255));  // the black fill, negated
  EXPECT_EQ(host.layers.LayerCount(), 1);
}

// ClearLayers fills with the Background colour, replacing 5,5,5 with white, and removes the
// picture's alpha.
TEST(LayerView, ClearLayersFillsThePictureAndDropsItsAlpha) {
  TIELayerView v;
  v.Background = clWhite;
  SetPicture(v, 3, 3, RGB(5, 5, 5));
  v.PictureBitmap()->AlphaBitmap()->FillAll(10);
  v.ClearLayers();
  EXPECT_FALSE(v.PictureBitmap()->HasAlpha());
  EXPECT_EQ(v.PictureBitmap()->RGBPixel(1, 1), RGB(255, 255, 255));
}

// Alpha 255 without the Full mark, over black, turns 200 into 199: the same one-step loss the
// decoration merge shows.
TEST(LayerView, FlattenAlphaMergesOntoTheBackground) {
  TIELayerView v;
  v.Background = clBlack;
  SetPicture(v, 2, 2, RGB(200, 200, 200));
  v.PictureBitmap()->AlphaBitmap()->FillAll(255);
  v.PictureBitmap()->AlphaBitmap()->SetFull(false);
  v.FlattenAlpha(true);
  EXPECT_EQ(v.PictureBitmap()->RGBPixel(0, 0), RGB(199, 199, 199));
  EXPECT_FALSE(v.PictureBitmap()->HasAlpha());
}

TEST(LayerView, UndoRecordsRestoreLayersByIdentifier) {
  TLayerHost host;
  SetPicture(host.layers, 6, 6, RGB(0, 0, 0));
  TImageProc proc;
  proc.SetAttachedImageView(&host);
  host.layers.AddLayer(*Solid24(3, 2, RGB(7, 8, 9)));
  TIELayer& top = host.layers.Layer(1);
  top.OffsetX = 4;
  top.AlphaLevel = 77;
  TIEBitmap* topBitmap = top.Bitmap();
  // The record holds layer 1's fields and pixels; the changes below must all be undone from it.
  proc.SaveUndo(ieuFullLayer);
  top.OffsetX = -9;
  top.AlphaLevel = 255;
  top.Bitmap()->FillAll(0);
  host.layers.Layer(0).OffsetY = 3;
  proc.Undo(false);
  EXPECT_EQ(top.OffsetX, 4);
  EXPECT_EQ(top.AlphaLevel, 77);
  // Layer 0's OffsetY is restored too, since the record covers every layer.
  EXPECT_EQ(host.layers.Layer(0).OffsetY, 0);
  EXPECT_EQ(top.Bitmap(), topBitmap);  // the same object, its pixels back
  EXPECT_EQ(top.Bitmap()->RGBPixel(2, 1), RGB(7, 8, 9));
  // A normal record carries the fields only.
  std::ostringstream s;
  // Without pixels the save is shorter than with them, which the size comparison checks.
  host.layers.SaveLayers(s, false);
  const std::string full = s.str();
  std::ostringstream sf;
  host.layers.SaveLayers(sf, true);
  EXPECT_LT(full.size(), sf.str().size());
  // Unknown identifiers and damaged records change nothing.
  const std::uint8_t nobody[16] = {};
  std::istringstream rec(full.substr(20));
  EXPECT_FALSE(host.layers.LoadLayerRecord(nobody, rec, std::uint32_t(full.size() - 20)));
  const std::string rec1 = sf.str().substr(0, sf.str().size());
  // Each record starts with a 4-byte little-endian length that counts the whole record, followed
  // by a 16-byte identifier: 20 header bytes, then the body read by LoadLayerRecord. Skipping len0
  // bytes reaches layer 1's record.
  std::uint32_t len0 = 0;
  for (int i = 0; i < 4; ++i) len0 |= std::uint32_t(std::uint8_t(rec1[i])) << (8 * i);
  const std::string second = rec1.substr(len0);  // layer 1's full record
  std::uint32_t len1 = 0;
  for (int i = 0; i < 4; ++i) len1 |= std::uint32_t(std::uint8_t(second[i])) << (8 * i);
  top.OffsetX = 1;
  // The body is cut to 1 byte, 30 bytes, and one byte short of its full len1 - 20. Each cut must
  // be refused without applying any field, so OffsetX stays 1.
  for (std::uint32_t cut : {1u, 30u, len1 - 21}) {
    std::istringstream damaged(second.substr(20, cut));
    EXPECT_FALSE(host.layers.LoadLayerRecord(top.LayerId.data(), damaged, cut)) << cut;
    EXPECT_EQ(top.OffsetX, 1);
  }
  std::istringstream whole(second.substr(20));
  // The complete body loads and brings back OffsetX 4.
  EXPECT_TRUE(host.layers.LoadLayerRecord(top.LayerId.data(), whole, len1 - 20));
  EXPECT_EQ(top.OffsetX, 4);
}

// ---- the painter ----

TEST(LayerPainter, MaskLayerCutsTheLayerBelow) {
  // Layer 1 covers columns 1..4, with its own alpha 100 at view column 1. The mask covers columns
  // 1..2 with 200 and 50. White over black shows each alpha less one, so min(200, 100) = 100 gives
  // 99.
  TIELayerView v;
  SetPicture(v, 6, 1, RGB(0, 0, 0));
  auto deco = Solid24(4, 1, RGB(255, 255, 255));
  PaintAlpha(*deco, [](int x, int) { return x == 0 ? 100 : 255; });
  v.AddLayer(*deco);
  v.Layer(1).OffsetX = 1;
  TIEBitmap mask(2, 1, ie8g);
  mask.SetBytePixel(0, 0, 200), mask.SetBytePixel(1, 0, 50);
  v.AddLayer(mask);
  v.Layer(2).MaskLayer = true;
  v.Layer(2).OffsetX = 1;
  v.Layer(2).Visible = false;  // the mask is drawn like any layer when visible
  // Kept to show that drawing through the mask leaves the layer's own alpha object in place.
  TIEBitmap* own = v.Layer(1).Bitmap()->AlphaChannelIfAny();
  auto out = Solid24(6, 1, RGB(0, 0, 0));
  v.DrawLayers(*out, nullptr, nullptr, false, false);
  // Columns 1, 2 are covered by the mask: min(mask, own); 3, 4 are not: 0.
  EXPECT_EQ(out->RGBPixel(1, 0), RGB(99, 99, 99));    // min(200, 100)
  EXPECT_EQ(out->RGBPixel(2, 0), RGB(49, 49, 49));    // min(50, 255)
  EXPECT_EQ(out->RGBPixel(3, 0), RGB(0, 0, 0));
  EXPECT_EQ(out->RGBPixel(4, 0), RGB(0, 0, 0));
  // The own alpha is the same object, untouched; the cut stays with the layer.
  EXPECT_EQ(v.Layer(1).Bitmap()->AlphaChannelIfAny(), own);
  EXPECT_EQ(own->BytePixel(0, 0), 100);
  EXPECT_EQ(own->BytePixel(3, 0), 255);
  // The cut is stored in the layer's own coordinates: its index 1 is view column 2, which the mask
  // set to 50.
  ASSERT_TRUE(v.Layer(1).CachedCutAlpha);
  EXPECT_EQ(v.Layer(1).CachedCutAlpha->BytePixel(1, 0), 50);
  // A second draw reuses the cut.
  auto out2 = Solid24(6, 1, RGB(0, 0, 0));
  v.DrawLayers(*out2, nullptr, nullptr, false, false);
  EXPECT_EQ(Pixels24(*out2), Pixels24(*out));
}

TEST(LayerPainter, OutsideModes) {
  // Layer 1 at x -2 lies outside the picture and widens the merge to 6. Mode 2 checks the outside
  // area on x + y: even pixels become 128 grey, and odd ones keep what was drawn there. Mode 3
  // lightens the outside area by 60, turning 100 into 160 and the black background into 60. Column
  // 5 is inside layer 0 and keeps 10.
  for (int mode : {2, 3}) {
    TIELayerView v;
    v.Background = clBlack;
    SetPicture(v, 4, 4, RGB(10, 10, 10));
    v.AddLayer(*Solid24(2, 2, RGB(100, 100, 100)));
    v.Layer(1).OffsetX = -2;
    v.LayersOutsideMode = mode;
    v.MergeAllLayers();
    const TIEBitmap* p = v.PictureBitmap();
    ASSERT_EQ(p->Width(), 6);
    if (mode == 2) {
      EXPECT_EQ(p->RGBPixel(0, 0), RGB(128, 128, 128));  // outside, x + y even
      EXPECT_EQ(p->RGBPixel(1, 0), RGB(100, 100, 100));  // outside, odd: as drawn
      EXPECT_EQ(p->RGBPixel(0, 2), RGB(128, 128, 128));
      EXPECT_EQ(p->RGBPixel(1, 2), RGB(0, 0, 0));         // odd: the background
      EXPECT_EQ(p->RGBPixel(2, 0), RGB(10, 10, 10));      // inside layer 0
    } else {
      EXPECT_EQ(p->RGBPixel(0, 0), RGB(160, 160, 160));   // lighter by 60
      EXPECT_EQ(p->RGBPixel(1, 3), RGB(60, 60, 60));
      EXPECT_EQ(p->RGBPixel(5, 3), RGB(10, 10, 10));
    }
  }
}

// Layer 1 spans columns 2..5 and rows 0..3, while layer 0 covers columns 0..3 and rows 0..1. Mode
// 1 limits the alpha outside layer 0 to 60, so white over black gives 59, against 254 inside.
TEST(LayerPainter, FadeModeLimitsWhatLiesOutsideLayerZero) {
  TIELayerView v;
  SetPicture(v, 4, 2, RGB(0, 0, 0));
  v.AddLayer(*Solid24(4, 4, RGB(255, 255, 255)));
  v.Layer(1).OffsetX = 2;  // columns 2, 3 inside; beyond 4 outside
  v.Layer(1).ClipToBackground = false;
  v.LayersOutsideMode = 1;
  v.SetCurrentLayer(0);
  auto out = Solid24(8, 6, RGB(0, 0, 0));
  v.DrawLayers(*out, nullptr, nullptr, false, false);
  EXPECT_EQ(out->RGBPixel(2, 0), RGB(254, 254, 254));  // inside: own alpha 255
  EXPECT_EQ(out->RGBPixel(5, 0), RGB(59, 59, 59));     // outside column: 60
  EXPECT_EQ(out->RGBPixel(2, 3), RGB(59, 59, 59));     // outside row: 60
}

// The 2 x 2 layer drawn at 4 x 4: each source pixel covers 2 x 2, so (3, 3) shows source (1, 1)
// and (1, 2) shows (0, 1). Column 4 onward is beyond the layer and stays black.
TEST(LayerPainter, DisplaySizeStretchesTheLayer) {
  TIELayerView v;
  SetPicture(v, 8, 8, RGB(0, 0, 0));
  v.AddLayer(*Painted24(2, 2, Coord));
  v.Layer(1).DisplayWidth = 4;
  v.Layer(1).DisplayHeight = 4;
  auto out = Solid24(8, 8, RGB(0, 0, 0));
  v.DrawLayers(*out, nullptr, nullptr, false, false);
  EXPECT_EQ(out->RGBPixel(3, 3), Coord(1, 1));
  EXPECT_EQ(out->RGBPixel(1, 2), Coord(0, 1));
  EXPECT_EQ(out->RGBPixel(4, 4), RGB(0, 0, 0));
}

TEST(LayerPainter, FilterFollowsDisplaySizeZoomAndTheLayersOwn) {
  auto draw = [](TResampleFilter zoomFilter, bool own, int displayWidth, double zoom) {
    TIELayerView v;
    SetPicture(v, 16, 16, RGB(0, 0, 0));
    v.AddLayer(*Painted24(4, 4, [](int x, int y) { return RGB(x * 80, y * 80, 0); }));
    v.Layer(1).DisplayWidth = displayWidth;
    v.Layer(1).DisplayHeight = displayWidth;
    v.Layer(1).UseOwnFilter = own;
    v.Layer(1).OwnFilter = rfNone;
    v.ZoomFilter = zoomFilter;
    v.Mapping.zoomX = v.Mapping.zoomY = zoom;
    auto out = Solid24(16, 16, RGB(0, 0, 0));
    v.DrawLayers(*out, nullptr, nullptr, false, false);
    return Pixels24(*out);
  };
  // The reference: nearest sampling, a display size of 8 from a 4 x 4 layer, at zoom 1.
  const auto nearest = draw(rfNone, false, 8, 1.0);
  EXPECT_NE(draw(rfTriangle, false, 8, 1.0), nearest);  // a display size: the view's filter
  EXPECT_EQ(draw(rfTriangle, true, 8, 1.0), nearest);   // the layer's own filter instead
  EXPECT_EQ(draw(rfTriangle, false, 0, 1.0), draw(rfNone, false, 0, 1.0));  // 1:1 at 100 %: none
  EXPECT_NE(draw(rfTriangle, false, 0, 2.0), draw(rfNone, false, 0, 2.0));  // zoomed: the filter
}

// The 8 x 4 layer at (6, 8) is centred on (10, 10). A 90-degree turn makes it 4 wide and 8 tall
// about that same centre: columns 8..11, rows 6..13. DrawnRect records that rectangle, while the
// offset and display size stay as stored.
TEST(LayerPainter, RotatedLayerTurnsAboutItsCentreAndKeepsItsPlace) {
  TIELayerView v;
  SetPicture(v, 20, 20, RGB(0, 0, 0));
  v.AddLayer(*Painted24(8, 4, Coord));
  TIELayer& l = v.Layer(1);
  l.OffsetX = 6, l.OffsetY = 8;
  l.SetRotation(90);  // counter-clockwise on screen: the top-right pixel comes to the top-left
  auto out = Solid24(20, 20, RGB(0, 0, 0));
  v.DrawLayers(*out, nullptr, nullptr, false, false);
  // A 4 x 8 picture about the same centre (10, 10): columns 8..11, rows 6..13.
  EXPECT_EQ(out->RGBPixel(8, 6), Coord(7, 0));
  EXPECT_EQ(out->RGBPixel(8, 13), Coord(0, 0));
  EXPECT_EQ(out->RGBPixel(11, 13), Coord(0, 3));
  EXPECT_EQ(out->RGBPixel(7, 10), RGB(0, 0, 0));
  EXPECT_EQ(out->RGBPixel(12, 10), RGB(0, 0, 0));
  EXPECT_EQ(out->RGBPixel(10, 5), RGB(0, 0, 0));
  // Its size and place are what they were.
  EXPECT_EQ(l.DisplayWidth, 0);
  EXPECT_EQ(l.DisplayHeight, 0);
  EXPECT_EQ(l.OffsetX, 6);
  EXPECT_EQ(l.OffsetY, 8);
  EXPECT_EQ(l.Angle(), 90);
  EXPECT_EQ(l.DrawnRect.xDst, 8);
  EXPECT_EQ(l.DrawnRect.dyDst, 8);
  // The corners in view coordinates: the old top-left corner is now at the bottom-left.
  EXPECT_EQ(l.Corners[0].x, 8);
  // Corner 0, the layer's old top-left, lands at (8, 14), one row below the last drawn row, 13.
  EXPECT_EQ(l.Corners[0].y, 14);
}

// Origin 1 puts the 2 x 2 picture at columns 1..2. Background 0x00FF0000 paints as RGB(0, 0, 255)
// in the columns around it. When OnPaintBackground returns true, the view paints no background, so
// (0, 0) keeps the destination's black.
TEST(LayerPainter, BackgroundIsPaintedWhereThePictureDoesNotCover) {
  TIELayerView v;
  v.Background = 0x00FF0000;  // blue
  SetPicture(v, 2, 2, RGB(9, 9, 9));
  v.Mapping.originX = 1;
  auto out = Solid24(4, 3, RGB(0, 0, 0));
  v.DrawLayers(*out, nullptr, nullptr, true, false);
  EXPECT_EQ(out->RGBPixel(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(out->RGBPixel(1, 1), RGB(9, 9, 9));
  EXPECT_EQ(out->RGBPixel(3, 2), RGB(0, 0, 255));
  int offered = 0;
  v.OnPaintBackground = [&](TIEBitmap&, const TIERect*) { return ++offered, true; };
  auto out2 = Solid24(4, 3, RGB(0, 0, 0));
  v.DrawLayers(*out2, nullptr, nullptr, true, false);
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(out2->RGBPixel(0, 0), RGB(0, 0, 0));
}

// The 8 x 8 lens is centred at (10, 10). Factor 2 samples a 4 x 4 area of layer 0 around that
// centre, which is the white square painted there, and shows it over the whole lens. Shape 1 gives
// the lens an elliptical alpha: 0 at its corners and 255 at its centre. So (7, 7) shows white
// blended to 254, and the corner (6, 6) stays black.
TEST(LayerPainter, ZoomLensShapes) {
  TIELayerView v;
  SetPicture(v, 20, 20, RGB(0, 0, 0));
  v.PictureBitmap()->FillArea(8, 8, 11, 11, 0x00FFFFFF);
  v.AddLayer(*Solid24(8, 8, RGB(1, 1, 1)));
  TIELayer& lens = v.Layer(1);
  lens.OffsetX = 6, lens.OffsetY = 6;
  lens.ZoomLensEnabled = true;
  lens.ZoomLensFactor = 2.0;
  lens.ZoomLensSource = 0;  // the picture: area 4 x 4 about the centre (10, 10)
  lens.ZoomLensShape = 1;
  v.SetCurrentLayer(0);
  auto out = Solid24(20, 20, RGB(0, 0, 0));
  v.DrawLayers(*out, nullptr, nullptr, false, false);
  const TIEBitmap* a = lens.Bitmap()->AlphaChannelIfAny();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->BytePixel(0, 0), 0);  // the corners lie outside the ellipse
  EXPECT_EQ(a->BytePixel(4, 4), 255);
  EXPECT_EQ(out->RGBPixel(7, 7), RGB(254, 254, 254));  // magnified white over black
  EXPECT_EQ(out->RGBPixel(6, 6), RGB(0, 0, 0));
}

}  // namespace
