// What the caption layout draws through: a canvas that measures one character at a time and
// draws single characters at their baseline. The layout never touches a font engine itself,
// so its breaks and positions can be checked exactly against fixed metrics, and the same
// layout serves the screen, the flattened picture and the in-place editor.
#pragma once

#include <cstdint>
#include <string>

#include "core/ierect.h"
#include "core/ietypes.h"
#include "objects/vectobject.h"

// The font a character format puts into the canvas. Height follows the platform's
// convention: negative, the character height in pixels (the pixel size); positive, the cell
// height (ascent plus descent); 0, the default size. Kept in 64 bits: the settings let the
// user ask for any size, and a zoomed size must not wrap.
struct TIETextFont {
  std::string Name;
  std::int64_t Height = 0;
  std::uint8_t Style = 0;  // fsBold | fsItalic | fsUnderline | fsStrikeOut
  std::uint8_t Quality = 0;  // the platform's font quality; 3 (non-antialiased) draws hard edges
  bool operator==(const TIETextFont&) const = default;
};

// The platform's font quality of an object's FontQuality index (0..6; others: the default).
inline std::uint8_t FontQualityOf(std::uint8_t index) {
  constexpr std::uint8_t kTable[7] = {4, 5, 6, 0, 1, 3, 2};
  return index < 7 ? kTable[index] : 0;
}
constexpr std::uint8_t kNonAntialiasedQuality = 3;

// The size a font of height 0 gets: the platform's default 8 points at 96 per inch.
constexpr std::int64_t kDefaultFontHeight = -11;

// Metrics of the canvas's current font; Height = Ascent + Descent.
struct TIETextMetrics {
  std::int32_t Height = 0, Ascent = 0, Descent = 0, InternalLeading = 0;
  bool operator==(const TIETextMetrics&) const = default;
};

// Where DrawString puts its point.
enum class TIETextAnchor : std::uint8_t { TopLeft, BaselineCentre };

class TIETextCanvas {
 public:
  virtual ~TIETextCanvas() = default;

  // ---- the drawing state; the layout sets only what differs ----
  TIETextFont Font;
  TColor FontColor = clBlack;
  TColor BrushColor = clWhite;
  std::uint8_t BrushStyle = bsSolid;  // clear: characters are drawn without their cell
  TColor PenColor = clBlack;
  std::uint8_t PenStyle = psSolid;
  double PenWidth = 1.0;

  // ---- measuring, with the current font ----
  // Advance of one Windows-1252 character.
  virtual std::int32_t CharWidth(std::uint8_t ch) = 0;
  virtual TIETextMetrics Metrics() = 0;

  // ---- drawing ----
  // One character with its baseline at y: unless the brush is clear its cell (advance by
  // ascent + descent) is filled with the brush colour first; the glyph is in FontColor.
  virtual void DrawChar(int x, int baselineY, std::uint8_t ch) = 0;
  // Fills columns x1 .. x2 - 1 and rows y1 .. y2 - 1 with the brush unless it is clear, then
  // frames the same pixels' outermost ring with the pen unless it is clear.
  virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
  // A string, turned by escapement (tenths of a degree, counter-clockwise) about its point,
  // in FontColor without cell backgrounds.
  virtual void DrawString(int x, int y, const std::string& text, int escapement, TIETextAnchor anchor) = 0;
  // Limits every drawing to r; nullptr lifts the limit.
  virtual void SetClip(const TIERect* r) = 0;

  // Width of a string: the sum of its characters' advances (there is no kerning).
  std::int64_t TextWidth(const std::string& text) {
    std::int64_t w = 0;
    for (unsigned char c : text) w += CharWidth(c);
    return w;
  }
};

// The Unicode character a Windows-1252 byte stands for (the five unassigned bytes keep their
// own value, as the platform's conversion gives them).
char16_t Cp1252ToUnicode(std::uint8_t ch);

// A colour the canvas can paint: system colours resolved, the top byte dropped.
inline TColor PaintableColor(TColor c) { return ResolveSystemColor(c) & 0xFFFFFFu; }
