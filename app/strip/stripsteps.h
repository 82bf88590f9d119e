// The effect preview strips without the window: the families, the cell width rule, and for
// every family and cell the engine calls that make its thumbnail and that apply it to the
// picture. The main window, its tests and the benchmarks all run these same steps.
#pragma once

#include <cstdint>

#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "filter/filters.h"
#include "proc/imageproc.h"

enum class TPreviewFamily : std::int32_t {
  BlackWhite = 1,
  Saturation = 2,
  AdjustTemperature = 3,
  Sharpen = 4,
  EdgeDetect = 5,
  Blur = 6,
  Emboss = 7,
  InnerShadow = 8,
  AdjustTint = 9,
  Contrast = 10,
  MotionBlur = 11,
  Wave = 12,
  Gamma = 13,
  Tile = 14,
  Frames = 15,
  PageCurl = 16,
  Artistic = 17,
  Objects = 18,
  Texture = 19,
  Toned = 20,
  Film = 21,
  LightEffects = 22,
  MiscEffects = 23,
  Addon = 99,
};

constexpr int kEffectFamilyCount = 14;

struct TStripFamilyInfo {
  int id;
  const char* builder;  // the builder action's object name
  int cells;            // cells after "Original"
};

// Families 1 to 14 in id order.
extern const TStripFamilyInfo kEffectFamilies[kEffectFamilyCount];
// The effect family of an id, or nullptr.
const TStripFamilyInfo* EffectFamily(int id);
// An id the click dispatcher serves: 1 to 23 and 99.
bool IsStripFamily(int id);
bool IsDecorationFamily(int id);

// Kernel k − 1 for emboss cell k; the builder and the apply step share them.
extern const TIEFilterKernel EmbossKernels[7];

// The cell width for a width × height picture: Round(width / height × thumbHeight) − 1 in
// long double, the division first, halves to even; held to 1 .. kMaxThumbWidth so that a very
// tall picture still gets cells and a line of one row does not get cells of 100 MB.
constexpr int kMaxThumbWidth = 4096;
int StripThumbWidth(int width, int height, int thumbHeight);

// The thumbnail steps of cell k (1 .. cells) of families 1 to 13, run on the strip's own
// component attached to the cell's reduced copy. False when k names no cell of the family.
bool StripPreviewStep(TImageProc& cell, int family, int k);

// The apply steps of cell k of families 1 to 14, on the picture's component with AutoUndo on,
// leaving one undo step. False when nothing was applied (no such cell, or the engine refused,
// memory included); the picture is then as it was.
bool StripApplyStep(TImageProc& picture, int family, int k);

// ---- tiles ----
// The tile cell of n × n: base (the picture at cell size) tiled n × n and brought back to
// base's size with filter, into out. False when memory ran out.
bool StripTileThumb(const TIEBitmap& base, int n, TResampleFilter filter, TIEBitmap& out);
// Tile n applied: MakeTile n × n (its undo step, caption "MakeTile n, n"), then back to the
// picture's size with rfBicubic. For 24-bit and grey pictures without alpha the tiled picture
// is never made: each reduced row comes from the picture's rows directly, the same bytes.
bool StripApplyTile(TImageProc& picture, int n);
// The same by the literal road: the tiled canvas, then the reduction.
bool StripApplyTileLiteral(TImageProc& picture, int n);
// The reduction of the n × n tiling of picture to picture's size, into out (ie24RGB or ie8g
// pictures; out takes the picture's size and kind). False when memory ran out or the kind is
// another.
bool TiledReduction(const TIEBitmap& picture, int n, TIEBitmap& out);
