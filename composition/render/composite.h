// Drawing a rectangle of one image bitmap into a rectangle of a 24-bit destination: stretching
// by nearest pixel (or through a resample filter first), clipping, weighting by the source's
// alpha, a constant alpha level and an opacity factor, and one of the blend operations.
#pragma once

#include <cstdint>
#include <vector>

#include "blend/blendops.h"
#include "core/globalsettings.h"
#include "core/ierect.h"
#include "core/iebitmap.h"

class QImage;


// Tables a caller may keep between draws of the same mapping. xs[i] is the source column drawn
// at destination column xFirst + i, ys likewise for rows; rows holds the address of every
// destination row. Empty tables are built by the call.
struct TIERenderTables {
  std::vector<std::uint8_t*> rows;
  std::vector<int> xs, ys;
  int xFirst = 0, yFirst = 0;
  void Clear() {
    rows.clear();
    xs.clear();
    ys.clear();
  }
};

// The destination as its rows of three bytes a pixel, blue, green, red.
struct TIEDestRows {
  int width = 0, height = 0;
  std::uint8_t* const* rows = nullptr;
};

// What a pixel provider is handed when it may take over a whole render.
struct TIERenderRequest {
  TIEDestRows dest;
  int xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
  const TIERect* update;
  bool useAlpha;
  int alphaLevel;
  TPixelBlendOp blendOp;
  double opacityFactor;
};

// Pixels that come from elsewhere than the bitmap's storage. The program never attaches one.
class TIEPixelProvider {
 public:
  virtual ~TIEPixelProvider() = default;
  // May draw the whole request itself; true when it did.
  virtual bool Render(const TIERenderRequest&) { return false; }
  virtual TColorBGR PixelAt(int x, int y) = 0;
};

struct TIECompositeParams {
  int xDst = 0, yDst = 0, dxDst = 0, dyDst = 0;
  int xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
  bool useAlpha = true;
  bool repeatRows = false;
  int alphaLevel = 255;
  TResampleFilter filter = rfNone;
  TPixelBlendOp blendOp = pboNormal;
  double opacityFactor = 1.0;
  const TIERect* update = nullptr;  // the region that needs drawing
};

// The destination and source areas of a draw, in 64 bits so that callers with sides beyond the
// int range can ask too.
struct TIEClipArea {
  std::int64_t xDst = 0, yDst = 0, dxDst = 0, dyDst = 0;
  std::int64_t xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
};
// Clips a draw into a W x H destination from an sW x sH source the way the renderer does (the
// source edge moves by the cut scaled to it, halves to even), so that a caller drawing the
// clipped part itself lands on the renderer's pixels. False when nothing shows.
bool ClipCompositeArea(TIEClipArea& a, int W, int H, int sW, int sH);

// Renders source into dest (an ie24RGB bitmap; other kinds are left alone). tables may be null;
// with freeTables false the tables built here are handed back through it. False only when
// memory for the filtered stretch could not be had (then nothing was drawn); drawing nothing
// because nothing shows is true.
bool CompositeInto(TIEBitmap& source, TIEBitmap& dest, TIERenderTables* tables, const TIECompositeParams& p,
                   bool freeTables = true);
bool CompositeInto(TIEBitmap& source, const TIEDestRows& dest, TIERenderTables* tables,
                   const TIECompositeParams& p, bool freeTables = true);

// Fresh tables, no update rectangle, the source's alpha used, no repeated rows.
bool CompositeIntoDefaults(TIEBitmap& source, TIEBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                           int ySrc, int dxSrc, int dySrc, int alphaLevel = 255, TResampleFilter filter = rfNone,
                           TPixelBlendOp blendOp = pboNormal, double opacityFactor = 1.0);

// The same into a platform image of three bytes a pixel (QImage::Format_BGR888), drawn in place;
// any other format is left alone.
bool CompositeIntoImage(TIEBitmap& source, QImage& dest, TIERenderTables* tables, const TIECompositeParams& p,
                        bool freeTables = true);
bool CompositeIntoImageDefaults(TIEBitmap& source, QImage& dest, int xDst, int yDst, int dxDst, int dyDst,
                                int xSrc, int ySrc, int dxSrc, int dySrc, int alphaLevel = 255,
                                TResampleFilter filter = rfNone, TPixelBlendOp blendOp = pboNormal,
                                double opacityFactor = 1.0);
