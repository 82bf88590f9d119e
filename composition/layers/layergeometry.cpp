/*
 * Helpers that move layer bitmaps through drawing: canvas growth, rotated corner positions, a
 * rotated copy of a layer with its alpha, and area copies and ellipse masks painted with Qt. The
 * rotation turns colour and alpha separately and rejoins them only when their sizes match. Most
 * helpers return silently, or hand back null, on input they cannot handle.
 */
#include "layers/layergeometry.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "merge/alphamerge.h"
#include "qimage/qimagewrap.h"
#include "render/stretch.h"

#include "rotate/rotate.h"


bool GrowCanvas(TIEBitmap& dest, int width, int height, TColor background) {
  if (dest.IsEmpty()) {
    // An empty destination becomes a fresh 24-bit canvas filled with the background colour.
    if (!dest.Allocate(width, height, ie24RGB)) return false;
    dest.FillAll(static_cast<double>(background));
    return true;
  }
  return dest.ResizeCanvas(width, height, static_cast<double>(background), 255, 0, 0);
}

void RotatedCorners(int w, int h, double angle, double cx, double cy, TIEPoint out[4]) {
  const long double a = static_cast<long double>(angle) * 3.141592653589793238462643383279502884L / 180;
  const long double c = std::cos(a), s = std::sin(a);
  // The pivot is truncated: with w = 101 and cx = 0.5 it is 50.
  const int ox = TruncToInt(static_cast<long double>(w) * cx), oy = TruncToInt(static_cast<long double>(h) * cy);
  const int px[4] = {0, w, w, 0}, py[4] = {0, 0, h, h};
  for (int i = 0; i < 4; ++i) {
    const long double dx = px[i] - ox, dy = py[i] - oy;
    // Worked example: w 100, h 50, pivot 0.5, angle 90 gives ox 50, oy 25, and corner 0 (dx -50,
    // dy -25) lands at (25, 75).
    out[i] = {ox + RoundToInt(dx * c + dy * s), oy + RoundToInt(-dx * s + dy * c)};
  }
}

std::unique_ptr<TIEBitmap> RotatedLayerCopy(const TIELayer& layer, bool antialias, int quality) {
  const TIEBitmap* b = layer.Bitmap();
  const int w = layer.EffectiveWidth(), h = layer.EffectiveHeight();
  if (!b || b->IsEmpty() || w <= 0 || h <= 0) return nullptr;
  // The copy is scaled to the display size first, so the rotation works on the size that is shown.
  std::unique_ptr<TIEBitmap> sized = ResampledCopy(const_cast<TIEBitmap&>(*b), w, h, rfNone);
  if (!sized) return nullptr;
  TIEBitmap* alpha = sized->AlphaBitmap();
  if (!alpha) return nullptr;
  auto out = std::make_unique<TIEBitmap>();
  auto outAlpha = std::make_unique<TIEBitmap>();
  bool ok;
  // Antialiasing is used only for 24-bit pixels. Other formats take the plain rotation.
  if (antialias && sized->PixelFormat() == ie24RGB) {
    ok = RotateAntialias24(*sized, *out, clBlack, layer.Angle(), TRotateQuality(quality), {}) &&
         RotateAntialias8(*alpha, *outAlpha, 0, layer.Angle(), TRotateQuality(quality));
  } else {
    ok = RotateNoAntialias(*sized, *out, clBlack, layer.Angle(), {}) &&
         RotateNoAntialias(*alpha, *outAlpha, clBlack, layer.Angle(), {});
  }
  // Colour and alpha must come out the same size, or the copy is dropped.
  if (!ok || out->IsEmpty() || outAlpha->Width() != out->Width() || outAlpha->Height() != out->Height()) return nullptr;
  out->AdoptAlphaBitmap(std::move(outAlpha));
  SyncOpaqueMark(*out->AlphaBitmap());
  return out;
}

void KeepContentResize(TIEBitmap& b, int width, int height) {
  if (width <= 0 || height <= 0) return;
  b.RemoveAlphaChannel();
  if (b.IsEmpty()) {
    if (b.Allocate(width, height, ie24RGB)) b.FillAll(0);
    return;
  }
  // The height is set only when setting the width succeeded.
  if (b.SetWidth(width)) b.SetHeight(height);
}

void StretchViewArea(TIEBitmap& dest, int left, int top, int w, int h, TIEBitmap& b) {
  if (w <= 0 || h <= 0 || b.IsEmpty() || dest.IsEmpty()) return;
  // Only 24-bit pixels on both sides are handled; anything else returns without drawing.
  if (dest.PixelFormat() != ie24RGB || b.PixelFormat() != ie24RGB) return;
  QImage from = WrapAsQImage(dest);
  QImage to = WrapAsQImage(b);
  if (from.isNull() || to.isNull()) return;
  const QImage area = from.copy(left, top, w, h);  // outside the destination: black
  QPainter painter(&to);
  // The area is scaled onto all of b: a 200×100 area drawn into a 100×50 bitmap is halved.
  painter.drawImage(QRect(0, 0, b.Width(), b.Height()), area);
  b.SetFull(false);
}

void FillEllipse(TIEBitmap& bitmap, std::uint8_t value) {
  if (bitmap.IsEmpty() || bitmap.PixelFormat() != ie8g) return;
  QImage shape(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  {
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The bounds are one pixel smaller than the bitmap, so the edge of the ellipse stays inside
    // it.
    painter.drawEllipse(QRectF(0, 0, bitmap.Width() - 1, bitmap.Height() - 1));
  }
  for (int y = 0; y < bitmap.Height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
    std::uint8_t* d = bitmap.RowAddress(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      if (qAlpha(s[x]) >= 128) d[x] = value;
  }
  if (value < 255) bitmap.SetFull(false);
}
