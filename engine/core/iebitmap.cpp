#include "iebitmap.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "bits.h"
#include "colorspace.h"
#include "globalsettings.h"
#include "pixelstorage.h"

namespace {
// Above this a picture is refused outright: no real photo comes near it, and every size
// product below stays far from overflowing.
constexpr std::int64_t kMaxPixelBytes = std::int64_t(1) << 40;
}  // namespace

TIEBitmap::TIEBitmap() : threshold_(GlobalSettings().DefaultMemoryThreshold) {}

TIEBitmap::TIEBitmap(int width, int height, TIEPixelKind kind) : TIEBitmap() { Allocate(width, height, kind); }

TIEBitmap::TIEBitmap(const TIEBitmap& source) : TIEBitmap() { AssignFrom(source); }

TIEBitmap::~TIEBitmap() = default;

std::unique_ptr<TIEBitmap> TIEBitmap::CreateSized(int width, int height, TIEPixelKind kind) {
  return std::make_unique<TIEBitmap>(width, height, kind);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateCopy(const TIEBitmap& source) {
  return std::make_unique<TIEBitmap>(source);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateFromArea(const TIEBitmap& source, int x1, int y1, int x2, int y2,
                                                     TIEPixelKind kind) {
  auto out = std::make_unique<TIEBitmap>();
  OrderRect(x1, y1, x2, y2);
  x1 = IntMax(x1, 0);
  y1 = IntMax(y1, 0);
  x2 = IntMin(x2, source.Width() - 1);
  y2 = IntMin(y2, source.Height() - 1);
  if (x2 < x1 || y2 < y1) return out;
  if (!out->Allocate(x2 - x1 + 1, y2 - y1 + 1, kind)) return out;
  if (kind == ie8p && source.PixelFormat() == ie8p)
    std::memcpy(out->PaletteData(), source.PaletteData(), sizeof(TColorBGR) * 256);
  source.CopyArea(*out, x1, y1, 0, 0, out->Width(), out->Height());
  return out;
}

std::int64_t TIEBitmap::RowLengthFor(int width, TIEPixelKind kind) {
  return ((static_cast<std::int64_t>(width) * kBitsPerPixel[kind] + 31) / 32) * 4;
}

bool TIEBitmap::IsEmpty() const {
  return width_ == 0 || height_ == 0 || rowLength_ == 0 || BitsPerPixel() == 0;
}

void TIEBitmap::Release() {
  rows_.clear();
  storage_.reset();
  palette_.clear();
  width_ = height_ = rowLength_ = 0;
}

void TIEBitmap::FreeStorage(bool withAlpha) {
  Release();
  kind_ = ieNoFormat;
  full_ = false;
  if (withAlpha) alpha_.reset();
}

std::int64_t TIEBitmap::EffectiveThreshold() const {
  if (threshold_ >= 0) return threshold_;
  TIEGlobalSettings& s = GlobalSettings();
  if (s.DefaultMemoryThreshold >= 0) return s.DefaultMemoryThreshold;
  std::uint64_t mem = s.PhysicalMemory();
  if (mem == 0) return 33554432;
  return static_cast<std::int64_t>(static_cast<long double>(mem) / 1.1L);
}

bool TIEBitmap::AllocateStorage() {
  TIEGlobalSettings& s = GlobalSettings();
  const std::int64_t bytes = static_cast<std::int64_t>(rowLength_) * height_;
  const bool wantFile = location_ != ieTBitmap && bytes > EffectiveThreshold();
  if (wantFile) storage_ = AllocateTempFileStorage(rowLength_, height_, s.TempFolder, rows_);
  if (!storage_)
    storage_ = AllocateMemoryStorage(rowLength_, height_, s.AllowMemorySegments && location_ != ieTBitmap, rows_);
  if (!storage_ && !wantFile && s.FallbackToTempFile && location_ != ieTBitmap)
    storage_ = AllocateTempFileStorage(rowLength_, height_, s.TempFolder, rows_);
  return storage_ != nullptr;
}

bool TIEBitmap::Allocate(int width, int height, TIEPixelKind kind) {
  if (width == width_ && height == height_ && kind == kind_ && storage_) return true;
  Release();
  alpha_.reset();
  full_ = false;
  kind_ = kind;
  if (width < 1 || height < 1 || kind == ieNoFormat || kind >= kPixelKindCount) {
    kind_ = kind < kPixelKindCount ? kind : ieNoFormat;
    return false;
  }
  const std::int64_t rl = RowLengthFor(width, kind);
  if (rl > INT_MAX || rl * height > kMaxPixelBytes) return false;
  width_ = width;
  height_ = height;
  rowLength_ = static_cast<int>(rl);
  if (!AllocateStorage()) {
    Release();
    return false;
  }
  if (kind == ie8p) palette_.assign(256, TColorBGR{0, 0, 0});
  return true;
}

bool TIEBitmap::StoredInTempFile() const { return storage_ && storage_->InTempFile(); }

bool TIEBitmap::IsContiguous() const { return storage_ && storage_->Contiguous(); }

bool TIEBitmap::EnsureContiguous() {
  if (IsEmpty() || IsContiguous()) return !IsEmpty();
  std::vector<std::uint8_t*> rows;
  auto st = AllocateMemoryStorage(rowLength_, height_, false, rows);
  if (!st) return false;
  for (int y = 0; y < height_; ++y) std::memcpy(rows[static_cast<std::size_t>(y)], rows_[static_cast<std::size_t>(y)], static_cast<std::size_t>(rowLength_));
  rows_ = std::move(rows);
  storage_ = std::move(st);
  return true;
}

void TIEBitmap::SetLocation(TIEBitmapLocation loc) {
  if (loc == location_) return;
  location_ = loc;
  if (IsEmpty()) return;
  const bool toFile = loc == ieInTempFile;
  if (toFile == StoredInTempFile() && (loc != ieTBitmap || IsContiguous())) return;
  std::vector<std::uint8_t*> rows;
  std::unique_ptr<TIEPixelStorage> st =
      toFile ? AllocateTempFileStorage(rowLength_, height_, GlobalSettings().TempFolder, rows)
             : AllocateMemoryStorage(rowLength_, height_, loc != ieTBitmap && GlobalSettings().AllowMemorySegments, rows);
  if (!st) return;  // the pixels stay where they are
  for (int y = 0; y < height_; ++y) std::memcpy(rows[static_cast<std::size_t>(y)], rows_[static_cast<std::size_t>(y)], static_cast<std::size_t>(rowLength_));
  rows_ = std::move(rows);
  storage_ = std::move(st);
}

void TIEBitmap::MoveTo(TIEBitmap& target) {
  if (&target == this) return;
  target.Release();
  target.width_ = width_;
  target.height_ = height_;
  target.kind_ = kind_;
  target.rowLength_ = rowLength_;
  target.rows_ = std::move(rows_);
  target.storage_ = std::move(storage_);
  target.palette_ = std::move(palette_);
  target.alpha_ = std::move(alpha_);
  target.full_ = full_;
  target.bwMode_ = bwMode_;
  target.greyLow_ = greyLow_;
  target.greyHigh_ = greyHigh_;
  target.renderAdjust_ = renderAdjust_;
  rows_.clear();
  palette_.clear();
  width_ = height_ = rowLength_ = 0;
  kind_ = ieNoFormat;
  full_ = false;
}

void TIEBitmap::AssignFrom(const TIEBitmap& source) {
  if (&source == this) return;
  Release();
  alpha_.reset();
  kind_ = ieNoFormat;
  full_ = false;
  bwMode_ = source.bwMode_;
  renderAdjust_ = source.renderAdjust_;
  if (!source.IsEmpty() && Allocate(source.width_, source.height_, source.kind_)) {
    for (int y = 0; y < height_; ++y)
      std::memcpy(rows_[static_cast<std::size_t>(y)], source.rows_[static_cast<std::size_t>(y)], static_cast<std::size_t>(rowLength_));
    if (!source.palette_.empty()) palette_ = source.palette_;
  } else if (source.IsEmpty()) {
    kind_ = source.kind_;
  }
  if (source.alpha_ && !isAlpha_ && !IsEmpty()) {
    TIEBitmap* a = AlphaBitmap();
    if (a) a->AssignFrom(*source.alpha_);
  }
  full_ = false;
}

void TIEBitmap::CopyFromBitmap(const TIEBitmap& source) {
  if (source.IsEmpty() || &source == this) return;
  // The own alpha channel is kept only while it still fits the picture.
  std::unique_ptr<TIEBitmap> keptAlpha;
  if (source.width_ == width_ && source.height_ == height_) keptAlpha = std::move(alpha_);
  if (!Allocate(source.width_, source.height_, source.kind_)) return;
  const std::size_t n = static_cast<std::size_t>(IntMin(rowLength_, source.rowLength_));
  for (int y = 0; y < height_; ++y) std::memcpy(rows_[static_cast<std::size_t>(y)], source.rows_[static_cast<std::size_t>(y)], n);
  if (!source.palette_.empty()) palette_ = source.palette_;
  alpha_ = std::move(keptAlpha);
  full_ = false;
}

void TIEBitmap::CopyArea(TIEBitmap& dest, int sx, int sy, int dx, int dy, int w, int h) const {
  if (IsEmpty() || dest.IsEmpty()) return;
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  w = IntMin(w, IntMin(width_ - sx, dest.width_ - dx));
  h = IntMin(h, IntMin(height_ - sy, dest.height_ - dy));
  if (w <= 0 || h <= 0) return;
  if (kind_ == dest.kind_) {
    if (kind_ == ie1g) {
      for (int y = 0; y < h; ++y)
        CopyBits(dest.rows_[static_cast<std::size_t>(dy + y)], rows_[static_cast<std::size_t>(sy + y)], dx, rowLength_, w, sx);
      return;
    }
    const std::size_t bpp = static_cast<std::size_t>(BitsPerPixel() / 8);
    for (int y = 0; y < h; ++y)
      std::memcpy(dest.rows_[static_cast<std::size_t>(dy + y)] + dx * bpp, rows_[static_cast<std::size_t>(sy + y)] + sx * bpp, w * bpp);
  } else if (kind_ == ie1g && dest.kind_ == ie24RGB) {
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* s = rows_[static_cast<std::size_t>(sy + y)];
      std::uint8_t* d = dest.rows_[static_cast<std::size_t>(dy + y)] + static_cast<std::size_t>(dx) * 3;
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = RowBitIsSet(s, sx + x) ? 255 : 0;
        d[0] = d[1] = d[2] = v;
        d += 3;
      }
    }
  }
}

TColorBGR TIEBitmap::PaletteEntry(int index) const {
  if (index < 0 || index >= PaletteLength()) return TColorBGR{0, 0, 0};
  return palette_[static_cast<std::size_t>(index)];
}

void TIEBitmap::SetPaletteEntry(int index, TColorBGR c) {
  if (index < 0 || index >= PaletteLength()) return;
  palette_[static_cast<std::size_t>(index)] = c;
}

TIEBitmap* TIEBitmap::AlphaBitmap() {
  if (isAlpha_) return nullptr;
  if (!alpha_) {
    auto a = std::make_unique<TIEBitmap>();
    a->isAlpha_ = true;
    a->location_ = location_ == ieTBitmap ? ieInMemory : location_;
    a->threshold_ = threshold_;
    if (!IsEmpty()) {
      if (!a->Allocate(width_, height_, ie8g)) return nullptr;
      a->FillAll(255);
    }
    alpha_ = std::move(a);
  }
  return alpha_.get();
}

void TIEBitmap::AdoptAlphaBitmap(std::unique_ptr<TIEBitmap> alpha) {
  if (isAlpha_) return;
  if (alpha) alpha->isAlpha_ = true;
  alpha_ = std::move(alpha);
}

std::uint8_t TIEBitmap::AlphaAt(int x, int y) {
  if (isAlpha_) return BytePixel(x, y);
  TIEBitmap* a = AlphaBitmap();
  return a && !a->IsEmpty() ? a->BytePixel(x, y) : 255;
}

void TIEBitmap::SetAlphaAt(int x, int y, std::uint8_t value) {
  if (isAlpha_) {
    SetBytePixel(x, y, value);
    return;
  }
  TIEBitmap* a = AlphaBitmap();
  if (!a || a->IsEmpty()) return;
  a->SetBytePixel(x, y, value);
  if (value < 255) full_ = false;
}

void TIEBitmap::SetBytePixel(int x, int y, std::uint8_t v) {
  RowAddress(y)[x] = v;
  if (v < 255) full_ = false;
}

void TIEBitmap::SetBitPixel(int x, int y, bool v) {
  SetRowBit(RowAddress(y), x, v);
  if (!v) full_ = false;
}

void TIEBitmap::SetWordPixel(int x, int y, std::uint16_t v) {
  Row<std::uint16_t>(y)[x] = v;
  if (v < 65535) full_ = false;
}

void TIEBitmap::SetFloatPixel(int x, int y, float v) {
  Row<float>(y)[x] = v;
  if (!(v >= 1.0f)) full_ = false;
}

void TIEBitmap::SetLabPixel(int x, int y, TCIELab v) {
  Row<TCIELab>(y)[x] = v;
  if (v.l < 255 || v.a < 127 || v.b < 127) full_ = false;
}

void TIEBitmap::SetRGBPixel(int x, int y, TColorBGR v) {
  Row<TColorBGR>(y)[x] = v;
  if (v.r < 255 || v.g < 255 || v.b < 255) full_ = false;
}

void TIEBitmap::SetRGB48Pixel(int x, int y, TRGB48 v) {
  Row<TRGB48>(y)[x] = v;
  if (v.r < 65535 || v.g < 65535 || v.b < 65535) full_ = false;
}

void TIEBitmap::SetCMYKPixel(int x, int y, TCMYK v) {
  Row<TCMYK>(y)[x] = v;
  if (v.c < 255 || v.m < 255 || v.y < 255 || v.k < 255) full_ = false;
}

TColorBGR TIEBitmap::PixelColor(int x, int y) const {
  switch (kind_) {
    case ie1g: return BitPixel(x, y) ? TColorBGR{255, 255, 255} : TColorBGR{0, 0, 0};
    case ie8p: return PaletteEntry(BytePixel(x, y));
    case ie8g: { std::uint8_t v = BytePixel(x, y); return {v, v, v}; }
    case ieGray16: { std::uint8_t v = std::uint8_t(WordPixel(x, y) >> 8); return {v, v, v}; }
    case ie24RGB: return RGBPixel(x, y);
    case ie32f: {
      // Values beyond black or white are held there rather than wrapped.
      std::uint8_t v = ClampByte(TruncToInt(static_cast<long double>(FloatPixel(x, y)) * 255));
      return {v, v, v};
    }
    case ieCMYK: return CMYKToRGBPixel(CMYKPixel(x, y));
    case ieRGB48: { TRGB48 p = RGB48Pixel(x, y); return MakeRGB(std::uint8_t(p.r >> 8), std::uint8_t(p.g >> 8), std::uint8_t(p.b >> 8)); }
    case ieCIELab: return CIELabToRGB(LabPixel(x, y));
    case ieRGB32: { const std::uint8_t* p = PixelAddress(y, x); return {p[0], p[1], p[2]}; }
    default: return {0, 0, 0};
  }
}

namespace {
// Fills pixels [x1, x2] of one row of a byte-addressed kind with a pixel pattern.
template <class T>
void FillRow(std::uint8_t* row, int x1, int x2, T value) {
  T* p = reinterpret_cast<T*>(row);
  for (int x = x1; x <= x2; ++x) p[x] = value;
}
}  // namespace

void TIEBitmap::FillAll(double value) {
  if (IsEmpty()) return;
  const TIEDataAccess saved = access_;
  access_ = iedWrite;
  const std::int64_t v = TruncToInt64(value);
  const TColor col = static_cast<TColor>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu);
  const std::size_t rl = static_cast<std::size_t>(rowLength_);
  auto copyRow = [&](const std::vector<std::uint8_t>& buf) {
    for (int y = 0; y < height_; ++y) std::memcpy(rows_[static_cast<std::size_t>(y)], buf.data(), rl);
  };
  std::vector<std::uint8_t> buf(rl, 0);
  switch (kind_) {
    case ie1g:
      for (int y = 0; y < height_; ++y) std::memset(rows_[static_cast<std::size_t>(y)], v != 0 ? 255 : 0, rl);
      full_ = v != 0;
      break;
    case ie8p:
    case ie8g:
      for (int y = 0; y < height_; ++y) std::memset(rows_[static_cast<std::size_t>(y)], static_cast<int>(v & 0xFF), rl);
      full_ = v == 255;
      break;
    case ieGray16:
      FillRow<std::uint16_t>(buf.data(), 0, width_ - 1, static_cast<std::uint16_t>(v & 0xFFFF));
      copyRow(buf);
      full_ = v == 65535;
      break;
    case ie24RGB: {
      const TColorBGR t = ColorToBGR(col);
      FillRow<TColorBGR>(buf.data(), 0, width_ - 1, t);
      copyRow(buf);
      full_ = t == TColorBGR{255, 255, 255};
      break;
    }
    case ie32f:
      FillRow<float>(buf.data(), 0, width_ - 1, static_cast<float>(value));
      copyRow(buf);
      full_ = value == 1.0;
      break;
    case ieCMYK: {
      const TColorBGR t = ColorToBGR(col);
      FillRow<TCMYK>(buf.data(), 0, width_ - 1, RGBToCMYKValue(t));
      copyRow(buf);
      full_ = t == TColorBGR{255, 255, 255};
      break;
    }
    case ieRGB48: {
      const TColorBGR t = ColorToBGR(col);
      FillRow<TRGB48>(buf.data(), 0, width_ - 1, TRGB48{std::uint16_t(t.r * 257), std::uint16_t(t.g * 257), std::uint16_t(t.b * 257)});
      copyRow(buf);
      full_ = t == TColorBGR{255, 255, 255};
      break;
    }
    case ieCIELab: {
      const TColorBGR t = ColorToBGR(col);
      FillRow<TCIELab>(buf.data(), 0, width_ - 1, RGBToCIELab(t));
      copyRow(buf);
      full_ = t == TColorBGR{255, 255, 255};
      break;
    }
    case ieRGB32: {
      const TColorBGR t = ColorToBGR(col);
      for (int y = 0; y < height_; ++y) {
        std::uint8_t* p = rows_[static_cast<std::size_t>(y)];
        for (int x = 0; x < width_; ++x, p += 4) { p[0] = t.b; p[1] = t.g; p[2] = t.r; }
      }
      full_ = t == TColorBGR{255, 255, 255};
      break;
    }
    default: break;
  }
  access_ = saved;
}

void TIEBitmap::FillArea(int x1, int y1, int x2, int y2, double value) {
  if (IsEmpty()) return;
  x1 = IntMax(x1, 0);
  y1 = IntMax(y1, 0);
  x2 = IntMin(x2, width_ - 1);
  y2 = IntMin(y2, height_ - 1);
  if (x1 > x2 || y1 > y2) return;
  const std::int64_t v = TruncToInt64(value);
  const TColor col = static_cast<TColor>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu);
  for (int y = y1; y <= y2; ++y) {
    std::uint8_t* row = rows_[static_cast<std::size_t>(y)];
    switch (kind_) {
      case ie1g: for (int x = x1; x <= x2; ++x) SetRowBit(row, x, v != 0); break;
      case ie8p:
      case ie8g: std::memset(row + x1, static_cast<int>(v & 0xFF), static_cast<std::size_t>(x2 - x1 + 1)); break;
      case ieGray16: FillRow<std::uint16_t>(row, x1, x2, static_cast<std::uint16_t>(v & 0xFFFF)); break;
      case ie24RGB: FillRow<TColorBGR>(row, x1, x2, ColorToBGR(col)); break;
      case ie32f: FillRow<float>(row, x1, x2, static_cast<float>(v)); break;
      case ieCMYK: FillRow<TCMYK>(row, x1, x2, RGBToCMYKValue(ColorToBGR(col))); break;
      case ieRGB48: {
        const TColorBGR t = ColorToBGR(col);
        FillRow<TRGB48>(row, x1, x2, TRGB48{std::uint16_t(t.r * 257), std::uint16_t(t.g * 257), std::uint16_t(t.b * 257)});
        break;
      }
      case ieCIELab: FillRow<TCIELab>(row, x1, x2, RGBToCIELab(ColorToBGR(col))); break;
      case ieRGB32: {
        const TColorBGR t = ColorToBGR(col);
        for (int x = x1; x <= x2; ++x) { row[4 * x] = t.b; row[4 * x + 1] = t.g; row[4 * x + 2] = t.r; }
        break;
      }
      default: break;
    }
  }
  if (isAlpha_ && kind_ == ie8g) {
    bool all = true;
    for (int y = 0; y < height_ && all; ++y) {
      const std::uint8_t* row = rows_[static_cast<std::size_t>(y)];
      for (int x = 0; x < width_; ++x)
        if (row[x] != 255) { all = false; break; }
    }
    full_ = all;
  }
}

void TIEBitmap::SetPixelFormat(TIEPixelKind kind) {
  if (kind == kind_ || kind == ieNoFormat || kind >= kPixelKindCount || IsEmpty()) return;
  TIEBitmap temp;
  MoveTo(temp);
  if (!Allocate(temp.width_, temp.height_, kind)) {
    // Never lose the picture because the new storage could not be had.
    temp.MoveTo(*this);
    return;
  }
  bwMode_ = temp.bwMode_;
  greyLow_ = temp.greyLow_;
  greyHigh_ = temp.greyHigh_;
  ConvertBetweenFormats(*this, temp);
}

bool TIEBitmap::ChangePixelFormat(TIEPixelKindSet allowed, bool convert) {
  if (allowed.IsEmpty() || allowed.Contains(kind_)) return true;
  if (!convert) return false;
  static const std::vector<TIEPixelKind> preferred[kPixelKindCount] = {
      {},
      {ie8g, ieGray16, ie32f, ie24RGB},
      {ie24RGB, ieCMYK, ieRGB48, ieCIELab},
      {ieGray16, ie32f, ie24RGB, ieCMYK, ieRGB48},
      {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK},
      {ieCMYK, ieCIELab, ieRGB48, ie8p, ieGray16, ie8g},
      {ieGray16, ie8g, ie24RGB, ieRGB48, ieCIELab},
      {ie24RGB, ieRGB48, ieCIELab, ie8g},
      {ie24RGB, ieCMYK, ieCIELab, ieGray16},
      {ie24RGB, ieCMYK, ieRGB48, ie8g},
      {ie24RGB, ieCMYK, ieRGB48, ie8g},
  };
  for (TIEPixelKind k : preferred[kind_])
    if (allowed.Contains(k)) {
      SetPixelFormat(k);
      return kind_ == k;
    }
  for (int k = ieRGB32; k >= ie1g; --k)
    if (allowed.Contains(static_cast<TIEPixelKind>(k))) {
      SetPixelFormat(static_cast<TIEPixelKind>(k));
      return kind_ == k;
    }
  return false;
}

bool TIEWorkBitmap::Allocate(int width, int height, int bitsPerPixel) {
  data_.clear();
  width_ = height_ = bpp_ = 0;
  rowLength_ = 0;
  if (width < 1 || height < 1 || bitsPerPixel < 1) return false;
  const std::int64_t rl = ((static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
  if (rl * height > kMaxPixelBytes) return false;
  try {
    data_.assign(static_cast<std::size_t>(rl * height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width_ = width;
  height_ = height;
  bpp_ = bitsPerPixel;
  rowLength_ = rl;
  return true;
}
