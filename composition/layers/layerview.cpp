/*
 * Keeps a stack of layers over a picture, maps picture columns and rows to view coordinates,
 * paints the layers into a destination bitmap, flattens them into layer 0, and saves or loads
 * per-layer undo records. picture_ points at the current layer's bitmap; SyncBaseLayer hands it
 * back to that layer and caches layer 0's size, and DrawLayers calls it first. DrawLayersTo paints
 * into an off-screen canvas by swapping in a plain mapping, restoring the view's mapping, base
 * size and tables on exit. A mask layer temporarily replaces a layer's alpha, which waits in
 * setAside_ until the layer has been drawn.
 */
#include "layers/layerview.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>

#include "layers/layergeometry.h"
#include "layers/layerstream.h"
#include "merge/alphamerge.h"

namespace {

// The first view column that shows picture column x: the smallest c with floor(c / zoom) >= x.
std::int64_t FirstViewColumn(std::int64_t x, double zoom) {
  // Zoom 1 skips the floating-point path, so the result is exact.
  if (zoom == 1.0) return x;
  // x = 3 at zoom 2.5 gives ceil(7.5) = 8: floor(8 / 2.5) = 3, while floor(7 / 2.5) = 2. The clamp
  // keeps the conversion to int64 defined.
  const long double v = std::ceil(static_cast<long double>(x) * zoom);
  return static_cast<std::int64_t>(std::clamp<long double>(v, -4e18L, 4e18L));
}

// Clamps to half the int range, so callers can add or subtract another int, such as one more
// column, without overflow.
int Held(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }

}  // namespace

// ---- display mapping ----

int TIEDisplayMapping::XToView(std::int64_t x) const { return Held(originX - std::int64_t(scrollX) + FirstViewColumn(x, zoomX)); }
int TIEDisplayMapping::YToView(std::int64_t y) const { return Held(originY - std::int64_t(scrollY) + FirstViewColumn(y, zoomY)); }
// Inverse of XToView: floor((v - originX + scrollX) / zoom). At zoom 2.5, view column 8 gives 3
// and 7 gives 2; floor sends column -1 to -1, not 0.
std::int64_t TIEDisplayMapping::XToPicture(int v) const {
  const std::int64_t c = std::int64_t(v) - originX + scrollX;
  return zoomX == 1.0 ? c : static_cast<std::int64_t>(std::floor(static_cast<long double>(c) / zoomX));
}
std::int64_t TIEDisplayMapping::YToPicture(int v) const {
  const std::int64_t c = std::int64_t(v) - originY + scrollY;
  return zoomY == 1.0 ? c : static_cast<std::int64_t>(std::floor(static_cast<long double>(c) / zoomY));
}

// ---- the list ----

TIELayerView::TIELayerView() {
  // The view starts with layer 0 holding an empty bitmap; DropUpperLayers keeps that layer, so at
  // least one layer always exists.
  layers_.push_back(std::make_unique<TIELayer>(this, std::make_unique<TIEBitmap>()));
  picture_ = layers_[0]->Bitmap();
}

TIELayerView::~TIELayerView() = default;

TIEBitmap* TIELayerView::LayerBitmap(int index) {
  if (index < 0 || index >= LayerCount()) return nullptr;
  // The current layer's bitmap is read from picture_, which can differ from the layer's own
  // pointer until SyncBaseLayer hands it back.
  return index == current_ ? picture_ : Layer(index).Bitmap();
}

void TIELayerView::ReplacePicture(std::unique_ptr<TIEBitmap> picture) {
  // A null picture becomes an empty bitmap, so layer 0 always has one; picture_ follows only when
  // layer 0 is current.
  if (!picture) picture = std::make_unique<TIEBitmap>();
  TIELayer& base = Layer(0);
  TIEBitmap* p = picture.get();
  base.SetBitmap(std::move(picture));
  base.CachedCutAlpha.reset();
  if (current_ == 0) picture_ = p;
  SyncBaseLayer();
  NotifyPictureReplaced();
  Refresh();
}

void TIELayerView::SetCurrentLayer(int index) {
  if (index < 0 || index >= LayerCount() || index == current_) return;
  // Before switching, a replaced picture_ goes back to the outgoing layer, keeping that layer's
  // ownership flag.
  if (current_ >= 0 && current_ < LayerCount() && picture_ && Layer(current_).Bitmap() != picture_)
    Layer(current_).SetBitmap(picture_, Layer(current_).OwnsBitmap());
  while (index > 0 && !Layer(index).Selectable) --index;
  // The loop above walks down to the nearest selectable layer and stops at layer 0, which is taken
  // even when it is not selectable: with layers 2 and 3 unselectable, asking for 3 gives 1.
  current_ = index;
  picture_ = Layer(index).Bitmap();
  // The processing component holds the picture bitmap: it must follow before anything else runs.
  NotifyPictureReplaced();
  Refresh();
}

int TIELayerView::AddLayer(const TIEBitmap& bitmap) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->AssignFrom(bitmap);
  // The copy holds the same values, so what is known of them stays known: an opaque alpha
  // channel is drawn as opaque, not through the alpha rows.
  if (!copy->IsEmpty()) copy->SetFull(bitmap.Full());
  if (TIEBitmap* a = copy->AlphaChannelIfAny(); a && bitmap.AlphaChannelIfAny())
    a->SetFull(bitmap.AlphaChannelIfAny()->Full());
  return AddLayer(std::move(copy));
}

// A null bitmap becomes an empty one. The new layer goes on top; the returned index is always the
// new layer's, even when SetCurrentLayer settles on a lower selectable one.
int TIELayerView::AddLayer(std::unique_ptr<TIEBitmap> bitmap) {
  if (!bitmap) bitmap = std::make_unique<TIEBitmap>();
  layers_.push_back(std::make_unique<TIELayer>(this, std::move(bitmap)));
  const int index = LayerCount() - 1;
  SetCurrentLayer(index);
  return index;
}

void TIELayerView::DropUpperLayers() {
  // Layer 0 becomes current, and the component is told, before the other layers are freed:
  // nothing may still point at a freed layer's bitmap.
  if (current_ != 0) {
    current_ = 0;
    picture_ = Layer(0).Bitmap();
    NotifyPictureReplaced();
  }
  while (LayerCount() > 1) layers_.pop_back();
}

// Leaves one locked, frameless layer with default settings, its picture filled with Background and
// its alpha dropped.
void TIELayerView::ClearLayers() {
  DropUpperLayers();
  TIELayer& base = Layer(0);
  base.ResetDefaults();
  base.ShowFrame = false;
  base.Locked = true;
  if (picture_ && !picture_->IsEmpty()) picture_->FillAll(static_cast<double>(Background));
  FlattenAlpha(false);
}

// Hands picture_ back to the current layer if it was replaced, then caches layer 0's size in
// baseW_ and baseH_.
void TIELayerView::SyncBaseLayer() {
  if (current_ >= 0 && current_ < LayerCount() && picture_ && Layer(current_).Bitmap() != picture_)
    Layer(current_).SetBitmap(picture_, Layer(current_).OwnsBitmap());
  const TIEBitmap* b = Layer(0).Bitmap();
  baseW_ = b ? b->Width() : 0;
  baseH_ = b ? b->Height() : 0;
}

void TIELayerView::FlattenAlpha(bool merge) {
  if (picture_) ::FlattenAlpha(*picture_, merge, Background);
  Refresh();
}

// The result starts at the picture's size in Background and grows to the whole canvas in
// DrawLayersTo. before, when given, receives layer 0's old pixels. Any failure returns before a
// layer changes.
bool TIELayerView::MergeAllLayers(TIEBitmap* before) {
  // The result is drawn whole before a layer goes, and then moved in rather than copied: from
  // the first layer freed on nothing can fail.
  const TIEBitmap& base = *Layer(0).Bitmap();
  TIEBitmap result;
  result.SetLocation(base.Location());
  result.SetMemoryThreshold(base.MemoryThreshold());
  if (picture_ && !picture_->IsEmpty()) {
    if (!result.Allocate(picture_->Width(), picture_->Height(), ie24RGB)) return false;
    result.FillAll(static_cast<double>(Background));
  }
  if (!DrawLayersTo(result)) return false;
  if (before) Layer(0).Bitmap()->MoveTo(*before);  // layer 0's, whichever layer is current now
  TakeMerged(result);
  return true;
}

bool TIELayerView::MergeAllLayersOverPicture() {
  // When layer 0 would come out as a plain copy of itself, the other layers are drawn straight
  // over its bitmap; drawOverBase_ makes DrawLayers skip compositing layer 0.
  if (!PictureDrawnAsItIs()) return MergeAllLayers();
  TIEBitmap& base = *Layer(0).Bitmap();
  drawOverBase_ = true;
  const bool ok = DrawLayersTo(base);
  drawOverBase_ = false;
  if (!ok) return false;
  // The merged pixels with the settings a fresh result has, as MergeAllLayers gives them.
  TIEBitmap result;
  result.SetLocation(base.Location());
  result.SetMemoryThreshold(base.MemoryThreshold());
  result.TakePixelsFrom(base);
  TakeMerged(result);
  return true;
}

// ClearLayers runs first and fills the picture with Background; the merged pixels then replace it,
// keeping the picture's grey range.
void TIELayerView::TakeMerged(TIEBitmap& result) {
  ClearLayers();
  result.RemoveAlphaChannel();
  result.SetGreyRange(picture_->GreyRangeLow(), picture_->GreyRangeHigh());  // the picture's own setting
  result.MoveTo(*picture_);
  picture_->SetFull(false);
  Refresh();
}

// Canvas holding every layer not clipped to the background. Layer 0 at 100 x 80 plus a 40 x 40
// layer at (-20, 50) gives W = 100, H = 90, nx = 20, ny = 0, so w = 120, h = 90.
void TIELayerView::CanvasSize(std::int64_t& w, std::int64_t& h, std::int64_t& nx, std::int64_t& ny) const {
  const TIELayer& base = Layer(0);
  std::int64_t W = std::int64_t(base.OffsetX) + base.EffectiveWidth();
  std::int64_t H = std::int64_t(base.OffsetY) + base.EffectiveHeight();
  nx = 0, ny = 0;
  for (const auto& l : layers_) {
    if (l->ClipToBackground) continue;
    W = std::max<std::int64_t>(W, std::int64_t(l->OffsetX) + l->EffectiveWidth());
    H = std::max<std::int64_t>(H, std::int64_t(l->OffsetY) + l->EffectiveHeight());
    if (l->OffsetX < 0) nx = std::max<std::int64_t>(nx, -std::int64_t(l->OffsetX));
    if (l->OffsetY < 0) ny = std::max<std::int64_t>(ny, -std::int64_t(l->OffsetY));
  }
  w = W + nx, h = H + ny;
}

bool TIELayerView::PictureDrawnAsItIs() const {
  // Layer 0 must come out of the painter as a plain copy of its pixels filling the whole
  // canvas, and nothing may be drawn around it or watch it being drawn.
  if (LayerCount() < 2 || OnDrawLayer || LayersOutsideMode != 0 || !picture_) return false;
  const TIELayer& L = Layer(0);
  const TIEBitmap* b = L.Bitmap();
  if (!b || b->IsEmpty() || b->PixelFormat() != ie24RGB || b->PixelProvider()) return false;
  // A bitmap is drawn only when at least one side reaches LayerMinSize, the same test DrawLayers
  // uses.
  if (!L.Visible || L.MaskLayer || Layer(1).MaskLayer || !(b->Width() >= LayerMinSize || b->Height() >= LayerMinSize))
    return false;
  if (L.OffsetX != 0 || L.OffsetY != 0 || L.Angle() != 0 || L.DisplayWidth != 0 || L.DisplayHeight != 0) return false;
  if (L.AlphaLevel < 255 || L.OpacityFactor < 1.0 || L.BlendOp != pboNormal) return false;
  if (b->RenderAdjust().enabled || b->RenderAdjust().contrast != 0 || b->GreyRangeHigh() - b->GreyRangeLow() != 0)
    return false;
  const TIEBitmap* a = b->AlphaChannelIfAny();
  // An alpha channel that is in use would make layer 0 blend rather than copy.
  if (EnableAlphaChannel && a && !a->Full() && a->Width() == b->Width() && a->Height() == b->Height()) return false;
  if (picture_->Width() != b->Width() || picture_->Height() != b->Height()) return false;
  std::int64_t w, h, nx, ny;
  CanvasSize(w, h, nx, ny);
  // The canvas must be exactly layer 0, with no layer reaching past its left or top edge.
  return nx == 0 && ny == 0 && w == b->Width() && h == b->Height();
}

bool TIELayerView::DrawLayersTo(TIEBitmap& dest) {
  std::int64_t w, h, nx, ny;
  CanvasSize(w, h, nx, ny);
  // Nothing to draw: the destination keeps what it holds.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return true;
  // A half-drawn picture must not pass for the flattened one: on failure dest ends empty.
  if (!GrowCanvas(dest, int(w), int(h), Background)) {
    dest.FreeStorage();
    return false;
  }

  const TIEDisplayMapping saved = Mapping;
  const int savedW = baseW_, savedH = baseH_;
  TIERenderTables* savedTables = CachedTables;
  // Drawing uses zoom 1 and no scroll, with the origin at (nx, ny), so layers at negative offsets
  // land inside the canvas. The view's cached tables are left out.
  Mapping = TIEDisplayMapping{};
  Mapping.originX = int(nx);
  Mapping.originY = int(ny);
  CachedTables = nullptr;
  // Restores the view's mapping, base size and tables on every exit, exceptions included.
  struct Restore {
    TIELayerView* v;
    TIEDisplayMapping m;
    int w, h;
    TIERenderTables* t;
    ~Restore() {
      v->Mapping = m;
      v->baseW_ = w, v->baseH_ = h;
      v->CachedTables = t;
    }
  } restore{this, saved, savedW, savedH, savedTables};
  shortOfMemory_ = false;
  // No row tables, no update rectangle, no background painting, no gadgets.
  DrawLayers(dest, nullptr, nullptr, false, false);
  // DrawLayers reports failures only by noting them, so the flag is cleared before painting and
  // read afterwards.
  const bool ok = !shortOfMemory_;
  shortOfMemory_ = false;
  if (!ok) dest.FreeStorage();
  return ok;
}

// ---- the painter ----

int TIELayerView::SnapToBitmapX(std::int64_t x) const {
  // Finds the first view column whose picture column is at least x, correcting ceil/floor rounding
  // by one either way. At zoom 2.5, x = 3: XToView gives 8, XToPicture(8) = 3 and XToPicture(7) =
  // 2, so 8 stays.
  int v = Mapping.XToView(x);
  if (Mapping.XToPicture(v) < x) ++v;
  else if (v > INT32_MIN / 2 && Mapping.XToPicture(v - 1) >= x) --v;
  return v;
}

int TIELayerView::SnapToBitmapY(std::int64_t y) const {
  int v = Mapping.YToView(y);
  if (Mapping.YToPicture(v) < y) ++v;
  else if (v > INT32_MIN / 2 && Mapping.YToPicture(v - 1) >= y) --v;
  return v;
}

// Skipped when the first layer is unmoved, unrotated, opaque and normally blended and covers all
// of dest. OnPaintBackground returning true takes over the painting. Otherwise paints the update
// area of a 24-bit dest in Background, or, as a chessboard, in 8 x 8 squares alternating with a
// colour halfway to white (black gives 127).
void TIELayerView::PaintLayersBackground(TIEBitmap& dest, const TIERect* update, const TIELayer* first) {
  if (first) {
    const TIEBitmap* b = first->Bitmap();
    const TIEBitmap* a = b->AlphaChannelIfAny();
    const bool alphaInUse = EnableAlphaChannel && a && !a->Full();
    const int x0 = Mapping.XToView(0), y0 = Mapping.YToView(0);
    const bool covers = x0 <= 0 && y0 <= 0 && Mapping.XToView(b->Width()) >= dest.Width() &&
                        Mapping.YToView(b->Height()) >= dest.Height();
    if (first->OffsetX == 0 && first->OffsetY == 0 && first->Angle() == 0 && covers && !alphaInUse &&
        first->BlendOp == pboNormal && first->AlphaLevel >= 255 && first->OpacityFactor >= 1.0)
      return;
  }
  if (OnPaintBackground && OnPaintBackground(dest, update)) return;
  int x1 = 0, y1 = 0, x2 = dest.Width(), y2 = dest.Height();
  if (update) {
    x1 = std::max(x1, update->x1), y1 = std::max(y1, update->y1);
    x2 = std::min(x2, update->x2), y2 = std::min(y2, update->y2);
  }
  if (x1 >= x2 || y1 >= y2 || dest.PixelFormat() != ie24RGB) return;
  const TColorBGR bg = ColorToBGR(Background);
  const TColorBGR light{std::uint8_t(bg.b + (255 - bg.b) / 2), std::uint8_t(bg.g + (255 - bg.g) / 2),
                        std::uint8_t(bg.r + (255 - bg.r) / 2)};
  for (int y = y1; y < y2; ++y) {
    TColorBGR* row = dest.Row<TColorBGR>(y);
    for (int x = x1; x < x2; ++x)
      row[x] = (BackgroundStyle == iebsChessboard && (((x >> 3) ^ (y >> 3)) & 1)) ? light : bg;
  }
}

// Replaces L's alpha by the smaller of each pixel's own alpha and the mask value under it. The old
// alpha moves into a bitmap kept in setAside_ and reported through holder for RestoreMaskedAlpha.
// A cached cut alpha of the right size is reused without recomputing.
void TIELayerView::ApplyMaskLayer(TIELayer& L, TIELayer& M, TIEBitmap*& holder) {
  TIEBitmap* B = L.Bitmap();
  TIEBitmap* own = B->AlphaBitmap();  // created opaque when missing
  if (!own) return NoteShortOfMemory();
  auto aside = std::make_unique<TIEBitmap>();
  holder = aside.get();
  own->MoveTo(*aside);
  setAside_.push_back(std::move(aside));
  if (L.CachedCutAlpha && L.CachedCutAlpha->Width() == B->Width() && L.CachedCutAlpha->Height() == B->Height()) {
    L.CachedCutAlpha->MoveTo(*own);
    own->SetFull(false);
    return;
  }
  TIEBitmap* mb = M.Bitmap();
  // The mask layer's own bitmap is converted to 8-bit grey in place.
  if (mb->PixelFormat() != ie8g) {
    mb->RemoveAlphaChannel();
    mb->SetPixelFormat(ie8g);
  }
  if (!own->Allocate(B->Width(), B->Height(), ie8g)) return NoteShortOfMemory();
  const int bw = B->Width(), bh = B->Height(), mw = mb->Width(), mh = mb->Height();
  const int base0w = Layer(0).Bitmap()->Width(), base0h = Layer(0).Bitmap()->Height();
  const double sL = double(bw) / L.EffectiveWidth(), tL = double(bh) / L.EffectiveHeight();
  const double sM = double(mw) / M.EffectiveWidth(), tM = double(mh) / M.EffectiveHeight();
  const bool fade = LayersOutsideMode == 1;
  const std::uint8_t outside = static_cast<std::uint8_t>(std::clamp(LayersOutsideValue, 0, 255));
  std::vector<int> mx(static_cast<std::size_t>(bw));
  std::vector<char> colOutside(static_cast<std::size_t>(bw), 0);
  for (int x = 0; x < bw; ++x) {
    // Layer column to mask column: round((x sL - M.OffsetX + L.OffsetX) / sM). L 100 wide shown at
    // 100 with OffsetX 10, M 50 wide shown at 100 with OffsetX 0: sL = 1, sM = 0.5, so x = 0 reads
    // mask column 20.
    mx[std::size_t(x)] = RoundToInt((x * sL - M.OffsetX + L.OffsetX) / sM);
    if (fade) {
      // In fade mode, columns that fall outside layer 0's width take LayersOutsideValue; rows are
      // tested the same way below.
      const std::int64_t px = std::int64_t(RoundToInt(mx[std::size_t(x)] * sM)) + L.OffsetX;
      colOutside[std::size_t(x)] = px < 0 || px > base0w;
    }
  }
  const TIEBitmap* holderBmp = holder;
  for (int y = 0; y < bh; ++y) {
    std::uint8_t* out = own->RowAddress(y);
    const int my = RoundToInt((y * tL - M.OffsetY + L.OffsetY) / tM);
    if (fade) {
      const std::int64_t py = std::int64_t(RoundToInt(my * tM)) + L.OffsetY;
      if (py < 0 || py > base0h) {
        std::memset(out, outside, std::size_t(bw));
        continue;
      }
    }
    const std::uint8_t* a = holderBmp->RowAddress(y);
    const bool rowInside = my >= 0 && my < mh;
    // mh of 0 leaves m null, but rowInside is then false, so it is never read; the clamp keeps the
    // row address valid.
    const std::uint8_t* m = mh > 0 ? mb->RowAddress(std::clamp(my, 0, mh - 1)) : nullptr;
    for (int x = 0; x < bw; ++x) {
      std::uint8_t v;
      if (fade && colOutside[std::size_t(x)]) v = outside;
      else if (rowInside && mx[std::size_t(x)] >= 0 && mx[std::size_t(x)] < mw) v = m[mx[std::size_t(x)]];
      else v = 0;
      out[x] = std::min(v, a[x]);
    }
  }
  own->SetFull(false);
}

// The cut alpha is kept as CachedCutAlpha for the next paint, the original alpha moves back, and
// the set-aside bitmap is freed.
void TIELayerView::RestoreMaskedAlpha(TIELayer& L, TIEBitmap* holder) {
  if (!holder) return;
  TIEBitmap* own = L.Bitmap()->AlphaChannelIfAny();
  auto it = std::find_if(setAside_.begin(), setAside_.end(), [&](const auto& p) { return p.get() == holder; });
  if (own) {
    auto cut = std::make_unique<TIEBitmap>();
    own->MoveTo(*cut);
    cut->SetFull(false);
    L.CachedCutAlpha = std::move(cut);
    holder->MoveTo(*own);
  }
  if (it != setAside_.end()) setAside_.erase(it);
}

void TIELayerView::DrawLayers(TIEBitmap& D, TIERenderTables* rows, const TIERect* update, bool paintBackground,
                              bool drawGadgets) {
  SyncBaseLayer();
  TIEBitmap* pic = PictureBitmap();
  // Nothing is drawn for an empty picture or destination, or when the picture's alpha size differs
  // from the picture's.
  if (!pic || pic->Width() <= 0 || pic->Height() <= 0 || D.IsEmpty()) return;
  if (const TIEBitmap* a = pic->AlphaChannelIfAny(); a && (a->Width() != pic->Width() || a->Height() != pic->Height()))
    return;
  bool first = true;
  for (int i = 0; i < LayerCount(); ++i) {
    TIELayer& L = Layer(i);
    TIEBitmap* B = L.Bitmap();
    if (!L.Visible || !B || !(B->Width() >= LayerMinSize || B->Height() >= LayerMinSize)) continue;

    TIELayer* mask = nullptr;
    std::unique_ptr<TIELayer> tempMask;
    // The next layer masks L when it is a mask layer and L is an unrotated non-mask. Otherwise, in
    // fade mode, upper layers get a temporary all-255 mask at their own placement, so only the
    // fade applies.
    if (i + 1 < LayerCount() && Layer(i + 1).MaskLayer && !L.MaskLayer && L.Angle() == 0) {
      mask = &Layer(i + 1);
    } else if (i > 0 && LayersOutsideMode == 1) {
      auto m = std::make_unique<TIEBitmap>(B->Width(), B->Height(), ie8g);
      if (m->IsEmpty()) NoteShortOfMemory();
      m->FillAll(255);
      tempMask = std::make_unique<TIELayer>(this, std::move(m));
      tempMask->OffsetX = L.OffsetX, tempMask->OffsetY = L.OffsetY;
      tempMask->DisplayWidth = L.DisplayWidth, tempMask->DisplayHeight = L.DisplayHeight;
      mask = tempMask.get();
    }
    TIEBitmap* ownAlpha = nullptr;
    if (mask && !mask->Bitmap()->IsEmpty()) ApplyMaskLayer(L, *mask, ownAlpha);
    // Background is painted just before the first drawn layer, so it can be skipped when that
    // layer covers everything.
    if (first && paintBackground) PaintLayersBackground(D, update, &L);

    TResampleFilter filter;
    // No resampling filter when FastDrawing is set or the layer is drawn at its own size at zoom
    // 1.
    if (FastDrawing || (L.DisplayWidth == 0 && L.DisplayHeight == 0 && Mapping.zoomX == 1.0 && Mapping.zoomY == 1.0))
      filter = rfNone;
    else
      filter = L.UseOwnFilter ? L.OwnFilter : ZoomFilter;

    TIERenderTables tables;
    if (rows) tables.rows = rows->rows;
    TIECompositeParams p;
    p.update = update;
    p.useAlpha = EnableAlphaChannel;
    p.repeatRows = first && BackgroundStyle == iebsSolid;
    p.alphaLevel = L.AlphaLevel;
    p.filter = filter;
    p.blendOp = L.BlendOp;
    p.opacityFactor = L.OpacityFactor;

    // In sync mode, or for a lone unmoved layer, the bitmap fills the whole mapped picture area,
    // ignoring the layer's own offset, size and angle.
    if (LayersSync || (LayerCount() == 1 && L.DisplayWidth == 0 && L.DisplayHeight == 0 && L.OffsetX == 0 &&
                       L.OffsetY == 0 && L.Angle() == 0)) {
      p.xDst = Mapping.XToView(0), p.yDst = Mapping.YToView(0);
      p.dxDst = Mapping.displayWidth > 0 ? Mapping.displayWidth : Mapping.XToView(B->Width()) - p.xDst;
      p.dyDst = Mapping.displayHeight > 0 ? Mapping.displayHeight : Mapping.YToView(B->Height()) - p.yDst;
      p.xSrc = 0, p.ySrc = 0, p.dxSrc = B->Width(), p.dySrc = B->Height();
      if (CachedTables) tables.xs = CachedTables->xs, tables.ys = CachedTables->ys, tables.xFirst = CachedTables->xFirst,
                        tables.yFirst = CachedTables->yFirst;
      // Layer 0 is not composited over itself when drawOverBase_ is set. A failed composite is
      // noted and painting goes on.
      if (!(i == 0 && drawOverBase_) && !CompositeInto(*B, D, &tables, p, true)) NoteShortOfMemory();
      L.ClientRect = {p.xDst, p.yDst, p.xDst + p.dxDst, p.yDst + p.dyDst};
      L.DrawnRect = {p.xDst, p.yDst, p.dxDst, p.dyDst, p.xSrc, p.ySrc, p.dxSrc, p.dySrc};
    } else {
      // For a rotated layer, display size and offset temporarily become the rotated bitmap's
      // bounding box, so the placement code below serves both cases; they are restored after
      // compositing.
      const int savedDW = L.DisplayWidth, savedDH = L.DisplayHeight, savedOX = L.OffsetX, savedOY = L.OffsetY;
      std::unique_ptr<TIEBitmap> rotated;
      if (L.Angle() != 0) {
        rotated = RotatedLayerCopy(L, RotateAntialias && (RotateQuality == 2 || RotateQuality == 3) && !FastDrawing,
                                   RotateQuality);
        if (!rotated && B->Width() > 0 && B->Height() > 0) NoteShortOfMemory();
        if (rotated) {
          const int w = L.EffectiveWidth(), h = L.EffectiveHeight();
          B = rotated.get();
          TIEPoint c[4];
          RotatedCorners(w, h, L.Angle(), L.RotationCenterX, L.RotationCenterY, c);
          int minX = c[0].x, minY = c[0].y;
          for (const TIEPoint& q : c) minX = std::min(minX, q.x), minY = std::min(minY, q.y);
          L.DisplayWidth = B->Width(), L.DisplayHeight = B->Height();
          L.OffsetX = savedOX + minX, L.OffsetY = savedOY + minY;
          for (int k = 0; k < 4; ++k) L.Corners[k] = {Mapping.XToView(savedOX + c[k].x), Mapping.YToView(savedOY + c[k].y)};
        }
      }
      // The zoom lens applies only to upper layers with a factor of at least 1, and rewrites B's
      // pixels.
      if (i > 0 && L.ZoomLensEnabled && L.ZoomLensFactor >= 1.0) DrawZoomLens(L, *B, D, filter);

      const int effW = L.EffectiveWidth(), effH = L.EffectiveHeight();
      // Edges snap to the first view column and row showing the layer's first picture column and
      // row.
      p.xDst = SnapToBitmapX(L.OffsetX), p.yDst = SnapToBitmapY(L.OffsetY);
      p.dxDst = SnapToBitmapX(std::int64_t(L.OffsetX) + effW) - p.xDst;
      p.dyDst = SnapToBitmapY(std::int64_t(L.OffsetY) + effH) - p.yDst;
      p.xSrc = 0, p.ySrc = 0, p.dxSrc = B->Width(), p.dySrc = B->Height();
      L.ClientRect = {p.xDst, p.yDst, p.xDst + p.dxDst, p.yDst + p.dyDst};
      // Clipping to layer 0 moves the source start in proportion: B 200 wide, effW 100, OffsetX
      // -10 gives xSrc = 200 x 10 / 100 = 20. Right and bottom cuts scale the source by the share
      // of the client width or height kept.
      if (L.ClipToBackground && effW > 0 && effH > 0) {
        const int left0 = SnapToBitmapX(0), top0 = SnapToBitmapY(0);
        if (p.xDst < left0) {
          p.xSrc = int(std::int64_t(B->Width()) * -std::int64_t(L.OffsetX) / effW);
          p.dxSrc = B->Width() - p.xSrc;
          p.xDst = left0;
          p.dxDst = SnapToBitmapX(std::int64_t(L.OffsetX) + effW) - p.xDst;
        }
        if (p.yDst < top0) {
          p.ySrc = int(std::int64_t(B->Height()) * -std::int64_t(L.OffsetY) / effH);
          p.dySrc = B->Height() - p.ySrc;
          p.yDst = top0;
          p.dyDst = SnapToBitmapY(std::int64_t(L.OffsetY) + effH) - p.yDst;
        }
        const int right0 = SnapToBitmapX(Layer(0).Bitmap()->Width());
        const int bottom0 = SnapToBitmapY(Layer(0).Bitmap()->Height());
        const int cw = L.ClientRect.x2 - L.ClientRect.x1, ch = L.ClientRect.y2 - L.ClientRect.y1;
        if (p.xDst + p.dxDst > right0 && cw > 0) {
          p.dxDst = right0 - p.xDst;
          p.dxSrc = int(std::int64_t(B->Width()) * p.dxDst / cw);
        }
        if (p.yDst + p.dyDst > bottom0 && ch > 0) {
          p.dyDst = bottom0 - p.yDst;
          p.dySrc = int(std::int64_t(B->Height()) * p.dyDst / ch);
        }
      }
      if (!(i == 0 && drawOverBase_) && !CompositeInto(*B, D, &tables, p, true)) NoteShortOfMemory();
      L.DrawnRect = {p.xDst, p.yDst, p.dxDst, p.dyDst, p.xSrc, p.ySrc, p.dxSrc, p.dySrc};
      if (rotated) {
        L.DisplayWidth = savedDW, L.DisplayHeight = savedDH;
        L.OffsetX = savedOX, L.OffsetY = savedOY;
      }
    }

    // Hooks run after each layer; the masked alpha is restored only after they have seen it.
    AfterDrawLayer(i, D, update);
    if (OnDrawLayer) OnDrawLayer(D, i);
    if (ownAlpha) RestoreMaskedAlpha(L, ownAlpha);
    first = false;
  }

  // What lies outside layer 0.
  if ((LayersOutsideMode == 2 || LayersOutsideMode == 3) && D.PixelFormat() == ie24RGB) {
    const TIEDrawnRect& r = Layer(0).DrawnRect;
    const std::int64_t l = r.xDst, t = r.yDst, rr = std::int64_t(r.xDst) + r.dxDst, bb = std::int64_t(r.yDst) + r.dyDst;
    const int add = std::clamp(LayersOutsideValue, -255, 255);
    for (int y = 0; y < D.Height(); ++y) {
      TColorBGR* row = D.Row<TColorBGR>(y);
      for (int x = 0; x < D.Width(); ++x) {
        if (LayersOutsideMode == 2) {
          const bool inside = x >= l && x <= rr && y >= t && y <= bb;
          if (!inside && ((x + y) & 1) == 0) row[x] = TColorBGR{128, 128, 128};
        } else {
          const bool inside = x >= l && x < rr && y >= t && y < bb;
          if (!inside)
            row[x] = TColorBGR{ClampByte(row[x].b + add), ClampByte(row[x].g + add), ClampByte(row[x].r + add)};
        }
      }
    }
  }
  // When no layer was drawn, the background is still painted, with no layer to skip it.
  if (first && paintBackground) PaintLayersBackground(D, update, nullptr);
  (void)drawGadgets;  // outlines and grips are the widget's to draw
}

// Fills B with a magnified copy of what lies under the lens. The source region is B's size divided
// by factor / zoom, centred on the layer: 200 wide at factor 4 and zoom 1 takes 50 view columns.
// Source 1 reads the destination as drawn so far; otherwise layer 0's picture is used only when
// the region lies wholly inside it, and B keeps its pixels when not. Shape 0 is opaque, others get
// an ellipse.
void TIELayerView::DrawZoomLens(TIELayer& L, TIEBitmap& B, TIEBitmap& D, TResampleFilter filter) {
  if (!KeepLensSize && (L.DisplayWidth > 0 || L.DisplayHeight > 0)) {
    const int w = L.DisplayWidth > 0 ? L.DisplayWidth : B.Width();
    const int h = L.DisplayHeight > 0 ? L.DisplayHeight : B.Height();
    if (w != B.Width() || h != B.Height()) KeepContentResize(B, w, h);
  }
  if (B.IsEmpty()) return;
  const double f = L.ZoomLensFactor, zx = Mapping.zoomX, zy = Mapping.zoomY;
  const int w = TruncToInt(B.Width() / (f / zx)), h = TruncToInt(B.Height() / (f / zy));
  const int cx = Mapping.XToView(L.OffsetX) + TruncToInt(B.Width() * zx / 2);
  const int cy = Mapping.YToView(L.OffsetY) + TruncToInt(B.Height() * zy / 2);
  const int left = cx - w / 2, top = cy - h / 2;
  if (L.ZoomLensSource == 1) {
    if (B.PixelFormat() != ie24RGB) B.SetPixelFormat(ie24RGB);
    StretchViewArea(D, left, top, w, h, B);
  } else {
    if (B.PixelFormat() != ie24RGB) B.SetPixelFormat(ie24RGB);
    TIEBitmap* base = Layer(0).Bitmap();
    const std::int64_t pl = Mapping.XToPicture(left), pt = Mapping.YToPicture(top);
    const std::int64_t pr = Mapping.XToPicture(left + w), pb = Mapping.YToPicture(top + h);
    const std::int64_t pw = pr - pl + 1, ph = pb - pt + 1;
    if (pl >= 0 && pt >= 0 && pr < base->Width() && pb < base->Height() && pw < base->Width() && ph < base->Height()) {
      B.FillAll(0);
      CompositeIntoDefaults(*base, B, 0, 0, B.Width(), B.Height(), int(pl), int(pt), int(pw), int(ph), 255, filter,
                            pboNormal, 1.0);
    }
  }
  TIEBitmap* a = B.AlphaBitmap();
  if (!a) return;
  if (L.ZoomLensShape == 0) {
    a->FillAll(255);
  } else {
    a->FillAll(0);
    a->SetFull(false);
    FillEllipse(*a, 255);
  }
}

// ---- undo records ----

bool TIELayerView::SaveLayers(std::ostream& s, bool fullCurrent) {
  SyncBaseLayer();
  // A copy that cannot be made whole is no copy: the caller keeps none.
  try {
    for (int i = 0; i < LayerCount(); ++i) WriteLayerRecord(s, Layer(i), fullCurrent && i == current_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return static_cast<bool>(s);
}

// The first layer whose 16-byte identifier matches takes the record; an unknown identifier gives
// false. The view is refreshed only after a successful read.
bool TIELayerView::LoadLayerRecord(const std::uint8_t* id16, std::istream& record, std::uint32_t length) {
  for (int i = 0; i < LayerCount(); ++i) {
    if (std::memcmp(Layer(i).LayerId.data(), id16, 16) != 0) continue;
    const bool ok = ReadLayerRecord(record, length, Layer(i));
    if (ok) Refresh();
    return ok;
  }
  return false;
}
