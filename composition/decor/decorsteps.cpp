#include "decor/decorsteps.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "resample/resample.h"

const TDecorFamily kDecorFamilies[kDecorFamilyCount] = {
    {15, "Frames", "LoadFramesThumbsAction1", "frames_t.dll", 30, "AddFrameToPic", "frames.dll", "FRAME",
     TDecorKind::Window, 150, false},
    {16, "PageCurl", "LoadPageCurlThumbsAction1", "pagecurl.dll", 16, "AddPageCurlToPic", "pagecurl.dll", "PAGECURL",
     TDecorKind::PageCurl, 150, false},
    {17, "Artistic", "LoadArtisticThumbsAction1", "artistic_t.dll", 5, "AddArtisticToPage1", "artisticf.dll",
     "ARTISTIC", TDecorKind::RedAlpha, 150, false},
    {18, "Objects", "LoadObjectsThumbsAction1", "objects_t.dll", 8, "AddObjectsToPage1", "objects.dll", "OBJECTS",
     TDecorKind::RedAlpha, 150, false},
    {19, "Texture", "LoadTextureThumbsAction1", "texture_t.dll", 9, "AddTextureToPage1", "texture.dll", "TEXTURE",
     TDecorKind::RedAlpha, 300, true},
    {20, "Toned", "LoadTonedThumbsAction1", "toned.dll", 8, "AddTonedToPage1", "toned.dll", "TONED",
     TDecorKind::RedAlpha, 150, false},
    {21, "Film", "LoadFilmThumbsAction1", "film.dll", 9, "AddFilmToPic", "film.dll", "FILM", TDecorKind::Window, 150,
     false},
    {22, "LightEffects", "LoadLightEffectsThumbsAction1", "lights_t.dll", 8, "AddLightEffectsToPic", "lights.dll",
     "LIGHTS", TDecorKind::RedAlpha, 150, false},
    {23, "MiscEffects", "LoadMiscEffectsThumbsAction1", "misc_t.dll", 10, "AddMiscEffectsToPic", "misc.dll", "MISC",
     TDecorKind::RedAlpha, 150, false},
    {99, "Addon", "LoadAddon1Thumbs", nullptr, 0, "AddAddon1ToPic", nullptr, "ADDON", TDecorKind::Window, 150, false},
};

const TDecorFamily* DecorFamily(int id) {
  for (const TDecorFamily& f : kDecorFamilies)
    if (f.id == id) return &f;
  return nullptr;
}

// ---- scans ----

namespace {
// The alpha rows of a decoration, or nullptr when it has none (then nothing is transparent).
const TIEBitmap* AlphaOf(const TIEBitmap& decor) {
  const TIEBitmap* a = decor.AlphaChannelIfAny();
  if (!a || a->IsEmpty() || a->Width() != decor.Width() || a->Height() != decor.Height()) return nullptr;
  return a;
}
}  // namespace

// The two side scans walk the rows rather than the columns, each row only as far as the best
// column found so far: the same column as a column-by-column search, read along the memory.
std::int32_t CheckLeftTransp(const TIEBitmap& decor) {
  const TIEBitmap* a = AlphaOf(decor);
  if (!a) return 0;
  const int w = a->Width(), h = a->Height();
  int best = w;  // the first transparent column at 1 or beyond, w while none
  for (int y = 1; y < h && best > 1; ++y) {
    const std::uint8_t* row = a->RowAddress(y);
    for (int x = 1; x < best; ++x)
      if (row[x] == 0) {
        best = x;
        break;
      }
  }
  return best < w ? best : 0;
}

std::int32_t CheckRightTransp(const TIEBitmap& decor) {
  const TIEBitmap* a = AlphaOf(decor);
  if (!a) return 0;
  const int w = a->Width(), h = a->Height();
  int best = 0;  // the last transparent column at 1 or beyond, 0 while none
  for (int y = 1; y < h && best < w - 1; ++y) {
    const std::uint8_t* row = a->RowAddress(y);
    for (int x = w - 1; x > best; --x)
      if (row[x] == 0) {
        best = x;
        break;
      }
  }
  return best > 0 ? w - best : 0;
}

std::int32_t CheckTopTransp(const TIEBitmap& decor) {
  const TIEBitmap* a = AlphaOf(decor);
  if (!a) return 0;
  const int w = a->Width(), h = a->Height();
  for (int y = 1; y < h; ++y) {
    const std::uint8_t* row = a->RowAddress(y);
    for (int x = 1; x < w; ++x)
      if (row[x] == 0) return y;
  }
  return 0;
}

std::int32_t CheckBottomTransp(const TIEBitmap& decor) {
  const TIEBitmap* a = AlphaOf(decor);
  if (!a) return 0;
  const int w = a->Width(), h = a->Height();
  for (int y = h - 1; y >= 1; --y) {
    const std::uint8_t* row = a->RowAddress(y);
    for (int x = 1; x < w; ++x)
      if (row[x] == 0) return h - y;
  }
  return 0;
}

TTranspMargins ScanTranspMargins(const TIEBitmap& decor) {
  return {CheckLeftTransp(decor), CheckRightTransp(decor), CheckTopTransp(decor), CheckBottomTransp(decor)};
}

// ---- the fit ----

int FitMargin(int m, bool forPicture) {
  if (!forPicture) return m;
  // 2.8 is not exact in binary: in double 175 / 2.8 comes out at 62.5 and rounds to 62 as a
  // half, while the long double quotient lies just above 62.5 and gives 63.
  const long double q = static_cast<long double>(m) / 2.8L;
  return m + static_cast<int>(std::nearbyintl(q));
}

TWindowFit PlanWindowFit(const TTranspMargins& margins, int width, int height, bool forPicture) {
  // The right one when they are equal: the same value either way.
  const int m = std::min(margins.Left, margins.Right);
  const int n = std::min(margins.Top, margins.Bottom);
  const int h = FitMargin(m, forPicture), v = FitMargin(n, forPicture);
  TWindowFit fit;
  fit.byWidth = h <= v;
  fit.side = std::max(1, fit.byWidth ? width - h : height - v);
  return fit;
}

namespace {
// The fitted picture resampled straight into the middle of its white canvas, where the
// resampler can write into an area: the bytes of resampling and then growing the canvas,
// without the smaller picture beside the canvas.
enum class TCanvasRoad { Elsewhere, Done, OutOfMemory };
TCanvasRoad FittedOnCanvas(TImageProc& proc, int newWidth, int newHeight, TResampleFilter filter, TIEBitmap& out) {
  const TIEBitmap* picture = proc.Image();
  const int W = picture->Width(), H = picture->Height();
  if (picture->PixelFormat() != ie24RGB || picture->AlphaChannelIfAny() || !IsKernelFilter(filter))
    return TCanvasRoad::Elsewhere;
  if (!proc.CheckImageFormat({})) return TCanvasRoad::Elsewhere;
  ProportionalResampleSize(newWidth, newHeight, W, H, false);
  if (newWidth < 1 || newHeight < 1 || newWidth > W || newHeight > H || (newWidth == W && newHeight == H))
    return TCanvasRoad::Elsewhere;
  // Centred as ResizeCanvas centres: the spare columns and rows halved, rounding down.
  const int x = (W - newWidth) / 2, y = (H - newHeight) / 2;
  try {
    if (!out.Allocate(W, H, ie24RGB)) throw std::bad_alloc();
    const double white = static_cast<double>(0xFFFFFF);
    if (y > 0) out.FillArea(0, 0, W - 1, y - 1, white);
    if (y + newHeight < H) out.FillArea(0, y + newHeight, W - 1, H - 1, white);
    if (x > 0) out.FillArea(0, y, x - 1, y + newHeight - 1, white);
    if (x + newWidth < W) out.FillArea(x + newWidth, y, W - 1, y + newHeight - 1, white);
    if (!ResampleIntoArea(*picture, out, x, y, newWidth, newHeight, filter, proc.Progress())) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    out.FreeStorage();
    return TCanvasRoad::OutOfMemory;
  }
  out.SetFull(false);
  proc.DoFinishWork();
  return TCanvasRoad::Done;
}
}  // namespace

bool FittedPicture(TImageProc& proc, const TTranspMargins& margins, bool forPicture, TResampleFilter filter,
                   TIEBitmap& out) {
  const TIEBitmap* picture = proc.Image();
  if (!picture || picture->IsEmpty()) return false;
  const int W = picture->Width(), H = picture->Height();
  const TWindowFit fit = PlanWindowFit(margins, W, H, forPicture);
  const int newWidth = fit.byWidth ? fit.side : -1, newHeight = fit.byWidth ? -1 : fit.side;
  const TCanvasRoad road = FittedOnCanvas(proc, newWidth, newHeight, filter, out);
  if (road != TCanvasRoad::Elsewhere) return road == TCanvasRoad::Done;
  if (!proc.ResampleIntoBitmap(out, newWidth, newHeight, filter)) return false;
  if (!out.ResizeCanvas(W, H, static_cast<double>(0xFFFFFF), 255, 1, 1)) {
    out.FreeStorage();
    return false;
  }
  return true;
}

bool FitIntoWindow(TImageProc& proc, const TTranspMargins& margins, bool forPicture, TResampleFilter filter) {
  TIEBitmap fitted;
  if (!FittedPicture(proc, margins, forPicture, filter, fitted)) return false;
  fitted.MoveTo(*proc.Image());
  proc.UpdateAttached();
  return true;
}

// ---- red alpha ----

void RedAlphaPass(TIEBitmap& layer) {
  if (layer.IsEmpty()) return;
  TIEBitmap* alpha = layer.AlphaBitmap();
  if (!alpha || alpha->IsEmpty()) throw std::bad_alloc();
  const int w = layer.Width(), h = layer.Height();
  bool opaque = true;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = alpha->RowAddress(y);
    if (layer.PixelFormat() == ie24RGB) {
      const std::uint8_t* in = layer.RowAddress(y);
      for (int x = 0; x < w; ++x) out[x] = in[3 * x + 2];
    } else {
      for (int x = 0; x < w; ++x) out[x] = layer.PixelColor(x, y).r;
    }
    for (int x = 0; x < w && opaque; ++x) opaque = out[x] == 255;
  }
  alpha->SetFull(opaque);
  if (!opaque) layer.SetFull(false);
}

// ---- page curl ----

TPageCurlCell PageCurlCell(int index) {
  TPageCurlCell c;
  if (index < 1 || index > 16) return c;
  c.image = index < 9 ? 1 : 2;
  c.turned = index >= 5 && index <= 12;
  const bool h = index == 2 || index == 6 || index == 10 || index == 13;
  const bool v = index == 4 || index == 8 || index == 12 || index == 15;
  const bool both = index == 3 || index == 7 || index == 11 || index == 16;
  c.mirrorH = h || both;
  c.mirrorV = v || both;
  return c;
}

TPageCurlBuildStep PageCurlBuildStep(int index) {
  TPageCurlBuildStep s;
  if (index < 1 || index > 16) return s;
  if (index == 1 || index == 5) s.read = 1;
  if (index == 9 || index == 13) s.read = 2;
  s.turn = index == 5 || index == 9;
  switch (index) {
    case 2: case 4: case 6: case 8: case 10: case 12: case 13: case 14: case 16: s.flip = 0; break;
    case 3: case 7: case 11: case 15: s.flip = 1; break;
    default: break;
  }
  return s;
}

bool TurnAndMirror(TIEBitmap& image, bool turn, bool mirrorH, bool mirrorV) {
  if (image.IsEmpty()) return false;
  std::unique_ptr<TImageProc> proc = TImageProc::CreateForBitmap(&image);
  if (turn && !proc->RotateAntialias(true, 3, 90.0, TImageProc::kUseBackground)) return false;
  if (mirrorH) proc->Flip(0);
  if (mirrorV) proc->Flip(1);
  return true;
}

// ---- strips ----

void ReduceForPreview(TImageProc& proc, int side, TResampleFilter filter) {
  TIEBitmap* b = proc.Image();
  if (!b || b->IsEmpty()) return;
  if (b->Height() > side) proc.Resample(side, -1, filter);
  b = proc.Image();
  if (b->Width() > side) proc.Resample(-1, side, filter);
}

TIERect TextureCellRect(int width, int height, int thumbWidth, int thumbHeight) {
  return TIERect::Sized(std::max(thumbWidth, 0), std::max(thumbHeight, 0)).Intersected(TIERect::Sized(width, height));
}

// ---- the road ----

bool StretchDecor(TIEBitmap& decor, int width, int height, TResampleFilter filter) {
  if (decor.IsEmpty() || width < 1 || height < 1) return false;
  if (decor.Width() == width && decor.Height() == height) return true;
  std::unique_ptr<TImageProc> proc = TImageProc::CreateForBitmap(&decor);
  proc->Resample(width, height, filter);
  return decor.Width() == width && decor.Height() == height;
}

namespace {
// The road's steps after the undo copy and the fit; false when memory ran out, with the layers
// still there for the caller to drop. With before given, the picture as it was before the
// merge is moved there instead of being freed; without it, the merge may draw over the
// picture's own pixels (the caller holds the picture from before the fit). With taken (decor
// itself), the layer takes decor's pixels rather than a copy of them.
bool LayAndMerge(TIELayerView& view, const TIEBitmap& decor, TIEBitmap* taken, TDecorKind kind, bool flatten,
                 TIEBitmap* before) {
  const int w = decor.Width(), h = decor.Height();
  if (taken) {
    auto own = std::make_unique<TIEBitmap>();
    taken->MoveTo(*own);
    view.AddLayer(std::move(own));
  } else {
    view.AddLayer(decor);
  }
  TIEBitmap* layer = view.PictureBitmap();
  if (view.LayerCount() < 2 || !layer || layer->Width() != w || layer->Height() != h)
    return false;
  try {
    if (kind != TDecorKind::Window) RedAlphaPass(*layer);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!(before ? view.MergeAllLayers(before) : view.MergeAllLayersOverPicture())) return false;
  if (flatten) view.FlattenAlpha(true);
  return true;
}

bool FitLayAndMergeSteps(TIELayerView& view, TImageProc& proc, const TIEBitmap& decor, TIEBitmap* taken, TDecorKind kind,
                         bool fit, bool forPicture, TResampleFilter filter, bool flatten, TIEBitmap* original) {
  TIEBitmap* picture = proc.Image();
  TIEBitmap held;  // the picture before the fit, until the merge has its result
  if (fit) {
    TIEBitmap fitted;
    if (!FittedPicture(proc, ScanTranspMargins(decor), forPicture, filter, fitted)) return false;
    picture->MoveTo(held);
    fitted.MoveTo(*picture);
    proc.UpdateAttached();
  }
  // After the fit the merge may draw over the fitted picture: the picture itself is held.
  TIEBitmap merged;  // the picture the merge replaced
  const bool ok = LayAndMerge(view, decor, taken, kind, flatten, fit ? nullptr : original ? original : &merged);
  if (!ok) {
    // A failed merge keeps every layer and leaves the picture alone: only the layers go.
    view.DropUpperLayers();
    if (fit) {
      held.MoveTo(*picture);
      proc.UpdateAttached();
    }
    return false;
  }
  if (original && fit) held.MoveTo(*original);
  return true;
}

// The fit (when asked), the layer and the merge over the picture of proc. False when memory
// ran out: the layers are dropped and the picture is as it was, put back from what is held
// rather than copied. With original given, the picture from before the fit ends there. The
// fit's finish event waits for the end: a road that fails has finished nothing.
bool FitLayAndMerge(TIELayerView& view, TImageProc& proc, const TIEBitmap& decor, TIEBitmap* taken, TDecorKind kind,
                    bool fit, bool forPicture, TResampleFilter filter, bool flatten, TIEBitmap* original) {
  auto finished = std::exchange(proc.OnFinishWork, nullptr);
  const bool ok = FitLayAndMergeSteps(view, proc, decor, taken, kind, fit, forPicture, filter, flatten, original);
  proc.OnFinishWork = std::move(finished);
  if (ok && fit && proc.OnFinishWork) proc.OnFinishWork(&proc);
  return ok;
}

bool LayDecorationSteps(TIELayerView& view, TImageProc& proc, const TIEBitmap& decor, TIEBitmap* taken, TDecorKind kind,
                        bool autofit, TResampleFilter filter) {
  TIEBitmap* picture = proc.Image();
  if (!picture || picture->IsEmpty() || decor.IsEmpty()) return false;
  if (decor.Width() != picture->Width() || decor.Height() != picture->Height()) return false;
  proc.AutoUndo = false;
  const bool saved = proc.SaveUndo(ieuImage);
  if (!saved && proc.UndoLimit() > 0) {
    proc.AutoUndo = true;
    return false;  // no copy to come back to: nothing is laid
  }
  const bool fit = kind == TDecorKind::Window && autofit;
  const bool ok = FitLayAndMerge(view, proc, decor, taken, kind, fit, true, filter, true, nullptr);
  if (!ok && saved) proc.DropNewestUndo();
  proc.AutoUndo = true;
  return ok;
}

}  // namespace

bool LayDecoration(TIELayerView& view, TImageProc& proc, const TIEBitmap& decor, TDecorKind kind, bool autofit,
                   TResampleFilter filter) {
  return LayDecorationSteps(view, proc, decor, nullptr, kind, autofit, filter);
}

bool LayDecoration(TIELayerView& view, TImageProc& proc, TIEBitmap&& decor, TDecorKind kind, bool autofit,
                   TResampleFilter filter) {
  const bool laid = LayDecorationSteps(view, proc, decor, &decor, kind, autofit, filter);
  decor.FreeStorage();
  return laid;
}

bool ComposePreviewCell(TIELayerView& view, TImageProc& proc, TIEBitmap& decor, TDecorKind kind, bool autofit,
                        TResampleFilter filter, TIEBitmap& out) {
  TIEBitmap* picture = proc.Image();
  if (!picture || picture->IsEmpty()) return false;
  if (!StretchDecor(decor, picture->Width(), picture->Height(), filter)) return false;
  // The undo copy stays as the reduced copy's entry; the picture itself comes back from what
  // the road holds, so that taking the cell back needs no memory.
  if (!proc.SaveUndo(ieuImage)) return false;
  const bool fit = kind == TDecorKind::Window && autofit;
  TIEBitmap original;
  if (!FitLayAndMerge(view, proc, decor, nullptr, kind, fit, false, filter, kind != TDecorKind::Window, &original)) {
    proc.DropNewestUndo();
    return false;
  }
  // The cell is the merged picture itself, as a copy of it would be held.
  const double low = out.GreyRangeLow(), high = out.GreyRangeHigh();
  picture->MoveTo(out);
  out.SetGreyRange(low, high);
  out.SetFull(false);
  if (TIEBitmap* a = out.AlphaChannelIfAny()) a->SetFull(false);
  original.MoveTo(*picture);
  picture->SetFull(false);
  if (TIEBitmap* a = picture->AlphaChannelIfAny()) a->SetFull(false);
  proc.UpdateAttached();
  return true;
}
