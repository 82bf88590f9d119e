// The caption editor's layout: a text with one format index per character, laid out into a
// box with margins, broken at spaces, aligned per paragraph and painted at any zoom. The
// drawing of finished text objects and the in-place editor share it, so a caption looks the
// same while it is typed, on screen and in the saved picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "objects/vectobject.h"
#include "text/textcanvas.h"

// A platform-like font: face, height in the platform's convention (negative = character
// height in pixels), style bits and colour. Points convert at a fixed 96 pixels per inch.
struct TIEFont {
  std::string Name = "Arial";
  std::int32_t Height = static_cast<std::int32_t>(kDefaultFontHeight);
  std::uint8_t Style = 0;
  TColor Color = clBlack;
  int Size() const;            // points
  void SetSize(std::int64_t points);
  bool operator==(const TIEFont&) const = default;
};

// The unit of exchange with the text-format window: the font at the caret and the alignment.
class TIEMemoEditCharInfo {
 public:
  TIEFont Font;
  std::uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre, 3 justified
};

struct TIEBrushSettings {
  TColor Color = clWhite;
  std::uint8_t Style = bsSolid;
};
struct TIEPenSettings {
  TColor Color = clBlack;
  std::uint8_t Style = psSolid;
};

// Per-character metrics; kept in 32 bits, which the canvases guarantee to fill without loss.
struct TIECharMetrics {
  std::int32_t Width = -1;  // -1: not measured yet
  std::int32_t Height = 0, InternalLeading = 0, Descent = 0;
};

class TIETextControl {
 public:
  // ---- the text and its formats ----
  // One byte a character (Windows-1252); the text ends at its first NUL.
  std::string Text;
  // The formats of the text and each character's index into them (one a character plus one).
  // Either may be absent; InitCharFormats makes what is missing.
  std::optional<std::vector<TIECharFormat>> CharFormats;
  std::optional<std::vector<std::int32_t>> CharFormatIndex;
  TIECharFormat CurrentFormat;  // the format at the caret

  // ---- settings ----
  TIEFont Font;                 // default character font and colour
  TIEBrushSettings CharBrush;   // default character background
  TIEBrushSettings BoxBrush{clWhite, bsClear};
  TIEPenSettings Pen{clBlack, psClear};
  std::uint8_t Alignment = 0;
  bool UniformFont = false;     // the whole text in Font and CharBrush; formats are ignored
  bool AutoSize = false;
  bool AlphaPass = false, AlphaPass2 = false;  // either: format colours are not applied
  bool CollectText = false;
  int LineSpacing = 0;          // extra pixels between lines
  int FixedLineHeight = 0;      // 0: from the font
  double Zoom = 1.0;
  double Margins[4] = {0, 0, 0, 0};  // percent: left, top, right, bottom
  // An editor shown on a parent grows to its text when AutoSize is on; a drawing control has
  // none and never does.
  bool HasParent = false;
  int ControlHeight = 0;        // the editor's height, which auto size changes
  std::function<void()> OnRepaint;

  // ---- layout results ----
  std::vector<TIECharMetrics> Metrics;  // one a character plus one
  std::vector<std::int64_t> PosX, PosY;  // box-relative, -1 where nothing was laid
  int CaretIndex = 0;
  std::int64_t CaretX = 0, CaretY = 0, CaretHeight = 0;
  bool CaretVisible = false;
  int SelStart = 0, SelEnd = 0;  // first, last + 1
  std::string CollectedText;

  // The text's length: up to its first NUL.
  int Length() const { return length_; }

  // Prepares formats and caches for the current text: the caret (and, unless kept, the
  // selection) go to 0, a missing index array becomes zeros, a missing format list gets a
  // first format made of the defaults.
  void InitCharFormats(bool keepSelection = false);
  // Points the character at an equal stored format, or at a stored copy of f.
  void SetCharFormat(int index, const TIECharFormat& f);
  int FindCharFormat(const TIECharFormat& f) const;
  // A copy of the character's format, the index clamped into the text; nothing for an empty
  // text.
  std::optional<TIECharFormat> GetCharFormat(int index) const;
  // Puts the character's format into the canvas.
  void ApplyCharFormat(int index, TIETextCanvas& canvas) const;
  // Lays out and paints the text into the box of width x height text units at (x, y) canvas
  // pixels, scaled by Zoom.
  void PaintText(TIETextCanvas& canvas, int x, int y, int width, int height);
  // Forgets every character's metrics and repaints.
  void RefreshMetrics();
  void LoseFocus() { CaretVisible = false; }
  void GainFocus() {}

  // ---- for the in-place editor, after a layout ----
  // The character whose cell holds the box-relative point, or the nearest caret position on
  // that line; the text's length past the last line.
  int CharIndexAt(std::int64_t x, std::int64_t y) const;
  // The format at the caret and the exchange with the text-format window.
  TIEMemoEditCharInfo TextFormatAtCursor() const;
  void ApplyTextFormatAtCursor(const TIEMemoEditCharInfo& info);

  // The defaults as a format (Font, CharBrush, Alignment).
  TIECharFormat DefaultFormat() const;

 private:
  struct Layout;
  const TIECharFormat* FormatOf(int index) const;
  TIECharMetrics& MeasureChar(int index, TIETextCanvas& canvas);
  int length_ = 0;
};

// A format's font as the canvas takes it.
TIETextFont FormatFont(const TIECharFormat& f);
