// An overlay object of the editing view: a caption, a clip-art picture or a shape that floats
// above the picture until it is flattened. The record splits into plain values, copied whole
// from the template, and the blocks it owns, which each new object gets copies of by kind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ietypes.h"
#include "proc/ieview.h"

enum TVectObjectKind : std::uint8_t {
  okNone = 0,
  okLine = 1,
  okBox = 2,
  okEllipse = 3,
  okArc = 4,
  okBitmap = 5,
  okText = 6,
  okRuler = 7,
  okPolyLine = 8,
  okAngle = 9,
  okMemo = 10,
  okLineLabel = 11,
  okExtendedObject = 12,
};

// Pen and brush styles, numbered as the drawing code reads them.
enum : std::uint8_t { psSolid = 0, psDash = 1, psDot = 2, psDashDot = 3, psDashDotDot = 4, psClear = 5 };
enum : std::uint8_t {
  bsSolid = 0,
  bsClear = 1,
  bsHorizontal = 2,
  bsVertical = 3,
  bsFDiagonal = 4,
  bsBDiagonal = 5,
  bsCross = 6,
  bsDiagCross = 7,
};

// Style flag bits.
enum : std::uint8_t {
  ievsSelectable = 1,
  ievsMoveable = 2,
  ievsSizeable = 4,
  ievsVisible = 8,
  ievsNoSelectionFrame = 16,
};

// The font description an object carries. Face names are byte strings (Windows-1252), at most
// 31 bytes as the platform's description holds.
struct TIELogFont {
  static constexpr std::size_t kFaceSize = 32;
  std::int32_t Height = -11;      // negative: character height in pixels
  std::int32_t Escapement = 0;    // tenths of a degree
  std::int32_t Weight = 400;
  std::uint8_t Italic = 0, Underline = 0, StrikeOut = 0;
  std::uint8_t CharSet = 1;       // the default character set
  std::uint8_t Quality = 0;
  std::string FaceName;
  void SetFaceName(const std::string& name);
  bool operator==(const TIELogFont&) const = default;
};

// Font style bits of a character format.
enum : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// One distinct format of a caption's characters.
struct TIECharFormat {
  std::int32_t UseCount = 0;
  std::string FontName;  // at most 255 bytes
  std::int32_t FontHeight = 0;
  std::uint8_t FontStyle = 0;
  TColor FontColor = clBlack;
  TColor BackColor = clWhite;
  std::uint8_t BackStyle = bsClear;
  std::uint8_t Alignment = 0;
  // Two formats are the same when everything but the use count is.
  bool SameFormat(const TIECharFormat& o) const {
    return FontName == o.FontName && FontHeight == o.FontHeight && FontStyle == o.FontStyle &&
           FontColor == o.FontColor && BackColor == o.BackColor && BackStyle == o.BackStyle &&
           Alignment == o.Alignment;
  }
};

class TIEVSoftShadow {
 public:
  bool Enabled = false;
  double Radius = 3.0;
  int OffsetX = 0, OffsetY = 0;
  int Intensity = 100;
  TColorBGR ShadowColor = {0, 0, 0};
  bool operator==(const TIEVSoftShadow&) const = default;
};

struct TVectObjectRecord;
class TIECanvas;

// What an okExtendedObject draws; it copies itself for a new object.
class TIEVectExtension {
 public:
  virtual ~TIEVectExtension() = default;
  virtual std::unique_ptr<TIEVectExtension> Clone(TVectObjectRecord* newOwner) const = 0;
  // Draws into the destination rectangle (x1, y1)-(x2, y2); the canvas's pen and brush are the
  // object's.
  virtual void Draw(TIECanvas& canvas, double zoomX, double zoomY, bool drawingAlpha, int x1, int y1, int x2,
                    int y2) {}
};

// Inclusive edges, as the record keeps them.
struct TIEEdges {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TIEEdges&) const = default;
};

struct TIEDPoint {
  double x = 0, y = 0;
  bool operator==(const TIEDPoint&) const = default;
};

// The record's plain values, in the record's field order.
struct TVectObjectPlain {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // inclusive edges
  TVectObjectKind Kind = okNone;
  int Transparency = 255;
  std::uint8_t Reserved1 = 0;  // carried to every new object, read by nothing
  std::uint8_t BlendOperation = 0;
  int LayerIndex = 0;
  std::uint8_t BeginShape = 0, EndShape = 0;
  int ShapeWidth = 0, ShapeHeight = 0;
  TColor LabelBrushColor = clWhite;
  std::uint8_t LabelBrushStyle = bsSolid;
  std::uint8_t LabelPosition = 0;
  std::uint8_t LabelBorder = 0;
  TIEEdges LabelRect;
  TColor PenColor = clBlack;
  std::uint8_t PenStyle = psSolid;
  int PenWidth = 0;
  TColor BrushColor = clBlack;
  std::uint8_t BrushStyle = bsSolid;
  bool Highlight = false;
  double ArcBegin = 0, ArcEnd = 0;
  int Picture = -1;  // index into the stored bitmap list
  bool PictureBorder = false;
  std::uint8_t FontQuality = 0;
  std::uint8_t TextAlign = 0;
  bool TextAutoSize = false;
  bool UniformFont = false;
  int CharAngle = 0;
  bool TextEditable = false;
  bool FlipAlign = false;
  int LineSpacing = 0;
  TColor BorderColor = clBlack;
  std::uint8_t BorderStyle = psSolid;
  int LineHeight = 0;
  bool PictureBehindText = false;
  double Margins[4] = {0, 0, 0, 0};
  std::uint8_t TextBackStyle = bsSolid;
  int Reserved2 = 0;  // carried along, never drawn
  std::uint8_t StyleFlags = 0;
  std::uint8_t MeasureUnit = 0;
  std::uint8_t RulerStyle = 0;
  TIEEdges PointsBounds;
  bool Closed = false;
  TIEPoint AnglePoints[3] = {{0, 0}, {0, 0}, {0, 0}};
  TIEEdges DrawnRect;
  int DrawnPenWidth = 0;
};

struct TVectObjectRecord : TVectObjectPlain {
  TVectObjectRecord() = default;
  TVectObjectRecord(const TVectObjectRecord&) = delete;
  TVectObjectRecord& operator=(const TVectObjectRecord&) = delete;

  int GetWidth() const;   // abs(Right - Left) + 1
  int GetHeight() const;

  std::vector<std::uint8_t> UserData;  // owned block; its size is UserDataSize
  std::optional<std::string> Text;     // never holds CR; no text is not an empty text
  std::optional<TIELogFont> Font;
  std::optional<std::vector<std::int32_t>> CharFormatIndex;  // one a character, plus one
  std::optional<std::vector<TIECharFormat>> CharFormats;
  std::vector<TIEDPoint> PathPoints;   // fractions of the box
  std::optional<std::string> Text2;    // kept with the object, never drawn
  std::vector<TIEPoint> Points;        // okPolyLine
  int PointCapacity = 0;
  std::vector<TIEPoint> ScreenPoints;  // of the last drawing
  std::unique_ptr<TIEVSoftShadow> SoftShadow;
  std::unique_ptr<TIEVectExtension> ExtendedObject;

  int UserDataSize() const { return static_cast<int>(UserData.size()); }
  int PathPointCount() const { return static_cast<int>(PathPoints.size()); }
  int PointCount() const { return static_cast<int>(Points.size()); }
};

// The template values of a view's first object.
void SetTemplateDefaults(TVectObjectRecord& r);
