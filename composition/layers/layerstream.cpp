/*
 * Turns a layer's fields, and optionally its bitmap, into a little-endian byte record and reads
 * such a record back. Writer appends fixed-width values to a string. WriteLayerRecord fills a
 * Writer, then writes a 4-byte length, the 16-byte identifier and the body. Reader walks the same
 * layout; once a read would pass the end, its ok flag turns false and every later read yields
 * zero, so the parse checks ok only at a few points. Parsing fills a separate TIELayerRecordData,
 * and only ApplyLayerRecord touches a live layer, so a failed parse leaves the layer as it was.
 */
#include "layers/layerstream.h"

#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

class Writer {
 public:
  // Only the low byte is kept: U8(0x1234) appends 0x34.
  void U8(std::uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); }
  // Writes the low 32 bits, least significant byte first, so -1 becomes FF FF FF FF; values
  // outside the int32 range wrap.
  void I32(std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8(u >> (8 * i));
  }
  // Writes the double's exact bit pattern, low byte first, so F64 on the reading side rebuilds the
  // same value.
  void F64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint32_t>(u >> (8 * i)));
  }
  void Bytes(const void* p, std::size_t n) {
    // A zero count appends nothing and never touches p, so an empty vector's data pointer may be
    // passed.
    if (n > 0) out.append(static_cast<const char*>(p), n);
  }
  std::string out;
};

class Reader {
 public:
  Reader(const char* p, std::size_t n) : p_(p), end_(p + n) {}
  // Sticky failure flag: set false by the first read that finds too few bytes, and never set back.
  bool ok = true;
  // Reports 0 after a failure, so a size check made against Left also fails.
  std::size_t Left() const { return ok ? std::size_t(end_ - p_) : 0; }
  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return static_cast<std::uint8_t>(*p_++);
  }
  std::int32_t I32() {
    if (!Need(4)) return 0;
    std::uint32_t u = 0;
    // Assembles the value low byte first: bytes 01 00 00 00 give 1, and FF FF FF FF gives -1.
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(static_cast<std::uint8_t>(*p_++)) << (8 * i);
    return static_cast<std::int32_t>(u);
  }
  double F64() {
    if (!Need(8)) return 0;
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= std::uint64_t(static_cast<std::uint8_t>(*p_++)) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  bool Bytes(void* dst, std::size_t n) {
    if (!Need(n)) return false;
    // A zero-length copy returns before memcpy, so dst may be an empty vector's data pointer.
    if (n == 0) return true;
    std::memcpy(dst, p_, n);
    p_ += n;
    return true;
  }

 private:
  // A request larger than what remains fails without moving the position; after any failure every
  // request fails.
  bool Need(std::size_t n) {
    if (!ok || std::size_t(end_ - p_) < n) ok = false;
    return ok;
  }
  const char* p_;
  const char* end_;
};

// Bytes of one packed row, rounded up to a whole byte: a width of 10 at 1 bit per pixel gives 2,
// at 24 bits 30.
std::size_t PixelBytes(int width, TIEPixelKind kind) {
  return static_cast<std::size_t>((std::int64_t(width) * kBitsPerPixel[kind] + 7) / 8);
}

// Layout: format byte, then, unless the bitmap is empty, width, height, a 256-entry palette for
// ie8p, unpadded rows, the full flag, the grey range, the render adjustment, an alpha flag and the
// alpha rows at one byte per pixel.
void WriteBitmap(Writer& w, const TIEBitmap& b) {
  w.U8(b.IsEmpty() ? 0 : b.PixelFormat());
  if (b.IsEmpty()) return;
  w.I32(b.Width());
  w.I32(b.Height());
  if (b.PixelFormat() == ie8p) w.Bytes(b.PaletteData(), 256 * sizeof(TColorBGR));
  const std::size_t n = PixelBytes(b.Width(), b.PixelFormat());
  for (int y = 0; y < b.Height(); ++y) w.Bytes(b.RowAddress(y), n);
  w.U8(b.Full());
  w.F64(b.GreyRangeLow());
  w.F64(b.GreyRangeHigh());
  const TIERenderAdjust& a = b.RenderAdjust();
  for (int o : a.channelOffset) w.I32(o);
  w.U8(a.enabled);
  w.I32(a.contrast);
  const TIEBitmap* alpha = b.AlphaChannelIfAny();
  w.U8(alpha != nullptr);
  if (!alpha) return;
  w.U8(alpha->Full());
  for (int y = 0; y < alpha->Height(); ++y) w.Bytes(alpha->RowAddress(y), std::size_t(alpha->Width()));
}

// A bitmap that the record names; sizes are checked against what the record still holds
// before anything is allocated.
std::unique_ptr<TIEBitmap> ReadBitmap(Reader& r) {
  const std::uint8_t kind = r.U8();
  auto b = std::make_unique<TIEBitmap>();
  // The format byte is checked only after the read succeeded; an unknown format fails, while
  // ieNoFormat yields an empty bitmap.
  if (!r.ok || kind >= kPixelKindCount) return nullptr;
  if (kind == ieNoFormat) return b;
  const int w = r.I32(), h = r.I32();
  if (!r.ok || w <= 0 || h <= 0) return nullptr;
  const std::size_t n = PixelBytes(w, TIEPixelKind(kind));
  // Refuses sizes the record cannot hold before allocating: 1000 x 1000 at 24 bits needs 3,000,000
  // bytes, and a record with fewer left fails without any allocation.
  if (n == 0 || static_cast<std::uint64_t>(n) * std::uint64_t(h) > r.Left()) return nullptr;
  if (!b->Allocate(w, h, TIEPixelKind(kind))) return nullptr;
  if (kind == ie8p && !r.Bytes(b->PaletteData(), 256 * sizeof(TColorBGR))) return nullptr;
  for (int y = 0; y < h; ++y)
    if (!r.Bytes(b->RowAddress(y), n)) return nullptr;
  // The full flag is applied only at the end, after the alpha rows have been read.
  const bool full = r.U8() != 0;
  const double lo = r.F64(), hi = r.F64();
  b->SetGreyRange(lo, hi);
  TIERenderAdjust a;
  for (int& o : a.channelOffset) o = r.I32();
  a.enabled = r.U8() != 0;
  a.contrast = r.I32();
  b->SetRenderAdjust(a);
  const bool hasAlpha = r.U8() != 0;
  // One check covers every scalar read since the last one; zeros from failed reads are discarded
  // with the bitmap.
  if (!r.ok) return nullptr;
  if (hasAlpha) {
    const bool alphaFull = r.U8() != 0;
    // Same check before the alpha rows: w x h bytes must still be in the record.
    if (!r.ok || std::uint64_t(w) * std::uint64_t(h) > r.Left()) return nullptr;
    TIEBitmap* alpha = b->AlphaBitmap();
    // The alpha rows are read at the main bitmap's width and height, one byte per pixel.
    if (!alpha) return nullptr;
    for (int y = 0; y < h; ++y)
      if (!r.Bytes(alpha->RowAddress(y), std::size_t(w))) return nullptr;
    alpha->SetFull(alphaFull);
  }
  b->SetFull(full);
  return b;
}

}  // namespace

// Field order must match ParseRecordBody exactly. The body is built in memory first, so its length
// is known before anything reaches the stream.
void WriteLayerRecord(std::ostream& s, const TIELayer& l, bool full) {
  Writer w;
  // ParseRecordBody rejects any version byte other than 1.
  w.U8(1);  // version
  w.U8(full);
  w.I32(l.DisplayWidth);
  w.I32(l.DisplayHeight);
  w.F64(l.Angle());
  w.U8(l.Visible);
  w.U8(l.ShowFrame);
  w.I32(l.AlphaLevel);
  w.F64(l.OpacityFactor);
  w.I32(l.OffsetX);
  w.I32(l.OffsetY);
  w.I32(l.ClientRect.x1), w.I32(l.ClientRect.y1), w.I32(l.ClientRect.x2), w.I32(l.ClientRect.y2);
  w.U8(l.ClipToBackground);
  w.U8(l.Locked);
  w.U8(l.Selectable);
  w.U8(l.ZoomLensEnabled);
  w.F64(l.ZoomLensFactor);
  w.U8(l.ZoomLensShape);
  w.U8(l.ZoomLensSource);
  w.U8(l.BlendOp);
  // The user data length goes out as a signed 32-bit value; the parse rejects a negative length or
  // one larger than what remains.
  w.I32(std::int64_t(l.UserData.size()));
  w.Bytes(l.UserData.data(), l.UserData.size());
  w.U8(l.OwnFilter);
  w.U8(l.UseOwnFilter);
  w.U8(l.MaskLayer);
  const TIEDrawnRect& d = l.DrawnRect;
  for (int v : {d.xDst, d.yDst, d.dxDst, d.dyDst, d.xSrc, d.ySrc, d.dxSrc, d.dySrc}) w.I32(v);
  for (const TIEPoint& c : l.Corners) w.I32(c.x), w.I32(c.y);
  w.U8(l.GadgetMark);
  w.F64(l.RotationCenterX);
  w.F64(l.RotationCenterY);
  if (full) WriteBitmap(w, *l.Bitmap());
  // The stored length covers the whole record: a 200-byte body gives 4 + 16 + 200 = 220.
  const std::uint32_t len = static_cast<std::uint32_t>(4 + 16 + w.out.size());
  char head[4];
  // Length written low byte first, matching the Reader's layout.
  for (int i = 0; i < 4; ++i) head[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  s.write(head, 4);
  s.write(reinterpret_cast<const char*>(l.LayerId.data()), 16);
  s.write(w.out.data(), static_cast<std::streamsize>(w.out.size()));
}

namespace {
// The whole body is read into memory before any field is parsed, so a short stream fails at once.
// Fields land in out.fields, never in a live layer.
bool ParseRecordBody(std::istream& s, std::uint32_t length, TIELayerRecordData& out) {
  std::string body(length, '\0');
  if (length > 0 && !s.read(body.data(), std::streamsize(length))) return false;
  Reader r(body.data(), body.size());
  if (r.U8() != 1) return false;
  const bool full = r.U8() != 0;
  TIELayer& t = out.fields;  // the fields land here first
  t.DisplayWidth = r.I32();
  t.DisplayHeight = r.I32();
  // Rotation goes through SetRotation, mirroring the writer, which reads Angle().
  t.SetRotation(r.F64());
  t.Visible = r.U8();
  t.ShowFrame = r.U8();
  t.AlphaLevel = r.I32();
  t.OpacityFactor = r.F64();
  t.OffsetX = r.I32();
  t.OffsetY = r.I32();
  t.ClientRect.x1 = r.I32(), t.ClientRect.y1 = r.I32(), t.ClientRect.x2 = r.I32(), t.ClientRect.y2 = r.I32();
  t.ClipToBackground = r.U8();
  t.Locked = r.U8();
  t.Selectable = r.U8();
  t.ZoomLensEnabled = r.U8();
  t.ZoomLensFactor = r.F64();
  t.ZoomLensShape = r.U8();
  t.ZoomLensSource = r.U8();
  t.BlendOp = TPixelBlendOp(r.U8());
  const std::int32_t userLen = r.I32();
  // The length is bounded by the bytes left before resize, so a damaged length cannot cause a huge
  // allocation.
  if (!r.ok || userLen < 0 || std::size_t(userLen) > r.Left()) return false;
  t.UserData.resize(std::size_t(userLen));
  r.Bytes(t.UserData.data(), t.UserData.size());
  const std::uint8_t filter = r.U8();
  // Filter values above rfProjectWB become rfNone.
  t.OwnFilter = filter <= rfProjectWB ? TResampleFilter(filter) : rfNone;
  t.UseOwnFilter = r.U8();
  t.MaskLayer = r.U8();
  TIEDrawnRect& d = t.DrawnRect;
  for (int* v : {&d.xDst, &d.yDst, &d.dxDst, &d.dyDst, &d.xSrc, &d.ySrc, &d.dxSrc, &d.dySrc}) *v = r.I32();
  for (TIEPoint& c : t.Corners) c.x = r.I32(), c.y = r.I32();
  t.GadgetMark = r.U8();
  t.RotationCenterX = r.F64();
  t.RotationCenterY = r.F64();
  // One check covers all the scalar fields read so far.
  if (!r.ok) return false;
  // Drops any bitmap left from an earlier use of out, so a record without a bitmap yields none.
  out.bitmap.reset();
  if (full) {
    out.bitmap = ReadBitmap(r);
    if (!out.bitmap) return false;
  }
  return true;
}
}  // namespace

// Memory failures from the body buffer, the user data or the bitmap become a plain false with no
// bitmap kept; other exceptions pass through.
bool ParseLayerRecord(std::istream& s, std::uint32_t length, TIELayerRecordData& out) {
  try {
    return ParseRecordBody(s, length, out);
  } catch (const std::bad_alloc&) {
    out.bitmap.reset();
    return false;
  }
}

// Cannot fail: it only copies and moves what the parse produced. UserData is moved out, so data is
// not meant for a second apply.
void ApplyLayerRecord(TIELayerRecordData& data, TIELayer& l) {
  TIELayer& t = data.fields;
  std::unique_ptr<TIEBitmap>& bmp = data.bitmap;
  l.DisplayWidth = t.DisplayWidth, l.DisplayHeight = t.DisplayHeight;
  l.SetRotation(t.Angle());
  l.Visible = t.Visible, l.ShowFrame = t.ShowFrame;
  l.AlphaLevel = t.AlphaLevel, l.OpacityFactor = t.OpacityFactor;
  l.OffsetX = t.OffsetX, l.OffsetY = t.OffsetY, l.ClientRect = t.ClientRect;
  l.ClipToBackground = t.ClipToBackground, l.Locked = t.Locked, l.Selectable = t.Selectable;
  l.ZoomLensEnabled = t.ZoomLensEnabled, l.ZoomLensFactor = t.ZoomLensFactor;
  l.ZoomLensShape = t.ZoomLensShape, l.ZoomLensSource = t.ZoomLensSource, l.BlendOp = t.BlendOp;
  l.UserData = std::move(t.UserData);
  l.OwnFilter = t.OwnFilter, l.UseOwnFilter = t.UseOwnFilter, l.MaskLayer = t.MaskLayer;
  l.DrawnRect = t.DrawnRect;
  std::copy(std::begin(t.Corners), std::end(t.Corners), std::begin(l.Corners));
  l.GadgetMark = t.GadgetMark;
  l.RotationCenterX = t.RotationCenterX, l.RotationCenterY = t.RotationCenterY;
  // The bitmap object stays the same (the view and its component may hold it); its content is new.
  if (bmp && l.Bitmap()) {
    // Pixels move into the layer's existing bitmap object; the cached cut alpha came from the old
    // content, so it is dropped. With no read bitmap, or a layer without one, the layer's pixels
    // stay as they were.
    bmp->MoveTo(*l.Bitmap());
    l.CachedCutAlpha.reset();
  }
}

// Parse then apply; the layer changes only when the whole record parsed.
bool ReadLayerRecord(std::istream& s, std::uint32_t length, TIELayer& l) {
  TIELayerRecordData data;
  if (!ParseLayerRecord(s, length, data)) return false;
  ApplyLayerRecord(data, l);
  return true;
}
