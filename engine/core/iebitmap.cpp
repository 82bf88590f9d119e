/*
 * Holds a picture as rows of bytes reached through a row-pointer table, with the storage taken
 * from memory or from a temporary file by AllocateStorage according to the location and a byte
 * threshold. Allocation, copying, format change, resizing and canvas changes build a fresh bitmap
 * or storage first, and only then move its rows in through MoveTo, TakeStorage or CommitLayout, so
 * a failure leaves the old picture in place. An optional alpha channel is itself a bitmap marked
 * isAlpha_, and resizes and canvas changes keep it in step with the picture. The full_ flag tells
 * whether every value is known to be at its maximum: FillAll sets it from the fill value and the
 * pixel setters clear it when they write less.
 */
#include "iebitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "bits.h"
#include "colorspace.h"
#include "globalsettings.h"
#include "ierect.h"
#include "pixelkinds.h"
#include "pixelstorage.h"

namespace {
// Above this a picture is refused outright: no real photo comes near it, and every size
// product below stays far from overflowing.
constexpr std::int64_t kMaxPixelBytes = std::int64_t(1) << 40;

// Copies rowLength bytes of each row through two row-pointer tables, so the source and the target
// may be segmented differently; both need at least height rows of that length.
void CopyRows(std::uint8_t* const* to, const std::uint8_t* const* from, int height, int rowLength) {
  for (int y = 0; y < height; ++y) std::memcpy(to[y], from[y], static_cast<std::size_t>(rowLength));
}
}  // namespace

// The settings' default threshold is copied in when the bitmap is made; -1 leaves the choice to
// EffectiveThreshold at allocation time.
TIEBitmap::TIEBitmap() : threshold_(GlobalSettings().DefaultMemoryThreshold) {}

// Delegates first so the threshold is set before Allocate picks a storage; a failed Allocate
// leaves an empty bitmap rather than throwing.
TIEBitmap::TIEBitmap(int width, int height, TIEPixelKind kind) : TIEBitmap() { Allocate(width, height, kind); }

// If the copy cannot be had, AssignFrom returns false and the new bitmap stays empty.
TIEBitmap::TIEBitmap(const TIEBitmap& source) : TIEBitmap() { AssignFrom(source); }

TIEBitmap::~TIEBitmap() = default;

std::unique_ptr<TIEBitmap> TIEBitmap::CreateSized(int width, int height, TIEPixelKind kind) {
  return std::make_unique<TIEBitmap>(width, height, kind);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateCopy(const TIEBitmap& source) {
  return std::make_unique<TIEBitmap>(source);
}

// Always returns a bitmap, which is empty when the source is empty, the kind is invalid, the area
// misses the source or storage fails. Corners are inclusive and clipped to the source: corners
// (-5, 10) and (120, 60) on a 100×50 source give x 0..99 and y 10..49, a 100×40 result.
std::unique_ptr<TIEBitmap> TIEBitmap::CreateFromArea(const TIEBitmap& source, int x1, int y1, int x2, int y2,
                                                     TIEPixelKind kind) {
  auto out = std::make_unique<TIEBitmap>();
  if (source.IsEmpty() || kind == ieNoFormat || kind >= kPixelKindCount) return out;
  OrderRect(x1, y1, x2, y2);
  x1 = IntMax(x1, 0);
  y1 = IntMax(y1, 0);
  x2 = IntMin(x2, source.Width() - 1);
  y2 = IntMin(y2, source.Height() - 1);
  if (x2 < x1 || y2 < y1) return out;
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  const TIEPixelKind from = source.PixelFormat();
  // A 24-bit result from any other kind is read as colours row by row, instead of being copied and
  // then converted.
  if (kind == ie24RGB && from != ie24RGB) {
    // Read as the pixels show (PixelColor), whatever the kind.
    if (!out->Allocate(w, h, ie24RGB)) return out;
    for (int y = 0; y < h; ++y) ReadRowBGR(source, y1 + y, x1, x2 + 1, out->Row<TColorBGR>(y));
    return out;
  }
  // Otherwise the area is copied in the source's own kind, with the palette for ie8p, and
  // converted afterwards only when the kind differs.
  if (!out->Allocate(w, h, from)) return out;
  if (from == ie8p) std::memcpy(out->PaletteData(), source.PaletteData(), sizeof(TColorBGR) * 256);
  source.CopyArea(*out, x1, y1, 0, 0, w, h);
  if (kind == from) return out;
  // Any other pair converts from the source's own kind, so nothing is lost on the way that
  // the target can hold; the conversion follows the source's settings.
  out->SetBWConversionMode(source.BWConversionMode());
  out->SetGreyRange(source.GreyRangeLow(), source.GreyRangeHigh());
  // A failed conversion frees the result's storage, so the caller gets an empty bitmap and never
  // one in the wrong kind.
  if (!out->SetPixelFormat(kind)) out->FreeStorage();
  return out;
}

// Pads rows to whole 32-bit words: a width of 10 at 24 bits is 240 bits, rounded up to 256, which
// is 32 bytes.
std::int64_t TIEBitmap::RowLengthFor(int width, TIEPixelKind kind) {
  return ((static_cast<std::int64_t>(width) * kBitsPerPixel[kind] + 31) / 32) * 4;
}

bool TIEBitmap::IsEmpty() const {
  return width_ == 0 || height_ == 0 || rowLength_ == 0 || BitsPerPixel() == 0;
}

// Drops the pixels, row table and palette but keeps the kind, alpha channel, settings and full_;
// FreeStorage clears those as well.
void TIEBitmap::Release() {
  rows_.clear();
  storage_.reset();
  palette_.clear();
  width_ = height_ = rowLength_ = 0;
}

// Does what Release does and also resets the kind and full_; the alpha channel goes only when
// withAlpha is set.
void TIEBitmap::FreeStorage(bool withAlpha) {
  Release();
  kind_ = ieNoFormat;
  full_ = false;
  if (withAlpha) alpha_.reset();
}

// Tried in order: the bitmap's own threshold, then the settings' default, then physical memory
// divided by 1.1, and 33554432 bytes when memory is unknown. Example: 16 GiB of memory gives a
// threshold of about 14.5 GiB.
std::int64_t TIEBitmap::EffectiveThreshold() const {
  if (threshold_ >= 0) return threshold_;
  TIEGlobalSettings& s = GlobalSettings();
  if (s.DefaultMemoryThreshold >= 0) return s.DefaultMemoryThreshold;
  std::uint64_t mem = s.PhysicalMemory();
  if (mem == 0) return 33554432;
  return static_cast<std::int64_t>(static_cast<long double>(mem) / 1.1L);
}

// Picks where the pixels live and fills rows_; fill, when given, is a row table to copy in. A
// picture larger than the threshold tries a temp file first unless it is ieTBitmap. Memory comes
// next, segmented only when allowed and not ieTBitmap, and a temp file is the last fallback.
// Example: with a 32 MiB threshold, a 6000×4000 24-bit picture (72,000,000 bytes) tries the file
// first.
bool TIEBitmap::AllocateStorage(const std::uint8_t* const* fill) {
  TIEGlobalSettings& s = GlobalSettings();
  const std::int64_t bytes = static_cast<std::int64_t>(rowLength_) * height_;
  const bool wantFile = location_ != ieTBitmap && bytes > EffectiveThreshold();
  if (wantFile) storage_ = AllocateTempFileStorage(rowLength_, height_, s.TempFolder, rows_, fill);
  if (!storage_) {
    storage_ = AllocateMemoryStorage(rowLength_, height_, s.AllowMemorySegments && location_ != ieTBitmap, rows_);
    // The temp-file calls are handed fill themselves; for memory storage the rows are copied in
    // here.
    if (storage_ && fill) CopyRows(rows_.data(), fill, height_, rowLength_);
  }
  // The !wantFile test keeps a file that has already failed from being tried a second time.
  if (!storage_ && !wantFile && s.FallbackToTempFile && location_ != ieTBitmap)
    storage_ = AllocateTempFileStorage(rowLength_, height_, s.TempFolder, rows_, fill);
  return storage_ != nullptr;
}

bool TIEBitmap::Allocate(int width, int height, TIEPixelKind kind) { return AllocateFilled(width, height, kind, nullptr); }

// The same size, the same kind and existing storage keep the rows and only refill them; anything
// else starts from nothing and drops the alpha channel.
bool TIEBitmap::AllocateFilled(int width, int height, TIEPixelKind kind, const std::uint8_t* const* fill) {
  if (width == width_ && height == height_ && kind == kind_ && storage_) {
    if (fill) CopyRows(rows_.data(), fill, height_, rowLength_);
    return true;
  }
  Release();
  alpha_.reset();
  full_ = false;
  kind_ = kind;
  // An invalid request still records the kind and leaves a bitmap of zero size; a kind out of
  // range becomes ieNoFormat.
  if (width < 1 || height < 1 || kind == ieNoFormat || kind >= kPixelKindCount) {
    kind_ = kind < kPixelKindCount ? kind : ieNoFormat;
    return false;
  }
  const std::int64_t bits = static_cast<std::int64_t>(width) * kBitsPerPixel[kind];
  // Row length from the bit alignment: 10 pixels at 24 bits with an alignment of 32 is 240 bits,
  // rounded up to 256, which is 32 bytes; with an alignment of 8 it is 30 bytes.
  const std::int64_t rl = (bits + rowAlignment_ - 1) / rowAlignment_ * rowAlignment_ / 8;
  // Refuses rows past the int range and pictures past kMaxPixelBytes. The check divides, so the
  // product itself is never formed.
  if (rl > INT_MAX || rl > kMaxPixelBytes / height) return false;
  width_ = width;
  height_ = height;
  rowLength_ = static_cast<int>(rl);
  if (!AllocateStorage(fill)) {
    // Undoes the size, so a failed allocation leaves an empty bitmap of the requested kind.
    Release();
    return false;
  }
  // Palette bitmaps start with 256 black entries.
  if (kind == ie8p) palette_.assign(256, TColorBGR{0, 0, 0});
  return true;
}

bool TIEBitmap::StoredInTempFile() const { return storage_ && storage_->InTempFile(); }

bool TIEBitmap::IsContiguous() const { return storage_ && storage_->Contiguous(); }

// Returns true when the bitmap ends up non-empty in one block of memory, and false for an empty
// bitmap. The copy goes into unsegmented memory and replaces the rows and storage only once it
// exists.
bool TIEBitmap::EnsureContiguous() {
  if (IsEmpty() || IsContiguous()) return !IsEmpty();
  std::vector<std::uint8_t*> rows;
  auto st = AllocateMemoryStorage(rowLength_, height_, false, rows);
  if (!st) return false;
  CopyRows(rows.data(), rows_.data(), height_, rowLength_);
  rows_ = std::move(rows);
  storage_ = std::move(st);
  return true;
}

// The new location is recorded even when the pixels cannot follow; a failed move keeps the old
// storage.
void TIEBitmap::SetLocation(TIEBitmapLocation loc) {
  if (loc == location_) return;
  location_ = loc;
  if (IsEmpty()) return;
  const bool toFile = loc == ieInTempFile;
  // No move is made when the pixels already sit on the right side of file or memory, except that
  // ieTBitmap also needs a single contiguous block.
  if (toFile == StoredInTempFile() && (loc != ieTBitmap || IsContiguous())) return;
  std::vector<std::uint8_t*> rows;
  // The temp-file storage is handed the old rows to copy; memory storage is filled just below.
  std::unique_ptr<TIEPixelStorage> st =
      toFile ? AllocateTempFileStorage(rowLength_, height_, GlobalSettings().TempFolder, rows, rows_.data())
             : AllocateMemoryStorage(rowLength_, height_, loc != ieTBitmap && GlobalSettings().AllowMemorySegments, rows);
  if (!st) return;  // the pixels stay where they are
  if (!toFile) CopyRows(rows.data(), rows_.data(), height_, rowLength_);
  rows_ = std::move(rows);
  storage_ = std::move(st);
}

// Hands over the pixels, palette, alpha channel and settings, and leaves this bitmap empty with
// ieNoFormat. location_, threshold_, isAlpha_ and provider_ stay with each side.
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
  target.rowAlignment_ = rowAlignment_;
  target.renderAdjust_ = renderAdjust_;
  rows_.clear();
  palette_.clear();
  width_ = height_ = rowLength_ = 0;
  kind_ = ieNoFormat;
  full_ = false;
}

// Takes from's pixels, while this bitmap's black-and-white mode, grey range and render adjustment
// win; they are written into from before the move. With keepOwnAlpha and an equal size this
// bitmap's alpha channel is kept; otherwise from's channel comes along. from is left empty.
void TIEBitmap::TakePixelsFrom(TIEBitmap& from, bool keepOwnAlpha) {
  if (&from == this) return;
  if (keepOwnAlpha && from.width_ == width_ && from.height_ == height_) from.alpha_ = std::move(alpha_);
  from.bwMode_ = bwMode_;
  from.greyLow_ = greyLow_;
  from.greyHigh_ = greyHigh_;
  from.renderAdjust_ = renderAdjust_;
  from.MoveTo(*this);  // which leaves location and threshold alone
}

bool TIEBitmap::AssignFrom(const TIEBitmap& source) {
  if (&source == this) return true;
  // The copy is made whole before anything of this bitmap is released: a copy that cannot
  // be had leaves the picture as it was, and a source that is this bitmap's own alpha
  // channel is still there while it is read.
  TIEBitmap copy;
  // The copy itself never uses ieTBitmap; that case gets its own block further down.
  copy.location_ = location_ == ieTBitmap ? ieInMemory : location_;
  copy.threshold_ = threshold_;
  // An alpha bitmap stays one, and with isAlpha_ set no nested channel is copied.
  copy.isAlpha_ = isAlpha_;
  copy.bwMode_ = source.bwMode_;
  copy.renderAdjust_ = source.renderAdjust_;
  copy.rowAlignment_ = source.rowAlignment_;
  try {
    if (source.IsEmpty()) {
      // An empty source still passes its kind on.
      copy.kind_ = source.kind_;
    } else {
      // The same alignment, so the rows are as long as the source's.
      if (!copy.AllocateFilled(source.width_, source.height_, source.kind_, source.rows_.data())) return false;
      if (!source.palette_.empty()) copy.palette_ = source.palette_;
      if (source.alpha_ && !isAlpha_) {
        // Made straight from the source's channel: an opaque channel made first would only
        // be written to be thrown away.
        auto a = std::make_unique<TIEBitmap>();
        a->isAlpha_ = true;
        a->location_ = copy.location_;
        a->threshold_ = copy.threshold_;
        if (!a->AssignFrom(*source.alpha_)) return false;
        copy.alpha_ = std::move(a);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (location_ == ieTBitmap && !copy.IsEmpty()) {
    // Platform-bitmap storage keeps its pixels in one block of its own, had before the old
    // pixels go.
    TIEBitmap block;
    block.location_ = ieTBitmap;
    block.threshold_ = threshold_;
    block.rowAlignment_ = copy.rowAlignment_;
    if (!block.AllocateFilled(copy.width_, copy.height_, copy.kind_, copy.rows_.data())) return false;
    // The block's new palette is overwritten right after by the copied one.
    TakeStorage(block);
    palette_ = std::move(copy.palette_);
    alpha_ = std::move(copy.alpha_);
    bwMode_ = copy.bwMode_;
    renderAdjust_ = copy.renderAdjust_;
    full_ = false;
    return true;
  }
  const TIEBitmapLocation location = location_;
  const std::int64_t threshold = threshold_;
  copy.greyLow_ = greyLow_;  // the grey range is this bitmap's own setting
  copy.greyHigh_ = greyHigh_;
  // The old pixels are released only now, after the copy is complete.
  copy.MoveTo(*this);
  location_ = location;
  threshold_ = threshold;
  full_ = false;
  return true;
}

// Called once the fresh storage exists. CommitLayout clears full_ only when fresh is larger.
void TIEBitmap::TakeStorage(TIEBitmap& fresh) {
  kind_ = fresh.kind_;
  palette_ = std::move(fresh.palette_);
  CommitLayout(fresh);
}

// Copies the pixels and palette but not the alpha channel or settings. Storage is rebuilt only
// when the size, kind or storage differ, and the alpha channel is dropped only when the size
// changes. Returns false for an empty source or for storage that cannot be had.
bool TIEBitmap::CopyFromBitmap(const TIEBitmap& source) {
  if (&source == this) return true;
  if (source.IsEmpty()) return false;
  // The own alpha channel is kept only while it still fits the picture.
  const bool sameSize = source.width_ == width_ && source.height_ == height_;
  if (!sameSize || source.kind_ != kind_ || !storage_) {
    // New storage first: without it this bitmap stays as it was.
    TIEBitmap fresh;
    fresh.location_ = location_;
    fresh.threshold_ = threshold_;
    fresh.rowAlignment_ = rowAlignment_;
    if (!fresh.Allocate(source.width_, source.height_, source.kind_)) return false;
    TakeStorage(fresh);
    if (!sameSize) alpha_.reset();
  }
  // Rows can differ in length when the alignments differ; only the shorter length is copied, so
  // longer padding keeps its old bytes.
  const std::size_t n = static_cast<std::size_t>(IntMin(rowLength_, source.rowLength_));
  for (int y = 0; y < height_; ++y) std::memcpy(rows_[static_cast<std::size_t>(y)], source.rows_[static_cast<std::size_t>(y)], n);
  if (!source.palette_.empty()) palette_ = source.palette_;
  full_ = false;
  return true;
}

// Copies a w×h block from (sx, sy) here to (dx, dy) in dest. Only equal kinds and ie1g to ie24RGB
// are handled; any other pair copies nothing.
void TIEBitmap::CopyArea(TIEBitmap& dest, int sx, int sy, int dx, int dy, int w, int h) const {
  if (IsEmpty() || dest.IsEmpty()) return;
  // Clipped in 64 bits: offsets and sizes anywhere in the int range must not overflow.
  std::int64_t sx64 = sx, sy64 = sy, dx64 = dx, dy64 = dy, w64 = w, h64 = h;
  // A negative offset cuts off the block's left or top part and moves the other start on by the
  // same amount. Example: dx = -3, sx = 5 and w = 10 become dx 0, sx 8 and w 7.
  if (dx64 < 0) { sx64 -= dx64; w64 += dx64; dx64 = 0; }
  if (dy64 < 0) { sy64 -= dy64; h64 += dy64; dy64 = 0; }
  if (sx64 < 0) { dx64 -= sx64; w64 += sx64; sx64 = 0; }
  if (sy64 < 0) { dy64 -= sy64; h64 += sy64; sy64 = 0; }
  // The width is then limited by what is left of both rows: with a width of 20, sx 8, a
  // destination width of 100 and dx 0, this gives min(7, 12, 100) = 7.
  w64 = std::min({w64, width_ - sx64, dest.width_ - dx64});
  h64 = std::min({h64, height_ - sy64, dest.height_ - dy64});
  if (w64 <= 0 || h64 <= 0) return;
  // Every value now lies inside both bitmaps, so it fits an int again.
  sx = static_cast<int>(sx64);
  sy = static_cast<int>(sy64);
  dx = static_cast<int>(dx64);
  dy = static_cast<int>(dy64);
  w = static_cast<int>(w64);
  h = static_cast<int>(h64);
  if (kind_ == dest.kind_) {
    if (kind_ == ie1g) {
      // One-bit pixels can start in the middle of a byte, so rows go through CopyBits rather than
      // memcpy.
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

// Indexes out of range read black, and writes to them are ignored.
TColorBGR TIEBitmap::PaletteEntry(int index) const {
  if (index < 0 || index >= PaletteLength()) return TColorBGR{0, 0, 0};
  return palette_[static_cast<std::size_t>(index)];
}

void TIEBitmap::SetPaletteEntry(int index, TColorBGR c) {
  if (index < 0 || index >= PaletteLength()) return;
  palette_[static_cast<std::size_t>(index)] = c;
}

// Made on first use: opaque (255) at the picture's size, or empty when the picture is empty, and
// never in ieTBitmap storage. Alpha bitmaps have no channel and give nullptr, as does a failed
// allocation.
TIEBitmap* TIEBitmap::AlphaBitmap() {
  if (isAlpha_) return nullptr;
  if (!alpha_) {
    try {
      auto a = std::make_unique<TIEBitmap>();
      a->isAlpha_ = true;
      a->location_ = location_ == ieTBitmap ? ieInMemory : location_;
      a->threshold_ = threshold_;
      if (!IsEmpty()) {
        if (!a->Allocate(width_, height_, ie8g)) return nullptr;
        a->FillAll(255);
      }
      alpha_ = std::move(a);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return alpha_.get();
}

// Replaces the channel without checking its size; null removes it. Ignored on an alpha bitmap.
void TIEBitmap::AdoptAlphaBitmap(std::unique_ptr<TIEBitmap> alpha) {
  if (isAlpha_) return;
  if (alpha) alpha->isAlpha_ = true;
  alpha_ = std::move(alpha);
}

// Reading can create the channel: asking an opaque picture for alpha allocates a channel full of
// 255. If there is still none, or it is empty, 255 is returned.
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
  // Writing less than 255 into the channel also clears this picture's full_.
  if (value < 255) full_ = false;
}

// Each setter clears full_ when it writes less than the kind's maximum, and none of them ever sets
// it.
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
  // Written this way so that NaN also counts as not full.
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

// Goes through the same row reader as the colour path of CreateFromArea, one pixel wide.
TColorBGR TIEBitmap::PixelColor(int x, int y) const {
  TColorBGR c{0, 0, 0};
  ReadRowBGR(*this, y, x, x + 1, &c);
  return c;
}

namespace {
// The pixel that a fill value stands for in kind K, and whether a whole fill with it leaves
// every value at the kind's maximum. v is the truncated value; colour kinds read it as a
// platform colour. The whole fill stores a float's value itself, the area fill its
// truncation.
template <TIEPixelKind K>
auto FillPixelOf(std::int64_t v, double value, bool wholeFill) {
  using T = TIEKindTraits<K>;
  using P = typename T::Pixel;
  struct TFill {
    P pixel;
    bool full;
  };
  constexpr TColorBGR kWhite{255, 255, 255};
  // Colour kinds read the low 32 bits of v as a platform colour.
  auto colour = [v] { return ColorToBGR(static_cast<TColor>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu)); };
  if constexpr (T::kPacked) {
    // Packed kinds set the bit for any non-zero value.
    return TFill{T::FromValue(v), v != 0};
  } else if constexpr (K == ie8p || K == ie8g || K == ieGray16) {
    return TFill{T::FromValue(v), v == T::kMax};
  } else if constexpr (T::kFloat) {
    // Counts as full only for exactly 1.0.
    return TFill{wholeFill ? static_cast<float>(value) : static_cast<float>(v), value == 1.0};
  } else if constexpr (K == ieRGB32) {
    const TColorBGR t = colour();
    P p{0, 0, 0, 0};
    // The 32-bit colour is encoded into a zeroed pixel, so its fourth byte starts at 0.
    T::EncodeInto(t, p);
    return TFill{p, t == kWhite};
  } else {
    const TColorBGR t = colour();
    return TFill{T::Encode(t), t == kWhite};
  }
}

// Pixels x1 .. xEnd - 1 of a row of kind K (whole-byte pixels) take the fill pixel; the
// 32-bit colour kind keeps its fourth byte.
template <TIEPixelKind K, class P>
void FillPixels(std::uint8_t* row, int x1, int xEnd, const P& pixel) {
  auto* p = KindRow<K>(row);
  if constexpr (K == ieRGB32) {
    // Re-encodes the colour into each pixel in place, so the fourth byte already there stays.
    for (int x = x1; x < xEnd; ++x) TIEKindTraits<K>::EncodeInto(TIEKindTraits<K>::Read(pixel), p[x]);
  } else if constexpr (sizeof(P) == 1) {
    // Single-byte pixels can use memset.
    std::memset(p + x1, pixel, static_cast<std::size_t>(xEnd - x1));
  } else {
    for (int x = x1; x < xEnd; ++x) p[x] = pixel;
  }
}
}  // namespace

// Fills every row and sets full_ from the value. access_ is switched to write for the fill and
// restored afterwards.
void TIEBitmap::FillAll(double value) {
  if (IsEmpty()) return;
  const TIEDataAccess saved = access_;
  access_ = iedWrite;
  const std::int64_t v = TruncToInt64(value);
  const std::size_t rl = static_cast<std::size_t>(rowLength_);
  DispatchKind(kind_, [&]<TIEPixelKind K>(KindTag<K>) {
    const auto fill = FillPixelOf<K>(v, value, true);
    full_ = fill.full;
    if constexpr (TIEKindTraits<K>::kPacked) {
      // Whole bytes: the padding bits take the value too.
      for (int y = 0; y < height_; ++y) std::memset(rows_[static_cast<std::size_t>(y)], fill.pixel.set ? 255 : 0, rl);
    } else if constexpr (sizeof(fill.pixel) == 1 || K == ieRGB32) {
      // Byte kinds fill the whole row length, padding included; 32-bit colour fills only the
      // width, which keeps the fourth bytes and the padding.
      for (int y = 0; y < height_; ++y) FillPixels<K>(rows_[static_cast<std::size_t>(y)], 0, sizeof(fill.pixel) == 1 ? rowLength_ : width_, fill.pixel);
    } else {
      // One row with zero padding, copied into every row.
      std::vector<std::uint8_t> buf(rl, 0);
      FillPixels<K>(buf.data(), 0, width_, fill.pixel);
      for (int y = 0; y < height_; ++y) std::memcpy(rows_[static_cast<std::size_t>(y)], buf.data(), rl);
    }
  });
  access_ = saved;
}

// Corners are inclusive and clipped, and the loops treat the clipped rectangle's far edges as
// exclusive. full_ is left alone, except on an 8-bit alpha bitmap, where the whole picture is
// rescanned because the area alone cannot tell.
void TIEBitmap::FillArea(int x1, int y1, int x2, int y2, double value) {
  if (IsEmpty()) return;
  const TIERect r = TIERect::FromInclusive(x1, y1, x2, y2).ClippedTo(*this);
  if (r.IsEmpty()) return;
  const std::int64_t v = TruncToInt64(value);
  DispatchKind(kind_, [&]<TIEPixelKind K>(KindTag<K>) {
    const auto fill = FillPixelOf<K>(v, value, false);
    for (int y = r.y1; y < r.y2; ++y) {
      std::uint8_t* row = rows_[static_cast<std::size_t>(y)];
      if constexpr (TIEKindTraits<K>::kPacked) {
        for (int x = r.x1; x < r.x2; ++x) SetRowBit(row, x, fill.pixel.set);
      } else {
        FillPixels<K>(row, r.x1, r.x2, fill.pixel);
      }
    }
  });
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

// Converts in place through a temporary: the old pixels move into temp, new storage is allocated
// here and ConvertBetweenFormats fills it from temp. before, when given, receives the old picture;
// otherwise it is freed. A matching kind returns true at once.
bool TIEBitmap::SetPixelFormat(TIEPixelKind kind, TIEBitmap* before) {
  if (kind == kind_) return true;
  if (kind == ieNoFormat || kind >= kPixelKindCount || IsEmpty()) return false;
  TIEBitmap temp;
  MoveTo(temp);
  // Never lose the picture because the new storage, or memory for the conversion, could not
  // be had: the old pixels come back and the kind stays.
  auto restore = [&] {
    temp.MoveTo(*this);
    return false;
  };
  try {
    if (!Allocate(temp.width_, temp.height_, kind)) return restore();
    bwMode_ = temp.bwMode_;
    greyLow_ = temp.greyLow_;
    greyHigh_ = temp.greyHigh_;
    ConvertBetweenFormats(*this, temp);
  } catch (const std::bad_alloc&) {
    return restore();
  }
  // The alpha channel went to temp with the pixels. If the conversion gave this bitmap no channel
  // back, the whole change is undone rather than lose it.
  const TIEBitmap* oldAlpha = temp.AlphaChannelIfAny();
  if (oldAlpha && !oldAlpha->IsEmpty() && !isAlpha_ && (!alpha_ || alpha_->IsEmpty())) return restore();
  if (before) temp.MoveTo(*before);
  return true;
}

// Returns true without a change when allowed is empty or holds the current kind. Otherwise, with
// convert, it takes the first kind in the current kind's list that allowed holds, and failing that
// the highest-numbered allowed kind from ieRGB32 down to ie1g. Only that first match is tried: if
// its conversion fails, false is returned.
bool TIEBitmap::ChangePixelFormat(TIEPixelKindSet allowed, bool convert, TIEBitmap* before) {
  if (allowed.IsEmpty() || allowed.Contains(kind_)) return true;
  if (!convert) return false;
  // Indexed by the current kind, with one list for each of the kPixelKindCount kinds.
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
      return SetPixelFormat(k, before);
    }
  for (int k = ieRGB32; k >= ie1g; --k)
    if (allowed.Contains(static_cast<TIEPixelKind>(k))) {
      return SetPixelFormat(static_cast<TIEPixelKind>(k), before);
    }
  return false;
}

// Clears first, so a failure leaves an empty work bitmap. Rows are padded to 32 bits and
// zero-filled in one vector: a width of 3 at 1 bit per pixel gives a 4-byte row. Sizes past
// kMaxPixelBytes, a refused memory request and a failed vector allocation all return false.
bool TIEWorkBitmap::Allocate(int width, int height, int bitsPerPixel) {
  data_.clear();
  width_ = height_ = bpp_ = 0;
  rowLength_ = 0;
  if (width < 1 || height < 1 || bitsPerPixel < 1) return false;
  const std::int64_t rl = ((static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
  if (rl > kMaxPixelBytes / height || MemoryRequestRefused()) return false;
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

// ---- canvas and shape ----

bool TIEBitmap::PrepareLayout(int width, int height, int alignment, TIEBitmap& fresh) const {
  // Builds fresh at the new size and alignment, with this bitmap's kind, location and threshold.
  // Each kept row is copied up to the shorter row length and the rest is zeroed, so shrinking cuts
  // off the right and bottom and growing adds zero bytes. Nothing of this bitmap changes.
  if (width < 1 || height < 1 || kind_ == ieNoFormat) return false;
  fresh.location_ = location_;
  fresh.threshold_ = threshold_;
  fresh.rowAlignment_ = alignment;
  if (!fresh.Allocate(width, height, kind_)) return false;
  const std::size_t keep = static_cast<std::size_t>(IntMin(rowLength_, fresh.rowLength_));
  const std::size_t rl = static_cast<std::size_t>(fresh.rowLength_);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = fresh.rows_[static_cast<std::size_t>(y)];
    if (y < height_) {
      std::memcpy(row, rows_[static_cast<std::size_t>(y)], keep);
      std::memset(row + keep, 0, rl - keep);
    } else {
      std::memset(row, 0, rl);
    }
  }
  return true;
}

// Takes the rows and layout from fresh but leaves the kind, palette, alpha channel and settings.
// full_ is cleared only when a dimension grows, because the new zero pixels are not at their
// maximum.
void TIEBitmap::CommitLayout(TIEBitmap& fresh) {
  if (fresh.width_ > width_ || fresh.height_ > height_) full_ = false;
  rows_ = std::move(fresh.rows_);
  storage_ = std::move(fresh.storage_);
  width_ = fresh.width_;
  height_ = fresh.height_;
  rowLength_ = fresh.rowLength_;
  rowAlignment_ = fresh.rowAlignment_;
}

// The picture's and the alpha channel's new storage are both had before either changes, so
// a failure leaves both as they were.
bool TIEBitmap::Resize(int width, int height) {
  if (width == width_ && height == height_) return true;
  if (width < 0 || height < 0) return false;
  if (provider_ || kind_ == ieNoFormat || !storage_ || (width == width_ ? width_ < 1 : height_ < 1)) {
    // Pixels from a provider, nothing allocated, or the other dimension empty: only the
    // stored size changes.
    if (alpha_) alpha_->Resize(width, height);
    width_ = width;
    height_ = height;
    return true;
  }
  TIEBitmap fresh, freshAlpha;
  if (!PrepareLayout(width, height, rowAlignment_, fresh)) return false;
  // An alpha channel that cannot be relaid makes the whole resize fail before anything is
  // committed.
  if (alpha_ && !alpha_->IsEmpty() && !alpha_->PrepareLayout(width, height, alpha_->rowAlignment_, freshAlpha))
    return false;
  if (alpha_ && !freshAlpha.IsEmpty()) alpha_->CommitLayout(freshAlpha);
  CommitLayout(fresh);
  return true;
}

bool TIEBitmap::SetWidth(int width) { return Resize(width, height_); }

bool TIEBitmap::SetHeight(int height) { return Resize(width_, height); }

// The alignment is in bits: a multiple of 8 from 8 to 1024. Returns false when it is unchanged,
// and for temp-file or ieTBitmap storage, whose rows are not relaid; an empty or provider bitmap
// only records it. Example: a width of 10 at 8 bits with an alignment of 64 gives 16-byte rows.
bool TIEBitmap::SetRowAlignment(int bits) {
  if (bits == rowAlignment_) return false;
  if (bits < 8 || bits > 1024 || bits % 8 != 0) return false;
  if (IsEmpty() || provider_) {
    rowAlignment_ = bits;
    return true;
  }
  if (StoredInTempFile() || location_ == ieTBitmap) return false;
  TIEBitmap fresh;
  if (!PrepareLayout(width_, height_, bits, fresh)) return false;
  CommitLayout(fresh);
  return true;
}

// Copies the inclusive rectangle into a temporary first, so the source and destination may
// overlap. With fillSource, the source area is filled before the copy lands. Returns false only
// for an empty bitmap or a temporary that cannot be had. Example: x1 = -4 with destX 10 moves
// column 0 to column 14.
bool TIEBitmap::MoveArea(int x1, int y1, int x2, int y2, int destX, int destY, double fill, bool fillSource) {
  if (IsEmpty()) return false;
  // A rectangle reaching past the bitmap moves only its inside part, to where that part
  // would have gone.
  // Offsets beyond a bitmap's size land nothing, so they are held there.
  std::int64_t dx = std::clamp<std::int64_t>(destX, -width_, width_);
  std::int64_t dy = std::clamp<std::int64_t>(destY, -height_, height_);
  if (x1 < 0) { dx -= x1; x1 = 0; }
  if (y1 < 0) { dy -= y1; y1 = 0; }
  destX = static_cast<int>(std::clamp<std::int64_t>(dx, -width_, width_));
  destY = static_cast<int>(std::clamp<std::int64_t>(dy, -height_, height_));
  x2 = IntMin(x2, width_ - 1);
  y2 = IntMin(y2, height_ - 1);
  if (x1 > x2 || y1 > y2) return true;
  TIEBitmap temp;
  // Kept in memory whatever the settings say.
  temp.SetLocation(ieInMemory);
  // Had before the source is filled, so that a failure loses nothing.
  if (!temp.Allocate(x2 - x1 + 1, y2 - y1 + 1, kind_)) return false;
  CopyArea(temp, x1, y1, 0, 0, temp.width_, temp.height_);
  if (fillSource) FillArea(x1, y1, x2, y2, fill);
  temp.CopyArea(*this, 0, 0, destX, destY, temp.width_, temp.height_);
  return true;
}

namespace {
// Where the kept part of a dimension of size from comes from and goes to at size to.
struct TPlacement {
  int src = 0, dst = 0, count = 0;
};
// Code 1 centres, code 2 keeps the far end and any other code keeps the start. Shrinking 10 to 4
// with code 1 reads from 3; growing 4 to 10 with code 2 writes at 6. count is always the smaller
// size.
TPlacement Place(int from, int to, std::uint8_t code) {
  TPlacement p;
  const int d = from < to ? to - from : from - to;
  const int off = code == 1 ? d / 2 : code == 2 ? d : 0;
  if (to < from) {
    p.src = off;
    p.count = to;
  } else {
    p.dst = off;
    p.count = from;
  }
  return p;
}
}  // namespace

// Before a shrink, moves the kept part to the top left so that cutting off the right and bottom
// keeps it; code 0 needs no move. Returns false when a move fails.
bool TIEBitmap::PlaceBeforeShrink(int newWidth, int newHeight, double fill, std::uint8_t h, std::uint8_t v) {
  const int W = width_, H = height_;
  if (newWidth < W && (h == 1 || h == 2)) {
    const int x = Place(W, newWidth, h).src;
    if (!MoveArea(x, 0, x + newWidth - 1, H - 1, 0, 0, fill, true)) return false;
  }
  if (newHeight < H && (v == 1 || v == 2)) {
    const int y = Place(H, newHeight, v).src;
    if (!MoveArea(0, y, W - 1, y + newHeight - 1, 0, 0, fill, true)) return false;
  }
  return true;
}

// After a grow, fills the new strips and then moves the old picture into place; because the move
// fills its source, the spot it leaves takes the fill too.
bool TIEBitmap::PlaceAfterGrow(int oldWidth, int oldHeight, double fill, std::uint8_t h, std::uint8_t v) {
  const int W = width_, H = height_;
  if (oldWidth < W) {
    FillArea(oldWidth, 0, W - 1, H - 1, fill);
    if ((h == 1 || h == 2) && !MoveArea(0, 0, oldWidth - 1, oldHeight - 1, Place(oldWidth, W, h).dst, 0, fill, true))
      return false;
  }
  if (oldHeight < H) {
    FillArea(0, oldHeight, W - 1, H - 1, fill);
    if ((v == 1 || v == 2) && !MoveArea(0, 0, W - 1, oldHeight - 1, 0, Place(oldHeight, H, v).dst, fill, true))
      return false;
  }
  return true;
}

// alphaFill is clamped to a byte for the alpha channel; provider bitmaps only change their stored
// size.
bool TIEBitmap::ResizeCanvas(int newWidth, int newHeight, double fill, int alphaFill, std::uint8_t h,
                             std::uint8_t v) {
  if (newWidth < 1 || newHeight < 1) return false;
  if (provider_) return SetWidth(newWidth) && SetHeight(newHeight);
  if (IsEmpty()) return false;
  if (newWidth == width_ && newHeight == height_) return true;
  // Built in one step at the new size (the same pixels as shrink, resize and grow in turn),
  // so that a failure leaves the bitmap and its alpha channel as they were.
  const TPlacement px = Place(width_, newWidth, h), py = Place(height_, newHeight, v);
  // full_ survives only a shrink, because a grow adds filled pixels that are not known to be at
  // their maximum.
  const bool grows = newWidth > width_ || newHeight > height_;
  auto build = [&](const TIEBitmap& from, TIEBitmap& to, double value) {
    to.location_ = from.location_;
    to.threshold_ = from.threshold_;
    to.rowAlignment_ = from.rowAlignment_;
    to.isAlpha_ = from.isAlpha_;
    if (!to.Allocate(newWidth, newHeight, from.kind_)) return false;
    to.palette_ = from.palette_;
    // The new bitmap is filled first and the kept block is then copied over it.
    to.FillArea(0, 0, newWidth - 1, newHeight - 1, value);
    // Example: going from a width of 100 to 60, centred, gives src 20, dst 0 and count 60.
    from.CopyArea(to, px.src, py.src, px.dst, py.dst, px.count, py.count);
    return true;
  };
  TIEBitmap fresh;
  if (!build(*this, fresh, fill)) return false;
  std::unique_ptr<TIEBitmap> alpha;
  if (alpha_) {
    alpha = std::make_unique<TIEBitmap>();
    if (!build(*alpha_, *alpha, ClampByte(alphaFill))) return false;
    // The channel stays full only if it was full already and either nothing grows or the new
    // margin is 255.
    alpha->full_ = alpha_->full_ && (!grows || alphaFill >= 255);
  }
  const bool full = full_ && !grows;
  rows_ = std::move(fresh.rows_);
  storage_ = std::move(fresh.storage_);
  width_ = newWidth;
  height_ = newHeight;
  rowLength_ = fresh.rowLength_;
  full_ = full;
  // The old alpha channel is replaced only after the picture's new storage is in; the kind,
  // palette and settings stay as they were.
  if (alpha) alpha_ = std::move(alpha);
  return true;
}
