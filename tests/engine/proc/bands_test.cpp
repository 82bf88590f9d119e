// Rows banded on the pool never change a result: every banded routine gives the same bytes
// and the same progress reports for 1, 2, 3 and 8 bands, with and without a selection.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "core/bandpool.h"
#include "filter/filters.h"
#include "proc/imageproc.h"

namespace {

// Forces the band count while in scope; the destructor puts the automatic count back.
struct ForcedBands {
  explicit ForcedBands(int n) { SetForcedBandCount(n); }
  ~ForcedBands() { SetForcedBandCount(0); }
};

// Pixels that reach every level and differ from row to row and column to column; floats go
// a little past 0 and 1 so that the clamps are met too.
void Fill(TIEBitmap& b) {
  // Every byte of the row, RowLength included, gets a pattern mixing column, row and their
  // product; for ie32f the floats are then rewritten to run from -0.05 to about 1.03, since (x*7 +
  // y*3) % 41 spans 0..40.
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.RowAddress(y);
    for (int i = 0; i < b.RowLength(); ++i) row[i] = static_cast<std::uint8_t>((i * 37 + y * 91 + (i * y) % 23) & 0xFF);
    if (b.PixelFormat() == ie32f)
      for (int x = 0; x < b.Width(); ++x) b.Row<float>(y)[x] = static_cast<float>((x * 7 + y * 3) % 41) / 37.0f - 0.05f;
  }
}

// The kind after the operation, the used bytes of every row and the progress percentages in order;
// the defaulted == compares all three.
struct Result {
  TIEPixelKind kind;
  std::string bytes;
  std::vector<int> progress;
  bool operator==(const Result&) const = default;
};

// Builds a 29x37 picture, optionally selects a region, runs the operation under the given band
// count with AutoUndo off and records the result.
Result RunWith(TIEPixelKind kind, bool selection, const std::function<void(TImageProc&)>& op, int bands) {
  ForcedBands forced(bands);
  TFakeView view;
  view.picture.Allocate(29, 37, kind);
  Fill(view.picture);
  if (selection) view.SelectRect(3, 4, 25, 30, 200, 8);
  TImageProc proc;
  proc.AutoUndo = false;
  proc.SetAttachedImageView(&view);
  Result r{};
  // Progress is recorded in the order reported, so a differently ordered band count fails too.
  proc.OnProgress = [&](void*, int per) { r.progress.push_back(per); };
  op(proc);
  const TIEBitmap& b = view.picture;
  r.kind = b.PixelFormat();
  for (int y = 0; y < b.Height(); ++y) {
    // Only the bytes in use are kept, width times bits rounded up: ie1g at width 29 gives (29 + 7)
    // / 8 = 4 bytes, ie24RGB 87, so row padding is never compared.
    const std::size_t used = (static_cast<std::size_t>(b.Width()) * kBitsPerPixel[b.PixelFormat()] + 7) / 8;
    r.bytes.append(reinterpret_cast<const char*>(b.RowAddress(y)), used);
  }
  return r;
}

struct Case {
  const char* name;
  TIEPixelKind kind;
  std::function<void(TImageProc&)> op;
};

// Named operations on chosen kinds, every filter preset on 24-bit, and a conversion for each
// ordered pair of distinct kinds among the eight, 56 in all.
std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"negative 24", ie24RGB, [](TImageProc& p) { p.Negative(); }},
      {"negative 8g", ie8g, [](TImageProc& p) { p.Negative(); }},
      {"negative 1g", ie1g, [](TImageProc& p) { p.Negative(); }},
      {"negative 16", ieGray16, [](TImageProc& p) { p.Negative(); }},
      {"negative 48", ieRGB48, [](TImageProc& p) { p.Negative(); }},
      {"negative 32f", ie32f, [](TImageProc& p) { p.Negative(); }},
      {"gamma 24", ie24RGB, [](TImageProc& p) { p.GammaCorrect(2.0); }},
      {"gamma 48", ieRGB48, [](TImageProc& p) { p.GammaCorrect(0.7, 5); }},
      {"grey", ie24RGB, [](TImageProc& p) { p.ConvertToGray(); }},
      {"brightness", ie24RGB, [](TImageProc& p) { p.AdjustBrightnessContrastSaturation(20, -30, 40); }},
      {"contrast2", ie24RGB, [](TImageProc& p) { p.Contrast2(0.35); }},
      {"contrast3", ie24RGB, [](TImageProc& p) { p.Contrast3(5, 30, true, false, true); }},
      {"saturation", ie24RGB, [](TImageProc& p) { p.AdjustSaturation(-60); }},
      {"tint", ie24RGB, [](TImageProc& p) { p.AdjustTint(70); }},
      {"temperature", ie24RGB, [](TImageProc& p) { p.AdjustTemperature(3500); }},
      {"colorize", ie24RGB, [](TImageProc& p) { p.Colorize(200, 80, 1.2); }},
      {"red eyes", ie24RGB, [](TImageProc& p) { p.RemoveRedEyes(); }},
      {"auto white", ie24RGB, [](TImageProc& p) { p.WhiteBalance_AutoWhite(); }},
      {"fill", ie24RGB, [](TImageProc& p) { p.Fill(TColorBGR{1, 2, 3}); }},
      {"minimum 24", ie24RGB, [](TImageProc& p) { p.Minimum(2); }},
      {"closing 24", ie24RGB, [](TImageProc& p) { p.Closing(1); }},
      {"minimum 1g", ie1g, [](TImageProc& p) { p.Minimum(1); }},
      {"sobel", ie24RGB, [](TImageProc& p) { p.EdgeDetect_Sobel(); }},
  };
  // The preset index is captured by value, so each case keeps its own.
  for (int i = 0; i < static_cast<int>(FilterPresets().size()); ++i)
    cases.push_back({"filter preset", ie24RGB, [i](TImageProc& p) { p.ApplyPresetFilter(i); }});
  const TIEPixelKind kinds[] = {ie1g, ie8g, ieGray16, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab};
  for (TIEPixelKind from : kinds)
    for (TIEPixelKind to : kinds)
      if (from != to)
        cases.push_back({"conversion", from, [to](TImageProc& p) { p.Image()->SetPixelFormat(to); }});
  return cases;
}

}  // namespace

// The single-band run is the reference; 2, 3 and 8 bands must match it in kind, bytes and
// progress, with and without a selection.
TEST(Bands, EveryBandCountGivesTheSameBytesAndProgress) {
  for (const Case& c : Cases())
    for (bool selection : {false, true}) {
      const Result one = RunWith(c.kind, selection, c.op, 1);
      for (int bands : {2, 3, 8}) {
        const Result many = RunWith(c.kind, selection, c.op, bands);
        EXPECT_EQ(many.kind, one.kind) << c.name << " " << PixelKindName(c.kind) << " bands " << bands;
        // EXPECT_TRUE on == keeps the long byte strings out of the failure message; only the names
        // are printed.
        EXPECT_TRUE(many.bytes == one.bytes) << c.name << " " << PixelKindName(c.kind) << " selection " << selection
                                             << " bands " << bands;
        EXPECT_EQ(many.progress, one.progress) << c.name << " " << PixelKindName(c.kind) << " bands " << bands;
      }
    }
}
