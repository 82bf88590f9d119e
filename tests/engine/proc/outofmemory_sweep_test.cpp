// Every operation of the processing component with memory running out at each of its requests
// in turn, on every pixel kind, with and without a selection and an undo copy: it either
// succeeds, or it says it failed and leaves the picture and the history exactly as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "core/globalsettings.h"
#include "../storagelimit.h"
#include "core/pixelstorage.h"
#include "filter/filters.h"
#include "geometry/clipboard.h"
#include "proc/imageproc.h"

namespace {

struct TTakeAll : IIEClipboard {
  bool Place(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>*) override { return true; }
};

// Distinct values in every byte; floats stay in 0..1 so that no kind holds a NaN.
void Fill(TIEBitmap& b, int seed) {
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.RowAddress(y);
    std::memset(row, 0, static_cast<std::size_t>(b.RowLength()));
    for (int x = 0; x < b.Width(); ++x) {
      if (b.PixelFormat() == ie32f) {
        b.SetFloatPixel(x, y, static_cast<float>((seed + 3 * x + 5 * y) % 11) / 10.0f);
      } else if (b.PixelFormat() == ie1g) {
        b.SetBitPixel(x, y, (x * 3 + y + seed) % 3 != 0);
      } else {
        const int n = b.BitsPerPixel() / 8;
        for (int i = 0; i < n; ++i) row[x * n + i] = static_cast<std::uint8_t>(seed + 37 * x + 71 * y + 13 * i);
      }
    }
  }
  if (b.PixelFormat() == ie8p)
    for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, TColorBGR{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
}

// Everything of a picture that an operation could change.
struct TState {
  int w = 0, h = 0;
  TIEPixelKind kind = ieNoFormat;
  std::string pixels, alpha, palette;
  bool full = false, alphaFull = false, hasAlpha = false;
  int bwMode = 0;
  double greyLow = 0, greyHigh = 0;
  explicit TState(const TIEBitmap& b)
      : w(b.Width()), h(b.Height()), kind(b.PixelFormat()), full(b.Full()), hasAlpha(b.HasAlpha()), bwMode(b.BWConversionMode()),
        greyLow(b.GreyRangeLow()), greyHigh(b.GreyRangeHigh()) {
    for (int y = 0; y < h; ++y) pixels.append(reinterpret_cast<const char*>(b.RowAddress(y)), static_cast<std::size_t>(b.RowLength()));
    if (const TIEBitmap* a = b.AlphaChannelIfAny()) {
      alphaFull = a->Full();
      for (int y = 0; y < a->Height(); ++y) alpha.append(reinterpret_cast<const char*>(a->RowAddress(y)), static_cast<std::size_t>(a->Width()));
    }
    if (b.PaletteData()) palette.assign(reinterpret_cast<const char*>(b.PaletteData()), 256 * sizeof(TColorBGR));
  }
  bool operator==(const TState&) const = default;
};

// The pictures each case runs on: with an alpha channel and without (operations that create
// one must drop it again), and a single pixel, which takes no undo copy.
struct TShape {
  int w, h;
  bool alpha;
  const char* name;
};
const TShape kShapes[] = {{5, 4, true, "5x4 with alpha"}, {5, 4, false, "5x4"}, {1, 1, true, "1x1"}};

// A view over a patterned picture with its own settings, one undo and one redo entry already
// kept (where the picture is large enough for them), and a selection when asked.
struct TScene {
  TFakeView view;
  TImageProc proc;
  int finished = 0, saves = 0;
  TScene(const TShape& shape, TIEPixelKind kind, bool select, bool autoUndo) {
    view.picture.Allocate(shape.w, shape.h, kind);
    Fill(view.picture, 3);
    if (shape.alpha) {
      TIEBitmap* a = view.picture.AlphaBitmap();
      for (int x = 0; x < shape.w; ++x) a->SetBytePixel(x, shape.h / 2, static_cast<std::uint8_t>(40 * x + 30));
    }
    view.picture.SetBWConversionMode(0);
    view.picture.SetGreyRange(10, 200);
    view.background = clRed;
    proc.SetAttachedImageView(&view);
    proc.RunFrame({}, "older", [](TIEBitmap& b, int, int, int, int, const TIEProgressRec&) { Fill(b, 99); });
    proc.Undo(true);
    if (select) view.SelectRect(shape.w / 4, shape.h / 4, shape.w / 2 + 1, shape.h / 2);
    proc.AutoUndo = autoUndo;
    proc.OnFinishWork = [this](TImageProc*) { ++finished; };
    proc.OnSaveUndo = [this](TImageProc*, TIEUndoSource) { ++saves; };
  }
};

struct TOp {
  const char* name;
  std::function<bool(TImageProc&)> run;
  // The kinds the operation accepts, and one it converts from where it does not take all.
  std::vector<TIEPixelKind> kinds;
  bool needsSelection = false;
  // Finish events on success: the cut fires none, Resample one of its own and one of
  // ResampleIntoBitmap; the automatic deinterlace one more when it takes a step of its own.
  int finishes = 1;
};

constexpr int kStepsOfTheirOwn = -1;  // the count depends on the picture

const std::vector<TIEPixelKind> kAny = {ie1g, ie8p, ie8g, ieGray16, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab};
const std::vector<TIEPixelKind> kRGB = {ie24RGB, ie8p};

// A clipboard that takes everything, and undo copies in temporary files in memory: there
// the sweep takes a second, not minutes of disk allocation. Both put back at the end.
struct TSweepSettings {
  TTakeAll clipboard;
  const char* tempFolder = GlobalSettings().TempFolder;
  TSweepSettings() {
    SetIEClipboard(&clipboard);
    if (access("/dev/shm", W_OK) == 0) GlobalSettings().TempFolder = "/dev/shm";
  }
  ~TSweepSettings() {
    SetIEClipboard(nullptr);
    GlobalSettings().TempFolder = tempFolder;
    SetPixelStorageFailureForTests(-1);
  }
};

std::vector<TOp> Operations() {
  std::vector<TOp> ops = {
      {"ConvertTo24Bit", [](TImageProc& p) { return p.ConvertTo24Bit(); }, {ie1g}},
      {"ConvertTo 2 dither", [](TImageProc& p) { return p.ConvertTo(2, 0); }, kRGB},
      {"ConvertTo 2 average", [](TImageProc& p) { return p.ConvertTo(2, 1); }, kRGB},
      {"ConvertTo 16", [](TImageProc& p) { return p.ConvertTo(16, 0); }, kRGB},
      {"ConvertToPalette 8", [](TImageProc& p) { std::vector<TColorBGR> pal; return p.ConvertToPalette(8, pal, 0); }, kRGB},
      {"ConvertToGray", [](TImageProc& p) { return p.ConvertToGray(); }, kRGB},
      {"Negative", [](TImageProc& p) { return p.Negative(); }, kAny},
      {"GammaCorrect", [](TImageProc& p) { return p.GammaCorrect(1.7); }, {ie24RGB, ieRGB48, ie8g}},
      {"RemoveRedEyes", [](TImageProc& p) { return p.RemoveRedEyes(); }, kRGB},
      {"WhiteBalance_AutoWhite", [](TImageProc& p) { return p.WhiteBalance_AutoWhite(); }, kRGB},
      {"Colorize", [](TImageProc& p) { return p.Colorize(40, 50, 1.2); }, {ie24RGB, ie8p, ie8g}},
      {"AdjustBrightnessContrastSaturation", [](TImageProc& p) { return p.AdjustBrightnessContrastSaturation(10, 20, 30); }, kRGB},
      {"Contrast2", [](TImageProc& p) { return p.Contrast2(0.4); }, kRGB},
      {"Contrast3", [](TImageProc& p) { return p.Contrast3(50, 128, true, true, true); }, kRGB},
      {"AdjustSaturation", [](TImageProc& p) { return p.AdjustSaturation(30); }, kRGB},
      {"AdjustTint", [](TImageProc& p) { return p.AdjustTint(20); }, kRGB},
      {"AdjustTemperature", [](TImageProc& p) { return p.AdjustTemperature(4000); }, kRGB},
      {"Fill", [](TImageProc& p) { return p.Fill(TColorBGR{1, 2, 3}); }, kAny},
      {"ApplyPresetFilter", [](TImageProc& p) { return p.ApplyPresetFilter(0); }, kRGB},
      {"Minimum", [](TImageProc& p) { return p.Minimum(1); }, {ie1g, ie24RGB, ie8p}},
      {"Closing", [](TImageProc& p) { return p.Closing(1); }, {ie1g, ie24RGB, ie8p}},
      {"EdgeDetect_Sobel", [](TImageProc& p) { return p.EdgeDetect_Sobel(); }, kAny},
      {"Deinterlace 0", [](TImageProc& p) { return p.Deinterlace(0); }, kRGB},
      {"Deinterlace 1", [](TImageProc& p) { return p.Deinterlace(1); }, kRGB, false, kStepsOfTheirOwn},
      {"EdgeDetect", [](TImageProc& p) { return p.EdgeDetect(7, 0, 0.9, 0.9, true); }, kRGB},
      {"Blur", [](TImageProc& p) { return p.Blur(1.5); }, {ie8g, ie24RGB, ie8p}},
      {"MotionBlur", [](TImageProc& p) { return p.MotionBlur(30, 3, 2); }, {ie8g, ie24RGB, ie8p}},
      {"Sharpen", [](TImageProc& p) { return p.Sharpen(10, 3); }, kRGB},
      {"UnsharpMask", [](TImageProc& p) { return p.UnsharpMask(1, 1, 0); }, kRGB},
      {"AutoSharp", [](TImageProc& p) { return p.AutoSharp(10, 0.5); }, kRGB},
      {"WallisFilter", [](TImageProc& p) { return p.WallisFilter(20, 20, 50, 50, 4, 40, 50, false); }, kRGB},
      {"Flip 0", [](TImageProc& p) { return p.Flip(0); }, kAny},
      {"Flip 1", [](TImageProc& p) { return p.Flip(1); }, kAny},
      {"Crop", [](TImageProc& p) { return p.Crop(1, 1, 3, 2); }, kAny},
      {"ImageResize", [](TImageProc& p) { return p.ImageResize(8, 6, 1, 1, 100); }, kAny},
      {"Rotate 90", [](TImageProc& p) { return p.Rotate(1, clRed, 90); }, kAny},
      {"BumpMapping", [](TImageProc& p) { return p.BumpMapping(2, 2, 4, 4, 50, TColorBGR{255, 255, 255}); }, kRGB},
      {"Lens", [](TImageProc& p) { return p.Lens(2, 2, 4, 4, 1.5); }, kRGB},
      {"Wave", [](TImageProc& p) { return p.Wave(2, 3, 10, false); }, kRGB},
      {"Wave reflective", [](TImageProc& p) { return p.Wave(2, 3, 10, true); }, kRGB},
      {"PaintMark", [](TImageProc& p) { return p.PaintMark(2, TColorBGR{9, 8, 7}); }, kRGB},
      {"Reflection", [](TImageProc& p) { return p.Reflection(0, 255, 50); }, kRGB},
      {"AddSoftShadow grown", [](TImageProc& p) { return p.AddSoftShadow(1, 1, 1.0, true, clBlue, 50); }, kAny},
      {"AddSoftShadow", [](TImageProc& p) { return p.AddSoftShadow(1, 1, 1.0, false, clBlue, 50); }, kAny},
      {"AddInnerShadow", [](TImageProc& p) { return p.AddInnerShadow(1, 1, 1.0, clBlue); }, kAny},
      {"MakeTile", [](TImageProc& p) { return p.MakeTile(2, 2); }, kAny},
      {"Clear", [](TImageProc& p) { return p.Clear(); }, kAny},
      {"ClearSel", [](TImageProc& p) { return p.ClearSel(); }, kAny},
      {"SelCutToClip", [](TImageProc& p) { return p.SelCutToClip(true); }, kAny, true, 0},
  };
  for (int q = 0; q <= 3; ++q)
    ops.push_back({"Rotate 30", [q](TImageProc& p) { return p.Rotate(static_cast<std::uint8_t>(q), clRed, 30); }, kAny});
  // The size rule may give the picture's own size: then the dispatcher copies it.
  ops.push_back({"Resample to its own size", [](TImageProc& p) { return p.Resample(0, 4, rfLanczos3); }, kAny, false, 2});
  // Every filter larger and smaller (box averages and kernels) on every kind.
  for (int f = rfNone; f <= rfProjectWB; ++f)
    for (auto [w, h] : {std::pair{3, 2}, std::pair{9, 7}})
      ops.push_back({"Resample", [f, w, h](TImageProc& p) { return p.Resample(w, h, static_cast<TResampleFilter>(f)); }, kAny, false, 2});
  return ops;
}

}  // namespace

// The model: databases that fail their Nth allocation for every N. Each case counts its
// requests for memory when nothing fails, then runs once for every N with the Nth and all
// later requests failing.
TEST(OutOfMemorySweep, EveryOperationFailsWholeOrSucceeds) {
  TSweepSettings settings;
  int operations = 0, cases = 0, runs = 0;
  for (const TOp& op : Operations()) {
    ++operations;
    for (const TShape& shape : kShapes)
      for (TIEPixelKind kind : op.kinds)
        for (bool select : {false, true})
          for (bool autoUndo : {false, true}) {
            if (op.needsSelection && !select) continue;
            if (shape.w * shape.h < 4 && autoUndo) continue;  // no undo copy of a single pixel: as without
            const std::string where = std::string(op.name) + " on " + shape.name + " kind " + std::to_string(kind) +
                                      (select ? " selected" : "") + (autoUndo ? " with undo" : "");
            int requests = 0;
            {
              TScene scene(shape, kind, select, autoUndo);
              const TState before(scene.view.picture);
              SetPixelStorageFailureForTests(-1);
              const bool ran = op.run(scene.proc);
              requests = PixelStorageRequestsForTests();
              if (!ran && shape.w == 1) {
                // Some operations have nothing to do on one pixel; then they do nothing at all.
                EXPECT_TRUE(TState(scene.view.picture) == before) << where;
                EXPECT_EQ(scene.finished, 0) << where;
                continue;
              }
              ASSERT_TRUE(ran) << where << ": fails with all the memory it wants";
              if (op.finishes != kStepsOfTheirOwn) {
                EXPECT_EQ(scene.finished, op.finishes) << where;
              } else {
                EXPECT_GE(scene.finished, 1) << where;
              }
              // The picture keeps its settings; a grey window goes only with a conversion
              // that has applied it.
              const TIEBitmap& after = scene.view.picture;
              EXPECT_EQ(after.BWConversionMode(), 0) << where;
              const bool windowApplied = after.PixelFormat() != kind && after.GreyRangeLow() == 0 && after.GreyRangeHigh() == 0;
              if (!windowApplied) {
                EXPECT_EQ(after.GreyRangeLow(), 10) << where;
                EXPECT_EQ(after.GreyRangeHigh(), 200) << where;
              }
            }
            ++cases;
            for (int n = 0; n < requests; ++n) {
              TScene scene(shape, kind, select, autoUndo);
              const TState before(scene.view.picture);
              const int undoCount = scene.proc.UndoCount(), redoCount = scene.proc.RedoCount();
              const TIEUndoEntry* undo = scene.proc.UndoEntryAt(0);
              const TIEUndoEntry* redo = scene.proc.RedoEntryAt(0);
              const int refreshes = scene.view.refreshes;
              bool ran;
              {
                StorageRunsOutAfter limit(n);
                ran = op.run(scene.proc);
              }
              ++runs;
              // One line for the first request that goes wrong in a case, saying all that is wrong.
              std::string wrong;
              if (ran) wrong += " reports success;";
              if (!(TState(scene.view.picture) == before)) wrong += " picture changed;";
              if (scene.proc.UndoCount() != undoCount || scene.proc.UndoEntryAt(0) != undo ||
                  (undo && scene.proc.UndoCaptionAt(0) != "older"))
                wrong += " undo list changed;";
              if (scene.proc.RedoCount() != redoCount || scene.proc.RedoEntryAt(0) != redo) wrong += " redo list changed;";
              if (scene.finished != 0) wrong += " finish event;";
              if (scene.saves != 0) wrong += " undo event;";
              if (scene.view.refreshes != refreshes) wrong += " repainted;";
              if (!wrong.empty()) {
                ADD_FAILURE() << where << ", request " << n << " of " << requests << " refused:" << wrong;
                break;
              }
            }
          }
  }
  std::printf("out-of-memory sweep: %d operations, %d cases, %d failing runs\n", operations, cases, runs);
}
