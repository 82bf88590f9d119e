// Decorations laid over a picture, without a window: the families and their libraries, the
// scans for a frame's transparent window and the fit of the picture into it, the red alpha
// pass, the page-curl cells, the reduced copy of a strip build and the apply road. The main
// window, its tests and the benchmarks run these same steps.
#pragma once

#include <cstdint>

#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "layers/layerview.h"
#include "proc/imageproc.h"

enum class TDecorKind : std::uint8_t {
  Window,    // the image's own alpha shows the picture through; the picture may be fitted
  RedAlpha,  // the red value is the opacity
  PageCurl,  // red alpha, sixteen cells from two images
};

struct TDecorFamily {
  int id;
  const char* name;         // the enumerator
  const char* builder;      // the builder action's object name
  const char* previewLib;   // file name in the program folder; nullptr: the add-on's own
  int previews;             // cells after "Original"
  const char* applyAction;  // the apply action's object name
  const char* fullLib;
  const char* prefix;       // of the full resources; previews are "THUMBS" + n
  TDecorKind kind;
  int reducedSide;          // the reduced copy's side (texture: 300)
  bool textureCells;        // cells show the composite's top-left corner
};

constexpr int kDecorFamilyCount = 10;
extern const TDecorFamily kDecorFamilies[kDecorFamilyCount];
const TDecorFamily* DecorFamily(int id);

// ---- the transparent window ----
// The border widths found by the four edge scans (0 where a scan finds no pixel of alpha 0;
// row 0 and column 0 are never looked at). A decoration without alpha has no window.
struct TTranspMargins {
  std::int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  bool operator==(const TTranspMargins&) const = default;
};
std::int32_t CheckLeftTransp(const TIEBitmap& decor);
std::int32_t CheckRightTransp(const TIEBitmap& decor);
std::int32_t CheckTopTransp(const TIEBitmap& decor);
std::int32_t CheckBottomTransp(const TIEBitmap& decor);
TTranspMargins ScanTranspMargins(const TIEBitmap& decor);

// m + Round(m / 2.8) for the picture (the quotient in long double, halves to even), m itself
// for a preview cell.
int FitMargin(int m, bool forPicture);

// Where the fit brings a W × H picture: by width (to W − h, height in proportion) when h ≤ v,
// else by height (to H − v).
struct TWindowFit {
  bool byWidth = true;
  int side = 0;  // the new width (byWidth) or height, at least 1
};
TWindowFit PlanWindowFit(const TTranspMargins& margins, int width, int height, bool forPicture);

// The picture of proc shrunk as planned and put, centred, on a white canvas of its old size
// (alpha 255 there when it has alpha), made in out; the picture itself is left alone. False,
// with out empty, when memory ran out.
bool FittedPicture(TImageProc& proc, const TTranspMargins& margins, bool forPicture, TResampleFilter filter,
                   TIEBitmap& out);
// The same made the picture; false, with the picture as it was, when memory ran out. proc's
// AutoUndo is the caller's.
bool FitIntoWindow(TImageProc& proc, const TTranspMargins& margins, bool forPicture, TResampleFilter filter);

// ---- red alpha ----
// Every pixel's alpha becomes its own red value; the colours stay.
void RedAlphaPass(TIEBitmap& layer);

// ---- page curl ----
struct TPageCurlCell {
  int image = 1;  // 1 or 2
  bool turned = false;
  bool mirrorH = false, mirrorV = false;
  bool operator==(const TPageCurlCell&) const = default;
};
// The image, turn and mirrors of cell 1 .. 16 (the apply action's rule).
TPageCurlCell PageCurlCell(int index);
// What the builder does in place at cell 1 .. 16 to the image it keeps: which preview it reads
// first (0: none), whether it turns it, then its one mirror (-1 none, 0 mirror, 1 upside down).
struct TPageCurlBuildStep {
  int read = 0;
  bool turn = false;
  int flip = -1;
};
TPageCurlBuildStep PageCurlBuildStep(int index);
// Turns by 90° (antialiased, quality 3) when asked, then mirrors as asked.
bool TurnAndMirror(TIEBitmap& image, bool turn, bool mirrorH, bool mirrorV);

// ---- strips ----
// The reduced copy of a build: to width side (height in proportion) when higher than side,
// then to height side when still wider. Applied through proc.
void ReduceForPreview(TImageProc& proc, int side, TResampleFilter filter);
// The area of a texture cell: (0, 0) to (thumbWidth, thumbHeight) clamped to the picture.
TIERect TextureCellRect(int width, int height, int thumbWidth, int thumbHeight);

// ---- the road ----
// Brings decor to exactly width × height with filter; false when memory ran out.
bool StretchDecor(TIEBitmap& decor, int width, int height, TResampleFilter filter);

// Lays decor (already at the picture's size) over the picture of view through proc as one
// undo step: the undo copy, the fit (window kind with autofit), the layer, the red alpha pass
// (red alpha kinds), the merge and the flattening onto the view's background. False, with the
// picture and its undo list as they were, when it could not be done.
bool LayDecoration(TIELayerView& view, TImageProc& proc, const TIEBitmap& decor, TDecorKind kind, bool autofit,
                   TResampleFilter filter);
// The same with the layer taking decor's pixels instead of a copy of them: a picture's worth
// of memory less. decor ends empty, whether the decoration was laid or not.
bool LayDecoration(TIELayerView& view, TImageProc& proc, TIEBitmap&& decor, TDecorKind kind, bool autofit,
                   TResampleFilter filter);

// One preview cell: decor stretched to the reduced copy in view, laid over it (with the
// preview fit when autofit), merged, handed out in out, and taken back (the reduced copy is put
// back as it was, needing no memory). proc is the view's own component with AutoUndo off and
// the reduced copy as its only entry afterwards. False, with the reduced copy and the undo
// list as they were, when memory ran out.
bool ComposePreviewCell(TIELayerView& view, TImageProc& proc, TIEBitmap& decor, TDecorKind kind, bool autofit,
                        TResampleFilter filter, TIEBitmap& out);
