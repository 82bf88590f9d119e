// The image bitmap: a raster of one pixel kind, held in memory (one block, or blocks of
// whole rows) or in a memory-mapped temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ietypes.h"

enum TIEBitmapLocation : std::uint8_t { ieInMemory = 0, ieInTempFile = 1, ieTBitmap = 2 };
enum TIEDataAccess : std::uint8_t { iedRead = 1, iedWrite = 2, iedReadWrite = 3 };

class TIEPixelStorage;
class TIEPixelProvider;  // defined by composition; the bitmap only carries it

// Applied by composition's render rows when this bitmap is drawn into another; neutral until a
// caller sets them, which the program itself never does. The grey range below is their level range.
struct TIERenderAdjust {
  int channelOffset[4] = {0, 0, 0, 0};  // red, green, blue, and a fourth carried along
  bool enabled = false;
  int contrast = 0;
  bool operator==(const TIERenderAdjust&) const = default;
};

class TIEBitmap {
 public:
  TIEBitmap();  // empty, Location ieInTempFile, threshold from the settings
  TIEBitmap(int width, int height, TIEPixelKind kind);  // CreateSized
  explicit TIEBitmap(const TIEBitmap& source);          // CreateCopy
  TIEBitmap& operator=(const TIEBitmap&) = delete;
  ~TIEBitmap();

  static std::unique_ptr<TIEBitmap> CreateSized(int width, int height, TIEPixelKind kind);
  static std::unique_ptr<TIEBitmap> CreateCopy(const TIEBitmap& source);
  // A new bitmap of the given kind holding the rectangle (x1, y1)..(x2, y2) inclusive of source,
  // clipped to it, converted when the kinds differ: into ie24RGB every pixel as PixelColor
  // reads it, into any other kind as the picture's own conversion would. The alpha channel is
  // not taken. Empty when the rectangle misses the source or memory could not be had.
  static std::unique_ptr<TIEBitmap> CreateFromArea(const TIEBitmap& source, int x1, int y1, int x2,
                                                   int y2, TIEPixelKind kind);

  bool Allocate(int width, int height, TIEPixelKind kind);
  // False when the copy could not be had; the bitmap is then left as it was.
  bool AssignFrom(const TIEBitmap& source);
  // False when new storage was needed and could not be had (or the source is empty); the
  // bitmap is then left as it was.
  bool CopyFromBitmap(const TIEBitmap& source);
  void CopyArea(TIEBitmap& dest, int sx, int sy, int dx, int dy, int w, int h) const;
  // Moves the pixels, size, kind, palette and alpha channel of this bitmap into target (whose
  // own content is released); this bitmap ends empty.
  void MoveTo(TIEBitmap& target);
  // The other way round for a result made aside: from's pixels, size, kind, palette and alpha
  // channel (or none) come here, while this bitmap keeps its own settings (one-bit conversion
  // mode, grey window, render adjustment, location and threshold). With keepOwnAlpha a result
  // of the same size takes this bitmap's alpha channel over instead. Needs no memory.
  void TakePixelsFrom(TIEBitmap& from, bool keepOwnAlpha = false);
  void FreeStorage(bool withAlpha = true);

  int Width() const { return width_; }
  int Height() const { return height_; }
  TIEPixelKind PixelFormat() const { return kind_; }
  // Writing converts the pixels to the new kind; false (the picture left as it was) when the
  // memory for it cannot be had.
  // With before given, the picture as it was before the conversion is moved there instead
  // of being freed (only when a conversion took place).
  bool SetPixelFormat(TIEPixelKind kind, TIEBitmap* before = nullptr);
  bool ChangePixelFormat(TIEPixelKindSet allowed, bool convert, TIEBitmap* before = nullptr);
  int BitsPerPixel() const { return kBitsPerPixel[kind_]; }
  int ChannelCount() const { return kChannels[kind_]; }
  int RowLength() const { return rowLength_; }
  static std::int64_t RowLengthFor(int width, TIEPixelKind kind);
  bool IsEmpty() const;

  // Row 0 is the top. Rows are never assumed to be adjacent in memory.
  std::uint8_t* RowAddress(int row) { return rows_[static_cast<std::size_t>(row)]; }
  const std::uint8_t* RowAddress(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  std::uint8_t* AcquireRow(int row) { return RowAddress(row); }
  void ReleaseRow(int) {}
  // Pixel x of the row; count is how many pixels from there the caller will touch (every
  // row stays mapped here, so it asks for nothing more). A one-bit row has no byte of its own
  // per pixel: its first byte is the answer, and the caller finds the bit.
  std::uint8_t* PixelAddress(int row, int x, int count = 1) {
    return RowAddress(row) + PixelOffset(x);
  }
  const std::uint8_t* PixelAddress(int row, int x, int count = 1) const {
    return RowAddress(row) + PixelOffset(x);
  }
  template <class T>
  T* Row(int row) { return reinterpret_cast<T*>(RowAddress(row)); }
  template <class T>
  const T* Row(int row) const { return reinterpret_cast<const T*>(RowAddress(row)); }

  // True when every row follows the previous one at RowLength bytes, so the pixels can be
  // handed to a drawing surface as one buffer.
  bool IsContiguous() const;
  std::uint8_t* ContiguousBits() { return IsContiguous() ? rows_.empty() ? nullptr : rows_[0] : nullptr; }
  // Moves the pixels to one block of memory when they are not already contiguous.
  bool EnsureContiguous();

  // Palette (ie8p only: 256 entries).
  TColorBGR* PaletteData() { return palette_.empty() ? nullptr : palette_.data(); }
  const TColorBGR* PaletteData() const { return palette_.empty() ? nullptr : palette_.data(); }
  int PaletteLength() const { return static_cast<int>(palette_.size()); }
  TColorBGR PaletteEntry(int index) const;
  void SetPaletteEntry(int index, TColorBGR c);

  // Alpha channel, created on first use filled with 255.
  TIEBitmap* AlphaBitmap();
  const TIEBitmap* AlphaChannelIfAny() const { return alpha_.get(); }
  TIEBitmap* AlphaChannelIfAny() { return alpha_.get(); }
  bool HasAlpha() const { return alpha_ != nullptr; }
  void AdoptAlphaBitmap(std::unique_ptr<TIEBitmap> alpha);
  void RemoveAlphaChannel() { alpha_.reset(); }
  bool IsAlpha() const { return isAlpha_; }
  std::uint8_t AlphaAt(int x, int y);
  void SetAlphaAt(int x, int y, std::uint8_t value);

  bool Full() const { return full_; }
  void SetFull(bool v) { full_ = v; }

  TIEBitmapLocation Location() const { return location_; }
  void SetLocation(TIEBitmapLocation loc);
  // Where the pixels really are at the moment: memory or a temporary file.
  bool StoredInTempFile() const;
  TIEDataAccess Access() const { return access_; }
  void SetAccess(TIEDataAccess a) { access_ = a; }
  // Pixel data larger than this goes to a temporary file; -1 takes the settings' figure.
  std::int64_t MemoryThreshold() const { return threshold_; }
  void SetMemoryThreshold(std::int64_t t) { threshold_ = t; }

  // Conversion settings: 0 ordered dither, 1 threshold at the average grey.
  std::uint8_t BWConversionMode() const { return bwMode_; }
  void SetBWConversionMode(std::uint8_t m) { bwMode_ = m; }
  double GreyRangeLow() const { return greyLow_; }
  double GreyRangeHigh() const { return greyHigh_; }
  void SetGreyRange(double low, double high) { greyLow_ = low; greyHigh_ = high; }
  const TIERenderAdjust& RenderAdjust() const { return renderAdjust_; }
  void SetRenderAdjust(const TIERenderAdjust& a) { renderAdjust_ = a; }
  // Pixels taken from a provider instead of storage; not owned, never set by the program.
  TIEPixelProvider* PixelProvider() const { return provider_; }
  void SetPixelProvider(TIEPixelProvider* p) { provider_ = p; }

  // Per-kind pixel access; coordinates are not checked.
  std::uint8_t BytePixel(int x, int y) const { return RowAddress(y)[x]; }
  void SetBytePixel(int x, int y, std::uint8_t v);
  bool BitPixel(int x, int y) const { return (RowAddress(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }
  void SetBitPixel(int x, int y, bool v);
  std::uint16_t WordPixel(int x, int y) const { return Row<std::uint16_t>(y)[x]; }
  void SetWordPixel(int x, int y, std::uint16_t v);
  float FloatPixel(int x, int y) const { return Row<float>(y)[x]; }
  void SetFloatPixel(int x, int y, float v);
  std::uint32_t DwordPixel(int x, int y) const { return Row<std::uint32_t>(y)[x]; }
  void SetDwordPixel(int x, int y, std::uint32_t v) { Row<std::uint32_t>(y)[x] = v; }
  TCIELab LabPixel(int x, int y) const { return Row<TCIELab>(y)[x]; }
  void SetLabPixel(int x, int y, TCIELab v);
  TColorBGR RGBPixel(int x, int y) const { return Row<TColorBGR>(y)[x]; }
  void SetRGBPixel(int x, int y, TColorBGR v);
  TRGB48 RGB48Pixel(int x, int y) const { return Row<TRGB48>(y)[x]; }
  void SetRGB48Pixel(int x, int y, TRGB48 v);
  TCMYK CMYKPixel(int x, int y) const { return Row<TCMYK>(y)[x]; }
  void SetCMYKPixel(int x, int y, TCMYK v);
  TColorBGR PixelColor(int x, int y) const;

  void FillAll(double value);
  void FillArea(int x1, int y1, int x2, int y2, double value);

  // ---- canvas and shape ----
  // Placement codes: horizontal 0 left, 1 centre, 2 right; vertical 0 top, 1 centre, 2
  // bottom; any other value places as 0. Rectangles are inclusive. Each returns false, with
  // the bitmap as it was, when memory cannot be had (MoveArea, PlaceBeforeShrink and
  // PlaceAfterGrow may have finished earlier moves by then).
  // New size with the old content placed and the new area filled (the alpha channel's with
  // alphaFill); no alpha channel is created.
  bool ResizeCanvas(int newWidth, int newHeight, double fill, int alphaFill, std::uint8_t horizontal,
                    std::uint8_t vertical);
  // The steps the canvas resize is made of: before shrinking, the kept part moves to the
  // top-left corner; after growing, the old content moves to its place and the rest is filled.
  bool PlaceBeforeShrink(int newWidth, int newHeight, double fill, std::uint8_t horizontal, std::uint8_t vertical);
  bool PlaceAfterGrow(int oldWidth, int oldHeight, double fill, std::uint8_t horizontal, std::uint8_t vertical);
  // Moves a rectangle to (destX, destY); with fillSource the rectangle is filled first.
  // Overlapping rectangles are safe.
  bool MoveArea(int x1, int y1, int x2, int y2, int destX, int destY, double fill, bool fillSource);
  // Size changes that keep the pixels at the top-left corner (the alpha channel follows);
  // added pixels are 0.
  bool SetWidth(int width);
  bool SetHeight(int height);
  // Rows padded to a multiple of this many bits (a multiple of 8, at most 1024; 32 unless
  // set). Only pixels held in memory are re-laid; false when nothing changed.
  bool SetRowAlignment(int bits);
  int RowAlignment() const { return rowAlignment_; }

 private:
  friend class TIEBitmapTestAccess;
  std::ptrdiff_t PixelOffset(int x) const {
    return kind_ == ie1g ? 0 : static_cast<std::ptrdiff_t>(x) * (BitsPerPixel() / 8);
  }
  void Release();
  // Takes fresh's pixels, size, kind, palette and row layout; the alpha channel, settings and
  // location stay (Full is cleared when the size grows). Needs no memory.
  void TakeStorage(TIEBitmap& fresh);
  // With fill, the new storage starts as a copy of those rows (rowLength_ bytes each).
  bool AllocateStorage(const std::uint8_t* const* fill = nullptr);
  bool AllocateFilled(int width, int height, TIEPixelKind kind, const std::uint8_t* const* fill);
  std::int64_t EffectiveThreshold() const;
  // fresh receives storage for width × height at the current kind and the given alignment,
  // holding the first rows and bytes of this bitmap (0 after them); CommitLayout then makes
  // it this bitmap's storage. Split so that a picture and its alpha channel change together.
  bool PrepareLayout(int width, int height, int alignment, TIEBitmap& fresh) const;
  void CommitLayout(TIEBitmap& fresh);
  bool Resize(int width, int height);

  int width_ = 0, height_ = 0;
  TIEPixelKind kind_ = ieNoFormat;
  int rowLength_ = 0;
  std::vector<std::uint8_t*> rows_;
  std::unique_ptr<TIEPixelStorage> storage_;
  std::vector<TColorBGR> palette_;
  std::unique_ptr<TIEBitmap> alpha_;
  bool isAlpha_ = false;
  bool full_ = false;
  TIEBitmapLocation location_ = ieInTempFile;
  TIEDataAccess access_ = iedReadWrite;
  std::int64_t threshold_ = -1;
  std::uint8_t bwMode_ = 1;
  double greyLow_ = 0, greyHigh_ = 0;
  int rowAlignment_ = 32;
  TIERenderAdjust renderAdjust_;
  TIEPixelProvider* provider_ = nullptr;
};

// Converts the pixels of source into dest, which already has the target kind and the same
// size; provided by the conversion family.
void ConvertBetweenFormats(TIEBitmap& dest, TIEBitmap& source);

// A plain scratch raster in memory, empty when the width or the height is below 1.
class TIEWorkBitmap {
 public:
  TIEWorkBitmap() = default;
  TIEWorkBitmap(int width, int height, int bitsPerPixel) { Allocate(width, height, bitsPerPixel); }
  bool Allocate(int width, int height, int bitsPerPixel);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bpp_; }
  std::int64_t RowLength() const { return rowLength_; }
  bool IsEmpty() const { return data_.empty(); }
  std::uint8_t* Row(int y) { return data_.data() + static_cast<std::size_t>(y) * rowLength_; }
  const std::uint8_t* Row(int y) const { return data_.data() + static_cast<std::size_t>(y) * rowLength_; }
  std::uint8_t* Byte(int x, int y) { return Row(y) + x; }
  std::uint32_t* Pixel32(int x, int y) { return reinterpret_cast<std::uint32_t*>(Row(y)) + x; }

 private:
  int width_ = 0, height_ = 0, bpp_ = 0;
  std::int64_t rowLength_ = 0;
  std::vector<std::uint8_t> data_;
};
