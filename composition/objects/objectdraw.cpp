// Drawing the overlay objects into a destination bitmap: straight through the canvas when an
// object needs nothing else, or through the work bitmap when it has transparency to carry, a
// shadow, the highlighter mode or a blend operation.
#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/exactmath.h"
#include "merge/alphamerge.h"
#include "objects/iecanvas.h"
#include "objects/imagevect.h"
#include "objects/softshadow.h"
#include "render/composite.h"
#include "render/stretch.h"
#include "text/qttextcanvas.h"
#include "text/textobject.h"

namespace {

// Bound for every saturated coordinate: half the int range, so one held value plus or minus
// another still fits an int (kHeld + kHeld is INT32_MAX - 1).
constexpr int kHeld = INT32_MAX / 2;

// Clamps in 64 bits before narrowing, so the cast to int can never wrap; for example 5e9 becomes
// kHeld.
int HeldInt(std::int64_t v) { return int(std::clamp<std::int64_t>(v, -kHeld, kHeld)); }

// A real coordinate as an int: NaN gives 0, anything beyond the held range saturates.
int HeldInt(double v) {
  // v == v is false only for NaN.
  if (!(v == v)) return 0;
  if (v >= kHeld) return kHeld;
  if (v <= -kHeld) return -kHeld;
  // The cast truncates toward zero, so -2.7 gives -2. Callers that need floor or rounding apply it
  // first, as Include and RoundHeld do.
  return int(v);
}

// std::nearbyint rounds in the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHeld(double v) { return HeldInt(std::nearbyint(v)); }

// The destination and source areas of a stretched draw, clipped to the destination the way the
// renderer clips them, so that drawing the clipped part 1:1 from a stretched copy gives the bytes
// of the renderer's own filtered draw. False when nothing shows.
struct TClippedDraw {
  // Destination offset and size first, then the matching source offset and size inside the
  // picture, all as ints after clipping.
  int xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
};
bool ClipLikeRenderer(std::int64_t xDst, std::int64_t yDst, std::int64_t dxDst, std::int64_t dyDst, int sW, int sH,
                      int W, int H, TClippedDraw& out) {
  // Any empty size, on the destination, the source or the target bitmap, shows nothing.
  if (dxDst <= 0 || dyDst <= 0 || sW <= 0 || sH <= 0 || W <= 0 || H <= 0) return false;
  // Offsets and sizes are held to the int range, so e times a source side fits 64 bits.
  if (xDst < -std::int64_t(INT32_MAX) || yDst < -std::int64_t(INT32_MAX) || dxDst > (std::int64_t(1) << 32) ||
      dyDst > (std::int64_t(1) << 32))
    return false;
  // The source starts as the whole picture at 0,0; ClipCompositeArea narrows source and
  // destination together, so the source part stays matched to the visible destination part.
  TIEClipArea a{xDst, yDst, dxDst, dyDst, 0, 0, sW, sH};
  if (!ClipCompositeArea(a, W, H, sW, sH)) return false;
  // The clipped areas are copied out narrowed to int.
  out = {int(a.xDst), int(a.yDst), int(a.dxDst), int(a.dyDst), int(a.xSrc), int(a.ySrc), int(a.dxSrc), int(a.dySrc)};
  return true;
}

// Writes a 24-bit area copy back into a destination of another kind.
// False when the conversion to the destination's kind could not have its memory; the
// destination is then untouched.
bool WriteBackArea(TIEBitmap& area, TIEBitmap& dest, int x, int y) {
  // Same pixel format: the area is copied straight into dest with its top-left at (x, y).
  if (dest.PixelFormat() == area.PixelFormat()) {
    area.CopyArea(dest, 0, 0, x, y, area.Width(), area.Height());
    return true;
  }
  // Converting works on a copy, so dest is only written once the conversion has succeeded. An
  // empty copy is taken as an allocation failure.
  TIEBitmap conv(area);
  if (conv.IsEmpty()) return false;
  // For an 8-bit paletted destination, its 256 palette entries go into the copy before converting,
  // so the conversion works against the destination's own palette.
  if (dest.PixelFormat() == ie8p && dest.PaletteData() && conv.PaletteData())
    std::copy_n(dest.PaletteData(), 256, conv.PaletteData());
  // Both a failed call and a format that came out different count as failure; dest is then left as
  // it was.
  if (!conv.SetPixelFormat(dest.PixelFormat()) || conv.PixelFormat() != dest.PixelFormat()) return false;
  conv.CopyArea(dest, 0, 0, x, y, conv.Width(), conv.Height());
  return true;
}

// Each byte is mapped on its own through Cp1252ToUnicode into one QChar. The first zero byte ends
// the text, so anything after an embedded NUL is dropped.
QString FromWindows1252(const std::string& s) {
  QString out;
  out.reserve(qsizetype(s.size()));
  for (unsigned char c : s) {
    if (c == 0) break;
    out.append(QChar(Cp1252ToUnicode(c)));
  }
  return out;
}

// The label fonts of lines, rulers and angles: the object's face at a pixel height.
QFont LabelFont(const std::optional<TIELogFont>& lf, int pixelHeight) {
  // Only the face name and style come from the object's font; the colour passed to FontFromLogFont
  // is unused here. Without a font the face is Arial.
  TIETextFont f;
  if (lf) {
    const TIEFont pf = FontFromLogFont(*lf, clBlack);
    f.Name = pf.Name, f.Style = pf.Style;
  } else {
    f.Name = "Arial";
  }
  // The height is passed negated. A pixelHeight of zero or below still gives a height of 1.
  f.Height = -std::int64_t(std::max(pixelHeight, 1));
  return TIEQtTextCanvas::MakeFont(f);
}

// The measuring units of rulers: units a pixel at 96 pixels an inch, and their names.
double UnitsPerPixel(int unit) {
  // Index for index, this matches UnitName's list. Example: entry 4 is 2.54 / 96, about 0.02646
  // per pixel, so 96 pixels measure 2.54 cm.
  static const double k[] = {1.0,         1.0 / 96,           0.0254 / 96 / 1000, 0.0254 / 96, 2.54 / 96, 25.4 / 96,
                             25400.0 / 96, 25400000.0 / 96, 1.0 / 96 / 12,      1.0 / 96 / 36, 1.0 / 96 / 63360};
  // Only indexes 0 to 10 exist; any other unit measures in pixels (1.0 per pixel).
  return unit >= 0 && unit < 11 ? k[unit] : 1.0;
}
// Out-of-range units are named "pixels", matching the 1.0 factor UnitsPerPixel gives them.
const char* UnitName(int unit) {
  static const char* k[] = {"pixels", "inches",  "km",         "mt",   "cm",    "mm",
                            "microns", "nanometers", "feet", "yards", "miles"};
  return unit >= 0 && unit < 11 ? k[unit] : "pixels";
}

// NaN and infinities print as 0, and the digit count is held to 0..18. Example: FixedText(45.0, p,
// 2) gives "45.00" whatever p is.
QString FixedText(double v, int precision, int digits) {
  if (!std::isfinite(v)) v = 0;
  (void)precision;  // fixed notation: the digits after the point decide
  return QString::number(v, 'f', std::clamp(digits, 0, 18));
}

// The smallest inclusive box holding a real point.
void Include(TIEEdges& e, double x, double y) {
  // Floor for left and top and ceil for right and bottom, so the box covers the whole point.
  // Example: (2.3, 5.0) gives left 2, right 3, top = bottom = 5. An integral point adds a
  // zero-width box.
  const int l = HeldInt(std::floor(x)), t = HeldInt(std::floor(y)), r = HeldInt(std::ceil(x)), b = HeldInt(std::ceil(y));
  e.Left = std::min(e.Left, l), e.Top = std::min(e.Top, t);
  e.Right = std::max(e.Right, r), e.Bottom = std::max(e.Bottom, b);
}

}  // namespace

// ---- mapping ----------------------------------------------------------------------------------

int TImageVect::BitmapToViewX(std::int64_t x, int layer) const {
  // Maps a bitmap x through the layer's offset and displayed width, then through the view mapping.
  // Layer 0 with no offset and no display width is treated as 1:1. Example: OffsetX 100, effective
  // width 200, bitmap width 100: x = 50 gives 100 + 50*200/100 = 200. FloorDiv rounds toward minus
  // infinity, so negative x map consistently.
  if (layer >= 0 && layer < LayerCount()) {
    const TIELayer& L = Layer(layer);
    const TIEBitmap* B = L.Bitmap();
    if (B && B->Width() > 0 && (layer > 0 || L.OffsetX != 0 || L.DisplayWidth != 0))
      x = std::int64_t(L.OffsetX) + pictavo::FloorDiv(x * L.EffectiveWidth(), B->Width());
  }
  // Whatever the layer maps to, XToView only ever receives values within ±2^40.
  return Mapping.XToView(std::clamp<std::int64_t>(x, -(std::int64_t(1) << 40), std::int64_t(1) << 40));
}

int TImageVect::BitmapToViewY(std::int64_t y, int layer) const {
  if (layer >= 0 && layer < LayerCount()) {
    const TIELayer& L = Layer(layer);
    const TIEBitmap* B = L.Bitmap();
    if (B && B->Height() > 0 && (layer > 0 || L.OffsetY != 0 || L.DisplayHeight != 0))
      y = std::int64_t(L.OffsetY) + pictavo::FloorDiv(y * L.EffectiveHeight(), B->Height());
  }
  return Mapping.YToView(std::clamp<std::int64_t>(y, -(std::int64_t(1) << 40), std::int64_t(1) << 40));
}

// Inverse of BitmapToViewX: view to picture through the mapping, then the layer offset and scale
// are undone. Continuing the example above, 200 gives (200 - 100) * 100 / 200 = 50. The result
// saturates through HeldInt.
int TImageVect::ViewToBitmapX(int v, int layer) const {
  std::int64_t x = Mapping.XToPicture(v);
  if (layer >= 0 && layer < LayerCount()) {
    const TIELayer& L = Layer(layer);
    const TIEBitmap* B = L.Bitmap();
    if (B && L.EffectiveWidth() > 0 && (layer > 0 || L.OffsetX != 0 || L.DisplayWidth != 0))
      x = pictavo::FloorDiv((x - L.OffsetX) * B->Width(), L.EffectiveWidth());
  }
  return HeldInt(x);
}

int TImageVect::ViewToBitmapY(int v, int layer) const {
  std::int64_t y = Mapping.YToPicture(v);
  if (layer >= 0 && layer < LayerCount()) {
    const TIELayer& L = Layer(layer);
    const TIEBitmap* B = L.Bitmap();
    if (B && L.EffectiveHeight() > 0 && (layer > 0 || L.OffsetY != 0 || L.DisplayHeight != 0))
      y = pictavo::FloorDiv((y - L.OffsetY) * B->Height(), L.EffectiveHeight());
  }
  return HeldInt(y);
}

// toView picks the view mapping; otherwise the value passes through, saturated. A scale above 1
// (the supersampled work bitmap) multiplies afterwards, so 2 doubles every view coordinate. Scales
// of 1 or below are ignored.
int TImageVect::ToDestinationX(std::int64_t x, bool toView, double scale, int layer) const {
  const int v = toView ? BitmapToViewX(x, layer) : HeldInt(x);
  return scale > 1 ? HeldInt(double(v) * scale) : v;
}

int TImageVect::ToDestinationY(std::int64_t y, bool toView, double scale, int layer) const {
  const int v = toView ? BitmapToViewY(y, layer) : HeldInt(y);
  return scale > 1 ? HeldInt(double(v) * scale) : v;
}

// A layer's client rect, or an unbounded rect when the index is out of range or that rect is
// empty; DrawObject intersects this with the destination.
TIERect TImageVect::LayerViewport(int layer) const {
  if (layer >= 0 && layer < LayerCount()) {
    const TIERect& c = Layer(layer).ClientRect;
    if (!c.IsEmpty()) return c;
  }
  return TIERect{-kHeld, -kHeld, kHeld, kHeld};
}

// Searches from the highest index down, so the topmost visible layer holding the point wins. Layer
// 0 is the answer when none holds it, even if layer 0 is hidden.
int TImageVect::LayerAtViewPoint(int x, int y) const {
  for (int i = LayerCount() - 1; i >= 0; --i)
    if (Layer(i).Visible && Layer(i).ClientRect.Contains(x, y)) return i;
  return 0;
}

// Walks the drawing order backwards, so the object painted last, which is on top, is found first.
// The edges are mapped as an inclusive box with right and bottom + 1 made exclusive. max(x2, x1 +
// 1) keeps at least one pixel hittable when zoomed out so far that both ends land on the same view
// column. Returns -1 when nothing is hit.
int TImageVect::ObjectAtViewPoint(int x, int y) {
  for (auto it = DrawingOrder().rbegin(); it != DrawingOrder().rend(); ++it) {
    TVectObjectRecord* r = ObjectRecord(*it);
    if (!r || !(r->StyleFlags & ievsVisible)) continue;
    const int x1 = BitmapToViewX(std::min(r->Left, r->Right), r->LayerIndex);
    const int x2 = BitmapToViewX(std::int64_t(std::max(r->Left, r->Right)) + 1, r->LayerIndex);
    const int y1 = BitmapToViewY(std::min(r->Top, r->Bottom), r->LayerIndex);
    const int y2 = BitmapToViewY(std::int64_t(std::max(r->Top, r->Bottom)) + 1, r->LayerIndex);
    if (x >= x1 && x < std::max(x2, x1 + 1) && y >= y1 && y < std::max(y2, y1 + 1)) return *it;
  }
  return -1;
}

// With ZoomObjectsWidth the width follows the smaller zoom, is at least 1, and any fraction rounds
// up. Example: pen 3 at zooms 0.5 and 0.75 gives 1.5, then 2. The !(v < kHeld) test also sends NaN
// to kHeld.
int TImageVect::ScaledPenWidth(int penWidth, double zoomX, double zoomY) const {
  if (!ZoomObjectsWidth) return penWidth;
  const double v = std::max(std::min(zoomX, zoomY) * penWidth, 1.0);
  if (!(v < kHeld)) return kHeld;
  const int i = int(v);
  return v - i > 0 ? i + 1 : i;
}

// Sets the edges to the bounding box of Points and records the same box as PointsBounds.
// DrawKind's polyline case scales points from PointsBounds into Left..Right, so right after this
// call the points draw unscaled.
void TImageVect::FitEdgesToPoints(int hobj) {
  TVectObjectRecord* r = ObjectRecord(hobj);
  if (!r || r->Points.empty()) return;
  r->Left = r->Right = r->Points[0].x;
  r->Top = r->Bottom = r->Points[0].y;
  for (const TIEPoint& p : r->Points) {
    r->Left = std::min(r->Left, p.x), r->Right = std::max(r->Right, p.x);
    r->Top = std::min(r->Top, p.y), r->Bottom = std::max(r->Bottom, p.y);
  }
  r->PointsBounds = {r->Left, r->Top, r->Right, r->Bottom};
  // The refresh is skipped only when called with -1.
  if (hobj != -1) Refresh();
}

void TImageVect::SetSupersampling(bool on) {
  supersampling_ = on;
  Refresh();
}

// Grows DrawnRect, in the coordinates of the bitmap being drawn, to hold the point.
// DrawObjectThroughWork reads DrawnRect to learn whether the drawing stayed inside the prepared
// area.
void TImageVect::Widen(TVectObjectRecord& r, double x, double y) const { Include(r.DrawnRect, x, y); }

// ---- the painter's passes ---------------------------------------------------------------------

void TImageVect::DrawLayers(TIEBitmap& dest, TIERenderTables* rows, const TIERect* update, bool paintBackground,
                            bool drawGadgets) {
  // The flags are saved and restored, so a pass nested inside another leaves the outer pass's
  // state unchanged. Objects are drawn while flattening or when painting a visible frame;
  // onScreenPass_ is only true for the latter. drawnCount_ counts the objects drawn in this pass.
  const bool savedIn = objectsInPass_, savedScreen = onScreenPass_;
  objectsInPass_ = flattening_ || paintBackground || drawGadgets;
  onScreenPass_ = !flattening_ && (paintBackground || drawGadgets);
  if (objectsInPass_) drawnCount_ = 0;
  TIELayerView::DrawLayers(dest, rows, update, paintBackground, drawGadgets);
  if (objectsInPass_ && (ObjectsCount() > 0 || paintBackground || drawGadgets)) DrawObjectsToBitmap(dest, drawGadgets);
  objectsInPass_ = savedIn, onScreenPass_ = savedScreen;
}

void TImageVect::AfterDrawLayer(int index, TIEBitmap& dest, const TIERect* update) {
  TIELayerView::AfterDrawLayer(index, dest, update);
  // -3 selects the whole drawing order. Passing index as the layer makes DrawObject skip every
  // object of another layer, so each layer's objects land right above it, in view coordinates.
  if (objectsInPass_ && ObjectsCount() > 0) DrawObjects(false, dest, ObjAntialias, -3, index, false);
}

// flattening_ makes DrawLayers draw the objects into dest while onScreenPass_ stays false, so no
// grips are drawn and the edited text is drawn whole.
bool TImageVect::DrawLayersTo(TIEBitmap& dest) {
  const bool saved = flattening_;
  flattening_ = true;
  const bool ok = TIELayerView::DrawLayersTo(dest);
  flattening_ = saved;
  return ok;
}

bool TImageVect::MergeAllLayers(TIEBitmap* before) {
  // The objects stay live above the merged picture: drawing them in would show them twice.
  const bool saved = flattening_;
  flattening_ = false;
  const bool ok = TIELayerView::MergeAllLayers(before);
  flattening_ = saved;
  return ok;
}

void TImageVect::DrawObjectsToBitmap(TIEBitmap& dest, bool drawGadgets) {
  // The objects themselves were drawn after their layers; outlines and grips only on screen.
  if (!drawGadgets) return;
  DrawSelectionGadgets(dest);
  if (EditingPolyline) DrawPolylineHandles(dest);
}

void TImageVect::DrawSelectionGadgets(TIEBitmap& dest) {
  // Selection frames are drawn only into 24-bit RGB or 8-bit grey destinations.
  if (selection_.empty() || (dest.PixelFormat() != ie24RGB && dest.PixelFormat() != ie8g)) return;
  TIECanvas c(dest, false);
  if (!c.IsValid()) return;
  for (int h : selection_) {
    TVectObjectRecord* r = ObjectRecord(h);
    if (!r || !(r->StyleFlags & ievsVisible) || (r->StyleFlags & ievsNoSelectionFrame)) continue;
    const int x1 = BitmapToViewX(std::min(r->Left, r->Right), r->LayerIndex);
    const int x2 = BitmapToViewX(std::int64_t(std::max(r->Left, r->Right)) + 1, r->LayerIndex);
    const int y1 = BitmapToViewY(std::min(r->Top, r->Bottom), r->LayerIndex);
    const int y2 = BitmapToViewY(std::int64_t(std::max(r->Top, r->Bottom)) + 1, r->LayerIndex);
    // The frame is drawn solid white and then dotted black over it, so it shows on both light and
    // dark pictures.
    c.Brush.Style = bsClear;
    c.Pen = TIECanvasPen{};
    c.Pen.Color = clWhite;
    c.Rectangle(x1, y1, x2, y2);
    c.Pen.Color = clBlack;
    c.Pen.Style = psDot;
    c.Rectangle(x1, y1, x2, y2);
    c.Pen.Style = psSolid;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clWhite;
    // Eight 7x7 grips: the corners, and the edge midpoints. x2 and y2 are exclusive, so x2 - 1 and
    // y2 - 1 put the far grips on the last pixel inside the frame.
    const int mx = x1 + (x2 - x1) / 2, my = y1 + (y2 - y1) / 2;
    const int gx[8] = {x1, mx, x2 - 1, x2 - 1, x2 - 1, mx, x1, x1};
    const int gy[8] = {y1, y1, y1, my, y2 - 1, y2 - 1, y2 - 1, my};
    for (int g = 0; g < 8; ++g) c.Rectangle(gx[g] - 3, gy[g] - 3, gx[g] + 4, gy[g] + 4);
  }
}

void TImageVect::DrawPolylineHandles(TIEBitmap& dest) {
  // Handles are drawn only with exactly one polyline selected. They use the ScreenPoints its last
  // drawing left, already in destination coordinates and divided back from any supersampling.
  if (selection_.size() != 1) return;
  TVectObjectRecord* r = ObjectRecord(selection_[0]);
  if (!r || r->Kind != okPolyLine || r->ScreenPoints.empty()) return;
  TIECanvas c(dest, false);
  if (!c.IsValid()) return;
  c.Pen.Color = clBlack;
  c.Brush.Color = clRed;
  c.Brush.Style = bsSolid;
  for (const TIEPoint& p : r->ScreenPoints) c.Rectangle(p.x - 3, p.y - 3, p.x + 4, p.y + 4);
}

// ---- one pass ---------------------------------------------------------------------------------

bool TImageVect::DrawObjects(bool toPictureCoords, TIEBitmap& dest, bool antialias, int hobj, int layer,
                             bool throughAreaCopy) {
  (void)antialias;  // the canvas reads ObjAntialias and the interaction state itself
  // An empty destination counts as success, and the memory flag is not touched.
  if (dest.IsEmpty()) return true;
  // This pass's own answer; a failure also stays noted for the DrawLayersTo around it.
  const bool before = ShortOfMemory();
  SetShortOfMemory(false);
  std::vector<int> handles;
  // -3 draws the whole drawing order. A handle of 0 or more, or -2, goes through ResolveHandle to
  // one object. Any other negative value draws nothing, and handles still negative after resolving
  // are skipped.
  if (hobj == -3) handles = DrawingOrder();
  else if (hobj >= 0 || hobj == -2) handles.push_back(ResolveHandle(hobj));
  for (int h : handles) {
    TVectObjectRecord* r = ObjectRecord(h);
    if (!r || h < 0) continue;
    const bool shadow = r->SoftShadow && r->SoftShadow->Enabled;
    const bool textKind = r->Kind == okText || r->Kind == okMemo;
    // While Interacting every object draws directly. Otherwise it draws directly only with no
    // shadow, no highlight, no blend operation, a destination without alpha, and either full
    // opacity or a kind other than text or memo. So a half-transparent box draws directly with
    // canvas transparency, while a half-transparent text goes through the work bitmap.
    const bool direct = Interacting || (!shadow && !r->Highlight && (r->Transparency >= 255 || !textKind) &&
                                        r->BlendOperation == 0 && !dest.HasAlpha());
    if (direct) DrawObject(*r, h, layer, false, 1.0, !toPictureCoords, true, dest, throughAreaCopy);
    else DrawObjectThroughWork(*r, h, layer, dest, false);
  }
  const bool ok = !ShortOfMemory();
  SetShortOfMemory(before || !ok);
  return ok;
}

// The part of the work bitmap to prepare for one object, in destination pixels. It is the object's
// mapped box grown by a margin; the object's own layer is always used for the mapping.
TIERect TImageVect::WorkFillArea(const TVectObjectRecord& r, int layer, const TIEBitmap& dest) const {
  const TIERect whole = TIERect::Sized(dest.Width(), dest.Height());
  // Kinds whose drawing reaches past their edges by text or shapes of their own take it all.
  if (OnBeforeDrawObject || OnAfterDrawObject || supersampling_) return whole;
  switch (r.Kind) {
    case okLine:
    case okLineLabel:
    case okRuler:
    case okAngle:
    case okExtendedObject:
      return whole;
    case okText:
      if (r.PathPointCount() > 0) return whole;
      break;
    default:
      break;
  }
  const int want = layer == -1 ? r.LayerIndex : layer;
  (void)want;
  const double zx = Mapping.zoomX, zy = Mapping.zoomY;
  // min/max over both edges allows Left > Right. The + 1 makes the far side exclusive.
  const std::int64_t x1 = std::min(ToDestinationX(r.Left, true, 1, r.LayerIndex), ToDestinationX(r.Right, true, 1, r.LayerIndex));
  const std::int64_t x2 = std::max(ToDestinationX(std::int64_t(r.Right) + 1, true, 1, r.LayerIndex),
                                   ToDestinationX(std::int64_t(r.Left) + 1, true, 1, r.LayerIndex));
  const std::int64_t y1 = std::min(ToDestinationY(r.Top, true, 1, r.LayerIndex), ToDestinationY(r.Bottom, true, 1, r.LayerIndex));
  const std::int64_t y2 = std::max(ToDestinationY(std::int64_t(r.Bottom) + 1, true, 1, r.LayerIndex),
                                   ToDestinationY(std::int64_t(r.Top) + 1, true, 1, r.LayerIndex));
  // Example of the margin: pen 3 at zoom 1 gives g = 10, so a box over view columns 100..149
  // prepares columns 90..159.
  std::int64_t g = 2 * std::int64_t(ScaledPenWidth(r.Highlight ? 1 : r.PenWidth, zx, zy)) + 4;
  if (r.SoftShadow && r.SoftShadow->Enabled) {
    const TIEVSoftShadow& s = *r.SoftShadow;
    const double radius = std::isfinite(s.Radius) ? std::clamp(s.Radius, 0.0, 1.0e6) : 0.0;
    // Shadow margin: five times the radius plus twice the larger offset, at least 1. Radius 2 with
    // offsets (3, -5) gives m = 10 + 10 = 20, adding 44 to g.
    const std::int64_t m = std::max<std::int64_t>(
        1, std::int64_t(std::trunc(5 * radius)) +
               2 * std::max(std::abs(std::int64_t(s.OffsetX)), std::abs(std::int64_t(s.OffsetY))));
    g += 2 * m + 4;
  }
  const TIERect a{HeldInt(x1 - g), HeldInt(y1 - g), HeldInt(x2 + g), HeldInt(y2 + g)};
  // The result may be empty; the caller then draws nothing.
  return a.ClippedTo(dest);
}

// Draws the object in colour into work_, draws its coverage into work_'s alpha, adds the soft
// shadow, then composites that area onto dest with the blend operation. wholeFill prepares the
// whole work bitmap and is set when the object must be drawn again after reaching past a partial
// fill.
void TImageVect::DrawObjectThroughWork(TVectObjectRecord& r, int hobj, int layer, TIEBitmap& dest, bool wholeFill) {
  // The supersampled path draws at twice the size when antialiasing is on, then resamples down.
  const int scale = supersampling_ && ObjAntialias ? 2 : 1;
  const std::int64_t W64 = std::int64_t(dest.Width()) * scale, H64 = std::int64_t(dest.Height()) * scale;
  // A destination too large at this scale is skipped without noting a memory shortage.
  if (W64 > INT32_MAX || H64 > INT32_MAX) return;
  const int W = int(W64), H = int(H64);
  // Reallocated only when the size or format changed, so successive objects reuse one bitmap.
  if (work_.Width() != W || work_.Height() != H || work_.PixelFormat() != ie24RGB) {
    work_.RemoveAlphaChannel();
    if (!work_.Allocate(W, H, ie24RGB)) return NoteShortOfMemory();
  }
  TIEBitmap* alpha = work_.AlphaBitmap();
  // An alpha channel of the wrong size is dropped and fetched again; a missing or empty one counts
  // as out of memory.
  if (!alpha || alpha->Width() != W || alpha->Height() != H) {
    work_.RemoveAlphaChannel();
    alpha = work_.AlphaBitmap();
    if (!alpha || alpha->IsEmpty()) return NoteShortOfMemory();
  }
  // Kept so that a redraw over the whole bitmap can undo the counts of the attempt it replaces.
  const int countBefore = drawnCount_;
  // Only what the object can touch is prepared; should its drawing reach further, the object
  // is drawn again over a wholly prepared work bitmap, so the pixels are the same either way.
  const TIERect fill =
      wholeFill || scale != 1 || FillWholeWorkBitmap ? TIERect::Sized(W, H) : WorkFillArea(r, layer, dest);
  if (fill.IsEmpty()) return;
  // A fill that already covers everything needs no containment checks below.
  wholeFill = wholeFill || fill == TIERect::Sized(W, H);
  // Work pixels the colour pass leaves unpainted hold the pen colour, not what an earlier object
  // left there.
  work_.FillArea(fill.x1, fill.y1, fill.LastX(), fill.LastY(), double(ResolveSystemColor(r.PenColor)));
  // For highlight, the destination's pixels under the object's box are copied into work_ first, so
  // AndFillRect in DrawKind combines the brush with the picture itself. At scale 2 they are
  // composited up to double size.
  if (r.Highlight && dest.PixelFormat() == ie24RGB) {
    const int x1 = ToDestinationX(r.Left, true, 1, r.LayerIndex), x2 = ToDestinationX(r.Right, true, 1, r.LayerIndex);
    const int y1 = ToDestinationY(r.Top, true, 1, r.LayerIndex), y2 = ToDestinationY(r.Bottom, true, 1, r.LayerIndex);
    const TIERect hr = TIERect::FromInclusive(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2))
                           .ClippedTo(dest);
    if (!hr.IsEmpty()) {
      if (scale == 1)
        dest.CopyArea(work_, hr.x1, hr.y1, hr.x1, hr.y1, int(hr.Width()), int(hr.Height()));
      else
        CompositeIntoDefaults(dest, work_, hr.x1 * scale, hr.y1 * scale, int(hr.Width()) * scale,
                              int(hr.Height()) * scale, hr.x1, hr.y1, int(hr.Width()), int(hr.Height()));
    }
  }
  // Clears workPass_ on every way out of this call, including the early returns and after
  // redoWhole.
  struct PassFlag {
    bool& f;
    ~PassFlag() { f = false; }
  } passFlag{workPass_};
  workPass_ = true;
  // The colour pass. False means the object is on another layer, hidden or outside the view;
  // nothing is composited then.
  if (!DrawObject(r, hobj, layer, false, scale, true, true, work_, false)) return;

  // The drawn area: DrawnRect grown by the pen width on each side, with right and bottom made
  // exclusive, clipped to work_.
  const auto areaOf = [&](const TVectObjectRecord& rec) {
    const std::int64_t pw = rec.DrawnPenWidth;
    return TIERect{HeldInt(std::int64_t(rec.DrawnRect.Left) - pw), HeldInt(std::int64_t(rec.DrawnRect.Top) - pw),
                   HeldInt(std::int64_t(rec.DrawnRect.Right) + pw + 1), HeldInt(std::int64_t(rec.DrawnRect.Bottom) + pw + 1)}
        .ClippedTo(work_);
  };
  // An empty area counts as inside, since nothing was drawn beyond the fill.
  const auto inside = [&](const TIERect& a) {
    return a.IsEmpty() || (a.x1 >= fill.x1 && a.y1 >= fill.y1 && a.x2 <= fill.x2 && a.y2 <= fill.y2);
  };
  std::int64_t shadowReach = 0;
  if (r.SoftShadow && r.SoftShadow->Enabled) {
    const TIEVSoftShadow& s = *r.SoftShadow;
    const double radius = std::isfinite(s.Radius) ? std::clamp(s.Radius, 0.0, 1.0e6) : 0.0;
    // Twice the shadow margin of WorkFillArea plus 2, so the blur around the drawn area must also
    // lie in the prepared fill. Radius 2 with offsets (3, -5) gives 2 * 20 + 2 = 42.
    shadowReach = 2 * std::max<std::int64_t>(1, std::int64_t(std::trunc(5 * radius)) +
                                                    2 * std::max(std::abs(std::int64_t(s.OffsetX)),
                                                                 std::abs(std::int64_t(s.OffsetY)))) +
                  2;
  }
  const auto reach = [&](TIERect a) {
    if (a.IsEmpty()) return a;
    return TIERect{HeldInt(a.x1 - shadowReach), HeldInt(a.y1 - shadowReach), HeldInt(a.x2 + shadowReach),
                   HeldInt(a.y2 + shadowReach)}
        .ClippedTo(work_);
  };
  // The nested call fills the whole work bitmap and skips both containment checks, so it never
  // redraws again. Resetting drawnCount_ drops the counts of this attempt.
  const auto redoWhole = [&] {
    drawnCount_ = countBefore;
    workPass_ = false;
    DrawObjectThroughWork(r, hobj, layer, dest, true);
  };
  if (!wholeFill && !inside(reach(areaOf(r)))) return redoWhole();

  // Alpha 0 across the fill, so only pixels the object draws show through.
  alpha->FillArea(fill.x1, fill.y1, fill.LastX(), fill.LastY(), 0);
  const int drawnAfterColour = drawnCount_;
  // A picture object is drawn into work_ a second time. With workPass_ set it is copied with its
  // own alpha, so its transparency reaches the work alpha.
  const bool picture = r.Kind == okBitmap && StoredBitmap(r.Picture);
  if (picture) {
    DrawObject(r, hobj, layer, false, scale, true, true, work_, false);
  } else {
    const TColor saved[4] = {r.PenColor, r.BrushColor, r.LabelBrushColor, r.BorderColor};
    // Other kinds are drawn once more into the alpha bitmap, all colours set to a grey of the
    // transparency level. Transparency 128 gives 0x808080, so every pixel the object paints gets
    // alpha 128, and at 255 it is opaque.
    const int t = std::clamp(r.Transparency, 0, 255);
    const TColor grey = TColor(t) | (TColor(t) << 8) | (TColor(t) << 16);
    r.PenColor = r.BrushColor = r.LabelBrushColor = r.BorderColor = grey;
    DrawObject(r, hobj, layer, true, scale, true, true, *alpha, false);
    r.PenColor = saved[0], r.BrushColor = saved[1], r.LabelBrushColor = saved[2], r.BorderColor = saved[3];
  }
  drawnCount_ = drawnAfterColour;  // one object, one count
  TIERect area = areaOf(r);
  // The alpha pass may reach other pixels than the colour pass, so its extent is checked again.
  if (!wholeFill && !inside(reach(area))) return redoWhole();
  if (scale != 1) area = TIERect{area.x1 + 2, area.y1 + 2, area.x2 - 2, area.y2 - 2};
  if (area.IsEmpty()) return;
  if (r.SoftShadow && r.SoftShadow->Enabled) {
    const TIEVSoftShadow& s = *r.SoftShadow;
    // The shadow is drawn into work_ at scaled offset and radius around the drawn area. The
    // returned margin grows the area to be composited.
    const int m = DrawObjectSoftShadow(work_, HeldInt(std::int64_t(s.OffsetX) * scale), HeldInt(std::int64_t(s.OffsetY) * scale),
                                       s.Radius * scale, s.Intensity, s.ShadowColor, area.x1, area.y1, area.LastX(),
                                       area.LastY());
    area = TIERect{std::max(0, HeldInt(std::int64_t(area.x1) - m)), std::max(0, HeldInt(std::int64_t(area.y1) - m)),
                   HeldInt(std::int64_t(area.x2) + m), HeldInt(std::int64_t(area.y2) + m)}
               .ClippedTo(work_);
    if (area.IsEmpty()) return;
  }
  alpha->SetFull(false);
  const auto op = static_cast<TPixelBlendOp>(r.BlendOperation);
  // Supersampled: work coordinates are halved, with the start floored and the end rounded up.
  // Example: work columns 101..250 (x2 251) give destination 50..125 (dx2 = 126). Only 24-bit RGB
  // destinations take this path's result.
  if (scale != 1) {
    // Down to the destination's size through the global resample filter.
    const int dx1 = area.x1 / scale, dy1 = area.y1 / scale;
    const int dx2 = std::min(dest.Width(), (area.x2 + scale - 1) / scale), dy2 = std::min(dest.Height(), (area.y2 + scale - 1) / scale);
    if (dx2 <= dx1 || dy2 <= dy1 || dest.PixelFormat() != ie24RGB) return;
    if (!CompositeIntoDefaults(work_, dest, dx1, dy1, dx2 - dx1, dy2 - dy1, dx1 * scale, dy1 * scale,
                               (dx2 - dx1) * scale, (dy2 - dy1) * scale, 255, GlobalSettings().DefaultResampleFilter,
                               op, 1.0))
      NoteShortOfMemory();
    return;
  }
  const int ax = area.x1, ay = area.y1, aw = int(area.Width()), ah = int(area.Height());
  // Three cases. A 24-bit destination with alpha is composited over its alpha. Other pixel formats
  // go through a 24-bit copy of the area, which is composited and written back. A plain 24-bit
  // destination is composited in place.
  if (dest.HasAlpha() && dest.PixelFormat() == ie24RGB) {
    CompositeOverAlpha(dest, work_, ax, ay, aw, ah, 255, rfNone, op, false, ax, ay, 1.0);
  } else if (dest.PixelFormat() != ie24RGB) {
    auto temp = TIEBitmap::CreateFromArea(dest, ax, ay, area.LastX(), area.LastY(), ie24RGB);
    if (!temp || temp->IsEmpty()) return NoteShortOfMemory();
    CompositeIntoDefaults(work_, *temp, 0, 0, aw, ah, ax, ay, aw, ah, 255, rfNone, op, 1.0);
    if (!WriteBackArea(*temp, dest, ax, ay)) NoteShortOfMemory();
  } else {
    CompositeIntoDefaults(work_, dest, ax, ay, aw, ah, ax, ay, aw, ah, 255, rfNone, op, 1.0);
  }
}

// ---- one object -------------------------------------------------------------------------------

bool TImageVect::DrawObject(TVectObjectRecord& r, int hobj, int layer, bool drawingAlpha, double scale, bool toView,
                            bool clipToView, TIEBitmap& dest, bool throughAreaCopy) {
  // Layer -1 means the object's own layer, so it always matches. Any other layer draws only that
  // layer's objects.
  const int want = layer == -1 ? r.LayerIndex : layer;
  if (want != r.LayerIndex) return false;
  // Picture coordinates draw at zoom 1. A supersampling scale multiplies both zooms, so pen widths
  // and label sizes grow with the work bitmap.
  double zx = toView ? Mapping.zoomX : 1.0, zy = toView ? Mapping.zoomY : 1.0;
  if (scale > 1) zx *= scale, zy *= scale;
  const int li = r.LayerIndex;
  // x1..y2 are the mapped edge pixels. xr and yb are where Right + 1 and Bottom + 1 land, the
  // first pixel past the object.
  int x1 = ToDestinationX(r.Left, toView, scale, li), y1 = ToDestinationY(r.Top, toView, scale, li);
  int x2 = ToDestinationX(r.Right, toView, scale, li), y2 = ToDestinationY(r.Bottom, toView, scale, li);
  int xr = ToDestinationX(std::int64_t(r.Right) + 1, toView, scale, li);
  int yb = ToDestinationY(std::int64_t(r.Bottom) + 1, toView, scale, li);
  // Highlight forces the record's own pen width to 1, and it stays so afterwards.
  if (r.Highlight) r.PenWidth = 1;
  const int w = ScaledPenWidth(r.PenWidth, zx, zy);
  // Zoomed out, a picture ends just before where Right + 1 lands. When Right and Right + 1 map to
  // the same view pixel, the picture stops one pixel short of it.
  if (r.Kind == okBitmap) {
    if (zx < 1.0) x2 = xr - 1;
    if (zy < 1.0) y2 = yb - 1;
  }

  // Recorded even for hidden objects. The drawing then widens it through Widen, and
  // DrawObjectThroughWork reads both fields.
  r.DrawnRect = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  r.DrawnPenWidth = w;
  if (!(r.StyleFlags & ievsVisible)) return false;
  if (clipToView) {
    const TIERect view = LayerViewport(li).ClippedTo(dest);
    // The inclusive edges are made exclusive. An object wholly outside its layer's viewport on
    // this destination is skipped, and the count does not rise.
    const TIERect box{std::min(x1, x2), std::min(y1, y2), HeldInt(std::int64_t(std::max(x1, x2)) + 1),
                      HeldInt(std::int64_t(std::max(y1, y2)) + 1)};
    if (view.Intersected(box).IsEmpty()) return false;
  }

  // With an area copy the canvas works on a 24-bit copy of the object's surroundings.
  TIEBitmap* target = &dest;
  std::unique_ptr<TIEBitmap> area;
  int ox = 0, oy = 0;
  if (throughAreaCopy && !drawingAlpha) {
    // The copy reaches twice the pen width past the box on each side. Example: pen 3 over columns
    // 100..150 copies columns 94..157, clipped to dest. All coordinates are then shifted into the
    // copy.
    const std::int64_t g = 2 * std::int64_t(w);
    const TIERect a = TIERect{HeldInt(std::int64_t(std::min(x1, x2)) - g), HeldInt(std::int64_t(std::min(y1, y2)) - g),
                              HeldInt(std::int64_t(std::max(xr, x2)) + g + 1), HeldInt(std::int64_t(std::max(yb, y2)) + g + 1)}
                          .ClippedTo(dest);
    if (a.IsEmpty()) return false;
    area = TIEBitmap::CreateFromArea(dest, a.x1, a.y1, a.LastX(), a.LastY(), ie24RGB);
    if (!area || area->IsEmpty()) {
      NoteShortOfMemory();
      return false;
    }
    ox = a.x1, oy = a.y1;
    target = area.get();
    x1 -= ox, x2 -= ox, xr -= ox, y1 -= oy, y2 -= oy, yb -= oy;
  }

  // The object's box in dest coordinates, handed to both callbacks whether or not an area copy is
  // used.
  const TIERect destRect{std::min(x1, x2) + ox, std::min(y1, y2) + oy, HeldInt(std::int64_t(std::max(x1, x2)) + ox + 1),
                         HeldInt(std::int64_t(std::max(y1, y2)) + oy + 1)};
  // Stored for the helpers (polylines, angles, labels) that map picture points themselves and must
  // follow the same mapping and offset.
  drawToView_ = toView, drawScale_ = scale, drawOx_ = ox, drawOy_ = oy;
  bool handled = false;
  // A callback that sets handled skips the built-in drawing. It receives dest, never the area
  // copy.
  if (OnBeforeDrawObject) OnBeforeDrawObject(hobj, dest, destRect, drawingAlpha, handled);
  TIEEdges saved = r.DrawnRect;
  // DrawnRect is moved into target coordinates, so the Widen calls made while drawing stay
  // consistent; it is moved back afterwards.
  r.DrawnRect = {saved.Left - ox, saved.Top - oy, saved.Right - ox, saved.Bottom - oy};
  if (!handled) {
    TIECanvas canvas(*target, ObjAntialias && !Interacting);
    // In the work and alpha passes the canvas draws opaque, because the object's transparency is
    // applied through the work alpha instead.
    const int t = (workPass_ || drawingAlpha) ? 255 : std::clamp(r.Transparency, 0, 255);
    canvas.Pen.Style = r.PenStyle;
    canvas.Pen.Width = w;
    canvas.Pen.Color = r.PenColor;
    canvas.Pen.Transparency = t;
    canvas.Brush.Transparency = t;
    DrawKind(canvas, r, hobj, *target, drawingAlpha, zx, zy, x1, y1, x2, y2, xr, yb, w);
    // ScreenPoints were made in area-copy coordinates; shifting them back puts them in dest
    // coordinates for DrawPolylineHandles.
    if (r.Kind == okPolyLine && (ox || oy))
      for (TIEPoint& p : r.ScreenPoints) p.x += ox, p.y += oy;
  }
  r.DrawnRect = {r.DrawnRect.Left + ox, r.DrawnRect.Top + oy, r.DrawnRect.Right + ox, r.DrawnRect.Bottom + oy};
  if (area && !WriteBackArea(*area, dest, ox, oy)) NoteShortOfMemory();
  // Counted even when a callback did the drawing.
  ++drawnCount_;
  if (OnAfterDrawObject) OnAfterDrawObject(hobj, dest, destRect, drawingAlpha, handled);
  return true;
}

void TImageVect::DrawKind(TIECanvas& c, TVectObjectRecord& r, int hobj, TIEBitmap& dest, bool drawingAlpha,
                          double zx, double zy, int x1, int y1, int x2, int y2, int xr, int yb, int w) {
  (void)xr, (void)yb;
  const auto brush = [&] {
    c.Brush.Color = r.BrushColor;
    c.Brush.Style = r.BrushStyle;
  };
  switch (r.Kind) {
    case okLine:
    case okLineLabel: {
      // Round caps only for pens wider than one pixel; they are reset so later shapes keep square
      // ends.
      c.Pen.RoundCaps = w > 1;
      c.Line(x1, y1, x2, y2);
      c.Pen.RoundCaps = false;
      Widen(r, x1, y1), Widen(r, x2, y2);
      brush();
      // Arrow sizes follow the zoom and round to whole pixels. Each arrow points away from the
      // other end of the line.
      const double sw = std::nearbyint(r.ShapeWidth * zx), sh = std::nearbyint(r.ShapeHeight * zy);
      DrawArrow(c, r, r.BeginShape, x1, y1, x2, y2, sw, sh);
      DrawArrow(c, r, r.EndShape, x2, y2, x1, y1, sw, sh);
      if (r.Kind == okLineLabel) DrawLineLabel(c, r, x1, y1, x2, y2, zx, r.LayerIndex);
      break;
    }
    case okBox:
      brush();
      c.Pen.Join = iepjMiter;
      // The highlight box is AND-filled with the brush colour on its inclusive edges, so the
      // picture under it shows through tinted. Other boxes use the canvas with exclusive far
      // edges.
      if (r.Highlight) AndFillRect(dest, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), r.BrushColor);
      else c.Rectangle(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
      break;
    case okEllipse:
      brush();
      c.Ellipse(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
      break;
    case okArc: {
      brush();
      // The end points lie on the ellipse inscribed in the box, at ArcBegin and ArcEnd in radians.
      // Example: box 0..100 by 0..50 with ArcBegin 0 gives (100, 25). Since y grows downward,
      // positive angles turn downward.
      const double rx = (double(x2) - x1) / 2, ry = (double(y2) - y1) / 2;
      const double sx = x1 + rx + rx * std::cos(r.ArcBegin), sy = y1 + ry + ry * std::sin(r.ArcBegin);
      const double ex = x1 + rx + rx * std::cos(r.ArcEnd), ey = y1 + ry + ry * std::sin(r.ArcEnd);
      c.Arc(x1, y1, x2 + 1, y2 + 1, sx, sy, ex, ey);
      break;
    }
    case okBitmap:
      brush();
      DrawPictureObject(r, hobj, dest, x1, y1, x2, y2, w, drawingAlpha);
      break;
    case okText:
    case okMemo: {
      c.Pen.Join = iepjMiter;
      brush();
      // The picture behind the text is drawn only in colour passes, never into an alpha bitmap.
      if (r.PictureBehindText && !drawingAlpha) DrawPictureObject(r, hobj, dest, x1, y1, x2, y2, w, drawingAlpha);
      // An empty text still has its box, which the text drawing paints alone; no text at all
      // draws nothing.
      if (!r.Text) break;
      // Straight text draws over a clear brush; memos and text on a path keep the object's brush.
      if (r.Kind == okText && r.PathPoints.empty()) c.Brush.Style = bsClear;
      // A TextPainter callback takes the place of the built-in text drawing.
      if (TextPainter) {
        const TIERect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        TextPainter(c, rect, r.DrawnRect, drawingAlpha, zy, zx, hobj, r);
      } else if (c.IsValid()) {
        TIEQtTextCanvas text(c.Painter());
        TIETextObjectOptions o;
        o.ZoomObjectsWidth = ZoomObjectsWidth;
        // The object being typed into is shown by its editor on screen; flattened pictures
        // draw it whole.
        o.Edited = hobj == EditedObject && onScreenPass_;
        o.PenWidth = w;
        DrawTextObject(text, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), r, drawingAlpha,
                       zy, zx, o);
      }
      break;
    }
    case okRuler:
      c.Pen.Join = iepjMiter;
      brush();
      DrawRuler(c, r, x1, y1, x2, y2, zx, w);
      break;
    case okPolyLine: {
      brush();
      c.Pen.Join = iepjRound;
      const TIEEdges& b = r.PointsBounds;
      // A polyline whose points all coincide draws nothing and keeps its old ScreenPoints.
      if (b.Left == b.Right && b.Top == b.Bottom) break;
      if (r.ScreenPoints.capacity() < r.Points.size()) r.ScreenPoints.reserve(r.Points.size() * 2);
      r.ScreenPoints.clear();
      std::vector<QPointF> pts;
      pts.reserve(r.Points.size());
      const double bx = double(b.Right) - b.Left, by = double(b.Bottom) - b.Top;
      // Points scale from PointsBounds to the current edges. Example: bounds 0..10 and edges
      // 100..120 give sx = 2, so point x = 5 lands at 110 before mapping.
      const double sx = bx != 0 ? (double(r.Right) - r.Left) / bx : 1.0, sy = by != 0 ? (double(r.Bottom) - r.Top) / by : 1.0;
      for (const TIEPoint& p : r.Points) {
        const std::int64_t px = std::int64_t(r.Left) + RoundHeld((double(p.x) - b.Left) * sx);
        const std::int64_t py = std::int64_t(r.Top) + RoundHeld((double(p.y) - b.Top) * sy);
        // Mapped by the mode and scale the surrounding DrawObject stored, less the area-copy
        // offset.
        const int vx = ToDestinationX(px, drawToView_, drawScale_, r.LayerIndex) - drawOx_;
        const int vy = ToDestinationY(py, drawToView_, drawScale_, r.LayerIndex) - drawOy_;
        r.ScreenPoints.push_back({vx, vy});
        pts.emplace_back(vx, vy);
        Widen(r, vx, vy);
      }
      if (r.Closed) c.Polygon(pts);
      else c.Polyline(pts);
      // After a supersampled draw the stored points are divided back to destination size,
      // truncating toward zero.
      if (drawScale_ > 1)
        for (TIEPoint& q : r.ScreenPoints) q = {HeldInt(q.x / drawScale_), HeldInt(q.y / drawScale_)};
      polylineScale_ = drawScale_;
      break;
    }
    case okAngle:
      c.Pen.Join = iepjMiter;
      DrawAngle(c, r, drawToView_, drawScale_, w, zx, r.LayerIndex);
      break;
    case okExtendedObject:
      if (r.ExtendedObject) r.ExtendedObject->Draw(c, zx, zy, drawingAlpha, x1, y1, x2, y2);
      break;
    default:
      break;
  }
}

// ---- pictures ---------------------------------------------------------------------------------

void TImageVect::DrawPictureFrame(TVectObjectRecord& r, TIEBitmap& dest, int& x1, int& y1, int& x2, int& y2, int w) {
  // A 24-bit destination takes the colour value; any other format takes its red channel as the
  // single sample value.
  const TColor col = ResolveSystemColor(r.PenColor);
  const double value = dest.PixelFormat() == ie24RGB ? double(col) : double(ColorToBGR(col).r);
  TIEBitmap* alpha = dest.HasAlpha() ? dest.AlphaBitmap() : nullptr;
  const auto line = [&](int a, int b, int c, int d) {
    dest.FillArea(a, b, c, d, value);
    if (alpha) alpha->FillArea(a, b, c, d, 255);
  };
  // Each pass paints a one-pixel frame and moves the edges inward, so the by-reference edges end
  // up describing the inside. Example: w = 2 over 10..50 leaves 12..48 for the picture. A box that
  // collapses stops the loop early. Where the destination has alpha, the frame is made opaque.
  for (int i = 0; i < w && x1 <= x2 && y1 <= y2; ++i) {
    line(x1, y1, x2, y1);
    line(x1, y2, x2, y2);
    line(x1, y1, x1, y2);
    line(x2, y1, x2, y2);
    ++x1, ++y1, --x2, --y2;
  }
}

TIEBitmap* TImageVect::StretchedPicture(int hobj, TVectObjectRecord& r, TIEBitmap& pic, const TIEBitmap& dest, int x1,
                                        int y1, std::int64_t dw, std::int64_t dh, TResampleFilter filter, int& cx, int& cy, int& cw,
                                        int& ch) {
  (void)r;
  TClippedDraw d;
  // The clipped placement is computed and returned even when there is no cache slot.
  if (!ClipLikeRenderer(x1, y1, dw, dh, pic.Width(), pic.Height(), dest.Width(), dest.Height(), d)) return nullptr;
  cx = d.xDst, cy = d.yDst, cw = d.dxDst, ch = d.dyDst;
  // A negative handle has no cache slot; the caller then stretches its own copy.
  if (hobj < 0) return nullptr;
  if (stretch_.size() <= std::size_t(hobj)) stretch_.resize(std::size_t(hobj) + 1);
  StretchCache& k = stretch_[std::size_t(hobj)];
  const std::uint64_t serial = stored_[std::size_t(r.Picture)].serial;
  // The cache holds only the visible clipped part, so it is reused only when the picture, its
  // serial, the full size, the source area, the clipped size and the filter all match. Scrolling
  // or zooming builds a new one.
  if (k.bitmap && k.picture == r.Picture && k.serial == serial && k.dxDst == dw && k.dyDst == dh && k.xSrc == d.xSrc &&
      k.ySrc == d.ySrc && k.dxSrc == d.dxSrc && k.dySrc == d.dySrc && k.cxDst == cw && k.cyDst == ch && k.filter == filter)
    return k.bitmap.get();
  // The entry is cleared before stretching, so a failed stretch leaves no stale bitmap behind.
  k = StretchCache{};
  k.bitmap = StretchedArea(pic, d.xSrc, d.ySrc, d.dxSrc, d.dySrc, cw, ch, filter, true);
  if (!k.bitmap) return nullptr;
  k.picture = r.Picture, k.serial = serial, k.dxDst = dw, k.dyDst = dh;
  k.xSrc = d.xSrc, k.ySrc = d.ySrc, k.dxSrc = d.dxSrc, k.dySrc = d.dySrc, k.cxDst = cw, k.cyDst = ch;
  k.filter = filter;
  return k.bitmap.get();
}

void TImageVect::DrawPictureObject(TVectObjectRecord& r, int hobj, TIEBitmap& dest, int x1, int y1, int x2, int y2,
                                   int w, bool drawingAlpha) {
  // An out-of-range or missing picture draws nothing. This check also covers the stored_ lookup in
  // StretchedPicture.
  if (r.Picture < 0 || r.Picture >= StoredBitmapCount() || !stored_[std::size_t(r.Picture)].bitmap) return;
  TIEBitmap& pic = *stored_[std::size_t(r.Picture)].bitmap;
  if (pic.IsEmpty()) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  Widen(r, x1, y1), Widen(r, x2, y2);
  if (r.PictureBorder) DrawPictureFrame(r, dest, x1, y1, x2, y2, w);
  // A frame as wide as the box leaves nothing for the picture.
  if (x1 > x2 || y1 > y2) return;

  TIEBitmap* target = &dest;
  std::unique_ptr<TIEBitmap> area;
  int ox = 0, oy = 0;
  // Non-24-bit destinations are drawn through a 24-bit copy of the box, which is written back at
  // the end.
  if (dest.PixelFormat() != ie24RGB) {
    const TIERect a = TIERect{x1, y1, HeldInt(std::int64_t(x2) + 1), HeldInt(std::int64_t(y2) + 1)}.ClippedTo(dest);
    if (a.IsEmpty()) return;
    area = TIEBitmap::CreateFromArea(dest, a.x1, a.y1, a.LastX(), a.LastY(), ie24RGB);
    if (!area || area->IsEmpty()) return NoteShortOfMemory();
    target = area.get();
    ox = a.x1, oy = a.y1;
  }
  const std::int64_t dx = std::int64_t(x1) - ox, dy = std::int64_t(y1) - oy;
  const std::int64_t dw = std::int64_t(x2) - x1 + 1, dh = std::int64_t(y2) - y1 + 1;
  // No filter while interacting.
  const TResampleFilter filter = Interacting ? rfNone : BitmapResampleFilter;
  const int level = std::clamp(r.Transparency, 0, 255);
  // The colour pass into the work bitmap copies the picture with its alpha; everything else lays
  // it on by its alpha at the object's strength, adding no alpha to the destination.
  const bool copyWithAlpha = workPass_ && !drawingAlpha;
  TIEBitmap* src = &pic;
  TClippedDraw d{};
  // Resampled only with a filter and a size that differs. The stretched copy is drawn 1:1, so it
  // gives the same pixels as the renderer's filtered draw. Otherwise the renderer draws the
  // clipped area itself without a filter.
  if (filter != rfNone && (dw != pic.Width() || dh != pic.Height())) {
    int cx = 0, cy = 0, cw = 0, ch = 0;
    std::unique_ptr<TIEBitmap> own;
    TIEBitmap* s = StretchedPicture(hobj, r, pic, *target, HeldInt(dx), HeldInt(dy), dw, dh, filter, cx, cy, cw, ch);
    if (!s) {
      TClippedDraw c;
      if (!ClipLikeRenderer(dx, dy, dw, dh, pic.Width(), pic.Height(), target->Width(), target->Height(), c)) return;
      own = StretchedArea(pic, c.xSrc, c.ySrc, c.dxSrc, c.dySrc, c.dxDst, c.dyDst, filter, true);
      if (!own) return NoteShortOfMemory();
      s = own.get();
      cx = c.xDst, cy = c.yDst, cw = c.dxDst, ch = c.dyDst;
    }
    d = {cx, cy, cw, ch, 0, 0, cw, ch};
    if (copyWithAlpha) CompositeObject(*s, *target, cx, cy, cw, ch, 0, 0, cw, ch, rfNone, level, 1.0);
    else CompositeIntoDefaults(*s, *target, cx, cy, cw, ch, 0, 0, cw, ch, level, rfNone, pboNormal, 1.0);
  } else {
    if (!ClipLikeRenderer(dx, dy, dw, dh, pic.Width(), pic.Height(), target->Width(), target->Height(), d)) return;
    if (copyWithAlpha)
      CompositeObject(*src, *target, d.xDst, d.yDst, d.dxDst, d.dyDst, d.xSrc, d.ySrc, d.dxSrc, d.dySrc, rfNone, level, 1.0);
    else
      CompositeIntoDefaults(*src, *target, d.xDst, d.yDst, d.dxDst, d.dyDst, d.xSrc, d.ySrc, d.dxSrc, d.dySrc, level,
                            rfNone, pboNormal, 1.0);
  }
  if (area && !WriteBackArea(*area, dest, ox, oy)) NoteShortOfMemory();
}

// ---- lines, labels, rulers, angles ------------------------------------------------------------

void TImageVect::DrawArrow(TIECanvas& c, TVectObjectRecord& r, int shape, double x, double y, double fromX,
                           double fromY, double width, double length) {
  // Only shapes 1 and 2 draw. Example: end (100, 0) seen from (0, 0), width 10, length 20. Shape 1
  // gives (100, 5), (100, -5), (120, 0), a head beyond the end. Shape 2 gives (100, 0), (80, 5),
  // (80, -5), with its tip on the end.
  if (shape != 1 && shape != 2) return;
  const double a = std::atan2(y - fromY, x - fromX);
  const double ux = std::cos(a), uy = std::sin(a), px = -uy, py = ux, b = width / 2, L = length;
  std::vector<QPointF> p;
  if (shape == 1) p = {{x + b * px, y + b * py}, {x - b * px, y - b * py}, {x + L * ux, y + L * uy}};
  else p = {{x, y}, {x - L * ux + b * px, y - L * uy + b * py}, {x - L * ux - b * px, y - L * uy - b * py}};
  c.Polygon(p);
  for (const QPointF& q : p) Widen(r, q.x(), q.y());
}

void TImageVect::DrawLineLabel(TIECanvas& c, TVectObjectRecord& r, int x1, int y1, int x2, int y2, double zoomX,
                               int layer) {
  if (!r.Text || r.Text->empty()) return;
  const QString text = FromWindows1252(*r.Text);
  // Without a font the label uses height 11. Its absolute value times the zoom gives the pixel
  // height.
  const int lh = r.Font ? r.Font->Height : -11;
  const QFont font = LabelFont(r.Font, RoundHeld(std::abs(double(lh)) * zoomX));
  QPainter& p = c.Painter();
  p.setFont(font);
  const QFontMetrics fm(font);
  const int tw = fm.horizontalAdvance(text), th = fm.ascent() + fm.descent();
  // LabelPosition 1 anchors the label at the start point; any other value anchors it at the end
  // point.
  const bool first = r.LabelPosition == 1;
  const int ax = first ? x1 : x2, ay = first ? y1 : y2, bx = first ? x2 : x1, by = first ? y2 : y1;
  // The box goes on the side away from the other end. Example: anchor (50, 50), other end (100,
  // 80), text 40x12 gives the box 10..50 by 38..50, up and to the left of the anchor.
  const int left = ax < bx ? ax - tw : ax, top = ay < by ? ay - th : ay;
  const int right = left + tw, bottom = top + th;
  c.Brush.Color = r.LabelBrushColor;
  c.Brush.Style = r.LabelBrushStyle;
  const TIECanvasPen savedPen = c.Pen;
  // Border 0 draws no outline; 2 is a rounded box; 3 is an ellipse reaching one text height above
  // and below.
  c.Pen.Style = r.LabelBorder != 0 ? psSolid : psClear;
  c.Pen.Width = 1;
  if (r.LabelBorder == 2) c.RoundRect(left, top, right, bottom, 10, 10);
  else if (r.LabelBorder == 3) c.Ellipse(left, top - th, right, bottom + th);
  else c.Rectangle(left, top, right, bottom);
  c.Pen = savedPen;
  Widen(r, left, r.LabelBorder == 3 ? top - th : top);
  Widen(r, right, r.LabelBorder == 3 ? bottom + th : bottom);
  // Saved and restored, so the clip and pen used for the text do not leak into later canvas
  // drawing.
  p.save();
  p.setClipRect(QRect(left, top, tw, th));
  p.setPen(TIECanvas::ToQColor(r.PenColor, c.Pen.Transparency));
  p.drawText(QPointF(left, top + fm.ascent()), text);
  p.restore();
  // Back to picture coordinates, through the mapping the drawing went by.
  const auto backX = [&](int v) {
    v += drawOx_;
    if (drawScale_ > 1) v = HeldInt(v / drawScale_);
    return drawToView_ ? ViewToBitmapX(v, layer) : v;
  };
  const auto backY = [&](int v) {
    v += drawOy_;
    if (drawScale_ > 1) v = HeldInt(v / drawScale_);
    return drawToView_ ? ViewToBitmapY(v, layer) : v;
  };
  r.LabelRect = {backX(left), backY(top), backX(right), backY(bottom)};
}

void TImageVect::DrawAngle(TIECanvas& c, TVectObjectRecord& r, bool toView, double scale, int w, double zoomX,
                           int layer) {
  // An x of this value marks a point not yet placed. Drawing stops there, so with two points
  // placed only the first arm shows.
  constexpr int kUnplaced = -1000000;
  c.Pen.Width = w;
  c.Brush.Style = bsClear;
  QPointF pt[3];
  for (int i = 0; i < 3; ++i) {
    if (r.AnglePoints[i].x == kUnplaced) return;
    pt[i] = QPointF(ToDestinationX(r.AnglePoints[i].x, toView, scale, layer) - drawOx_,
                    ToDestinationY(r.AnglePoints[i].y, toView, scale, layer) - drawOy_);
    if (i == 1) {
      c.Line(pt[0].x(), pt[0].y(), pt[1].x(), pt[1].y());
      Widen(r, pt[0].x(), pt[0].y()), Widen(r, pt[1].x(), pt[1].y());
    } else if (i == 2) {
      c.Line(pt[1].x(), pt[1].y(), pt[2].x(), pt[2].y());
      Widen(r, pt[2].x(), pt[2].y());
    }
  }
  const QPointF a = pt[0] - pt[1], b = pt[2] - pt[1];
  const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
  if (la == 0 || lb == 0) return;
  // Angle between the arms from their dot product, clamped so rounding cannot leave acos's domain.
  // Example: arms (10, 0) and (0, -10) give cos 0, so 90.
  const double cosv = std::clamp((a.x() * b.x() + a.y() * b.y()) / (la * lb), -1.0, 1.0);
  const double degrees = std::acos(cosv) * 180.0 / std::numbers::pi;
  const int lh = r.Font ? r.Font->Height : -11;
  const QFont font = LabelFont(r.Font, std::max(1, RoundHeld(std::abs(double(lh)) * zoomX)));
  QPainter& p = c.Painter();
  p.setFont(font);
  p.setPen(TIECanvas::ToQColor(r.PenColor, c.Pen.Transparency));
  const QString label = FixedText(degrees, FloatPrecision, FloatDigits) + QChar(0x00B0);
  p.drawText(pt[1] + QPointF(0.5, 0.5), label);
  const QFontMetrics fm(font);
  Widen(r, pt[1].x() + fm.horizontalAdvance(label), pt[1].y() - fm.ascent());
  // The arc radius is a quarter of the shorter arm. y is negated because Qt counts arc angles
  // counterclockwise with y up, in sixteenths of a degree.
  const double radius = std::min(la, lb) / 4;
  const double a0 = std::atan2(-a.y(), a.x()) * 180.0 / std::numbers::pi;
  // The span is brought into (-180, 180], so the arc always sweeps the inner angle. Example: a at
  // 0 and b at 270 gives span -90.
  double span = std::atan2(-b.y(), b.x()) * 180.0 / std::numbers::pi - a0;
  while (span > 180) span -= 360;
  while (span <= -180) span += 360;
  c.ApplyPen();
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(pt[1].x() + 0.5 - radius, pt[1].y() + 0.5 - radius, 2 * radius, 2 * radius), RoundHeld(a0 * 16),
            RoundHeld(span * 16));
}

void TImageVect::DrawRuler(TIECanvas& c, TVectObjectRecord& r, int x1, int y1, int x2, int y2, double zoom, int w) {
  (void)w;
  // A zero-length ruler draws nothing, which also keeps len from being zero in the divisions
  // below.
  if (x1 == x2 && y1 == y2) return;
  c.Line(x1, y1, x2, y2);
  Widen(r, x1, y1), Widen(r, x2, y2);
  const int lh = r.Font ? r.Font->Height : -11;
  const QFont font = LabelFont(r.Font, std::max(3, RoundHeld(std::abs(double(lh)) * zoom)));
  QPainter& p = c.Painter();
  p.setFont(font);
  const QFontMetrics fm(font);
  const QColor ink = TIECanvas::ToQColor(r.PenColor, c.Pen.Transparency);
  const double dx = double(x2) - x1, dy = double(y2) - y1, len = std::hypot(dx, dy);
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
  const double zoomSafe = zoom > 0 ? zoom : 1.0;
  const double units = UnitsPerPixel(r.MeasureUnit);
  // View length back to picture pixels, then into units. Example: 192 view pixels at zoom 2 in
  // inches is 96 pixels, so 1 inch.
  const double lengthInUnits = len / zoomSafe * units;
  const auto text = [&](double x, double y, const QString& s, double angle) {
    p.save();
    p.translate(x + 0.5, y + 0.5);
    p.rotate(angle);
    p.setPen(ink);
    p.drawText(QPointF(0, 0), s);
    p.restore();
    Widen(r, x - fm.horizontalAdvance(s), y - fm.height());
    Widen(r, x + fm.horizontalAdvance(s), y + fm.height());
  };
  if (r.RulerStyle == 0) {
    // A tick every tenth of a unit; ticks closer than a pixel apart would only paint the line.
    const double step = 0.1 / units * zoomSafe;
    // The line stays drawn, but with ticks under a pixel apart, a NaN step, or more than 100000
    // ticks, no ticks are drawn.
    if (!(step >= 1.0) || len / step > 100000) return;
    const int count = int(len / step);
    for (int i = 0; i <= count; ++i) {
      // Every tenth tick is 12 long and every fifth is 8; the rest are 6, all times the zoom.
      const double tl = i % 10 == 0 ? 12 * zoom : i % 5 == 0 ? 8 * zoom : 6 * zoom;
      const double px = x1 + ux * step * i, py = y1 + uy * step * i;
      c.Line(px, py, px + nx * tl, py + ny * tl);
      Widen(r, px + nx * tl, py + ny * tl);
      if (i % 10 == 0) text(px + nx * 20, py + ny * 20, QString::number(i / 10), 0);
    }
    return;
  }
  // End bars and the length label.
  const double bar = 6 * zoom;
  for (const QPointF& e : {QPointF(x1, y1), QPointF(x2, y2)}) {
    c.Line(e.x() - nx * bar, e.y() - ny * bar, e.x() + nx * bar, e.y() + ny * bar);
    Widen(r, e.x() - nx * bar, e.y() - ny * bar), Widen(r, e.x() + nx * bar, e.y() + ny * bar);
  }
  QString label = FixedText(lengthInUnits, FloatPrecision, FloatDigits) + " " + UnitName(r.MeasureUnit);
  // The callback may rewrite the label text before it is drawn.
  if (OnPresentMeasure) {
    std::string s = label.toStdString();
    OnPresentMeasure(s);
    label = QString::fromStdString(s);
  }
  const double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
  // Style 1 puts the label at the start, style 2 at the middle, any other style 85% of the way
  // along. The label is drawn rotated to the line's angle.
  const double along = r.RulerStyle == 1 ? 0.0 : r.RulerStyle == 2 ? 0.5 : 0.85;
  text(x1 + dx * along + nx * 4, y1 + dy * along + ny * 4, label, angle);
}
